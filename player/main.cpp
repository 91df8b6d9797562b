// ZivaRaro: the Kivo movie player.
#include <cstdio>
#include <cstring>
#include <string>

#include "player/player.h"
#include "player/settings.h"

int main(int argc, char** argv) {
    // The platform's own way of asking for help; the switches' "/?" still shows the help box.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kivo::help_text(), stdout);
        return 0;
    }
    const std::string command_line = kivo::process_command_line(argc, argv);
    return kivo::player_main(command_line.c_str());
}
