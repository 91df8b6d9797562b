// ZivaRaro: the Kivo movie player.
#include <cstdio>
#include <string>

#include "player/options.h"
#include "player/player.h"
#include "player/settings.h"

int main(int argc, char** argv) {
    const kivo::PlayerOptions options = kivo::parse_player_options(argc, argv);
    using Action = kivo::PlayerOptions::Action;
    if (options.action == Action::help || options.action == Action::bad_option) {
        // Help that was asked for is normal output with exit code 0; after an unknown option the
        // same text goes to stderr with exit code 1.
        std::FILE* out = options.action == Action::help ? stdout : stderr;
        if (options.action == Action::bad_option)
            std::fprintf(out, "ZivaRaro: unknown option %s\n", options.bad.c_str());
        std::fputs(kivo::help_text(), out);
        std::fputs(kivo::options_help_text(), out);
        return options.action == Action::help ? 0 : 1;
    }
    if (options.action == Action::version) {
        std::printf("ZivaRaro %s - %s\n", kivo::PLAYER_VERSION, kivo::PLAYER_TITLE);
        return 0;
    }
    // Switches begin with '/' as absolute paths do, so a mistyped path is caught here, before the
    // switches are handled.
    const std::string missing = kivo::missing_movie_path(options.rest);
    if (!missing.empty()) {
        std::fprintf(stderr, "ZivaRaro: movie not found: %s\n", missing.c_str());
        return 1;
    }
    kivo::player_options = options;
    // Built from options.rest, not argv, so the "--" options are left out.
    const std::string command_line =
        kivo::process_command_line(static_cast<int>(options.rest.size()), options.rest.data());
    return kivo::player_main(command_line.c_str());
}
