// ZivaRaro: the Kivo movie player.
#include <cstdio>

int main() {
    std::fputs("Kivo Video Player: playback is not built yet.\n", stderr);
    return 1;
}
