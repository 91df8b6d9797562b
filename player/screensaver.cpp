// Running as a screen saver: the arguments' modes, ending on input, the password check and the
// silent preview inside another window.
#include "base/open_flags.h"
#include "base/timer.h"
#include "display/display_buffer.h"
#include "platform/message_box.h"
#include "player/player.h"
#include "player/test_hooks.h"

namespace kivo {
namespace {

constexpr const char* NO_SETTINGS_TEXT = "There are no settings for this screensaver.";

void try_to_end() {
    movie_pause(player.movie, 1);
    if (player.screensaver_mode == 2 && verify_screensaver_password(player.window) == 0) {
        if (!player.user_paused) movie_pause(player.movie, 0);
        return;
    }
    player_quit();
}

}  // namespace

bool screensaver_running_mode() {
    return player.screensaver && player.screensaver_mode >= 1 && player.screensaver_mode <= 15;
}

bool screensaver_preview_mode() { return player.screensaver && player.screensaver_mode > 15; }

int screensaver_setup() {
    if (!player.screensaver) return -1;
    player.screensaver_mode = screensaver_mode(command_line_arguments(player.process_command_line.c_str()));
    PlayerSettings& s = player.settings;
    switch (player.screensaver_mode) {
        case 0:
            return 0;
        case 3:
            platform::message_box(PLAYER_TITLE, NO_SETTINGS_TEXT, platform::MessageIcon::INFORMATION);
            return 0;
        default:
            break;
    }
    if (screensaver_running_mode()) {
        s.topmost = true;
        s.disabled_controls = 15;
    } else {
        // Inside the display settings' preview: no mode change and no sound.
        s.buffer_flags &= ~BUFFER_FULLSCREEN;
        s.open_flags |= OPEN_TRACK_LIST;
        player.preview_start = ms_timer() | 1;
    }
    return -1;
}

int verify_screensaver_password(platform::Window*) {
    // The session's own locker guards the screen here; there is no password of the screen saver's.
    player.password_verified = true;
    return 1;
}

bool screensaver_message(const platform::WindowEvent& e) {
    using platform::WindowMessage;
    if (!screensaver_running_mode()) return false;
    switch (e.message) {
        case WindowMessage::key_down:
        case WindowMessage::button_down:
            try_to_end();
            return true;
        case WindowMessage::mouse_move: {
            const auto x = static_cast<int16_t>(e.x), y = static_cast<int16_t>(e.y);
            if (x == player.last_mouse_x && y == player.last_mouse_y) return true;
            player.last_mouse_x = x;
            player.last_mouse_y = y;
            if (++player.mouse_moves >= 6) {
                player.mouse_moves = 0;
                try_to_end();
            }
            return true;
        }
        case WindowMessage::focus_lost:
            if (player.screensaver_mode == 1 || verify_screensaver_password(player.window) == 1) {
                player_quit();
                return true;
            }
            return false;
        case WindowMessage::close:
            return true;  // the system's close command is swallowed
        default:
            return false;
    }
}

}  // namespace kivo
