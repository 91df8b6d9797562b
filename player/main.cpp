// ZivaRaro: the Kivo movie player.
#include <cstdio>
#include <string>

#include "data/embedded_command_line.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "player/settings.h"

int main(int argc, char** argv) {
    using namespace kivo;
    const std::string command_line = process_command_line(argc, argv);
    const bool screensaver = is_screensaver_name() == 1;

    char embedded[data::EMBEDDED_COMMAND_LINE_SIZE];
    data::read_embedded_command_line(embedded, sizeof embedded);
    char text[SETTINGS_TEXT_SIZE];
    build_settings_text(text, embedded, sizeof embedded, command_line.c_str(), screensaver);
    remove_negated_switches(text);

    SettingsEnvironment environment;
    environment.profile_line = [] { return platform::profile_read(PROFILE_SECTION, PROFILE_QUICK_PLAY_KEY, ""); };
    environment.screensaver = screensaver;
    PlayerSettings settings = parse_switches(text, environment);
    (void)settings;

    if (settings_need_help(text)) {
        platform::message_box(HELP_BOX_TITLE, help_text(), platform::MessageIcon::INFORMATION);
        return 1;
    }
    std::fputs("ZivaRaro: playback is not built yet.\n", stderr);
    return 1;
}
