// ZivaRaro: the Kivo movie player.
#include <string>

#include "player/player.h"

int main(int argc, char** argv) {
    const std::string command_line = kivo::process_command_line(argc, argv);
    return kivo::player_main(command_line.c_str());
}
