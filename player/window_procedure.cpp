// The player window's messages: focus, paint, placement, the keys and the end picture's click.
#include "convert/surface_types.h"
#include "engine/movie_seek.h"
#include "platform/web_open.h"
#include "platform/window_paint.h"
#include "player/full_screen.h"
#include "player/osd.h"
#include "player/player.h"
#include "player/test_hooks.h"
#include "player/update_reminder.h"

namespace kivo {
namespace {

// A set bit switches a control off, so a mask of 0 leaves them all enabled.
bool control_enabled(int32_t bit) { return (player.settings.disabled_controls & bit) == 0; }

void paint() {
    DisplayBuffer* b = player.buffer;
    platform::Rect picture{};
    // The black fill leaves out the picture's rectangle, so the picture is not blanked just before
    // buffer_blit draws it again. With interlace_paint set, or with no buffer, the whole client
    // area is filled. Before the first paint there is no fill at all.
    const bool exclude = b && !player.interlace_paint && !player.first_paint_pending;
    if (exclude)
        picture = platform::Rect{b->offset_x, b->offset_y, b->offset_x + b->dest_width,
                                 b->offset_y + b->dest_height};
    if (!player.first_paint_pending)
        platform::window_fill(player.window, 0x000000, exclude ? &picture : nullptr);
    player.extra_copy_flags |= COPY_ALL;
    if (b)
        buffer_blit(b, nullptr, 1);
    else
        platform::window_present(player.window);
}

// The seek keys; false for any other key.
bool on_seek_key(uint32_t key) {
    using namespace platform;
    // May be null. A target of 0 stands for nowhere to go, which works because frames count from
    // 1.
    const Movie* m = player.movie;
    uint32_t to = 0;
    switch (key) {
        case KEY_LEFT:
            to = frame_seconds_away(-5);
            break;
        case KEY_RIGHT:
            to = frame_seconds_away(5);
            break;
        case KEY_DOWN:
            to = frame_seconds_away(-60);
            break;
        case KEY_UP:
            to = frame_seconds_away(60);
            break;
        case KEY_HOME:
            to = 1;
            break;
        case KEY_END:
            to = m ? m->frame_count : 0;
            break;
        case KEY_PRIOR:
            // shown_frame is unsigned, so it is compared with 1 before the subtraction; at 0 the
            // subtraction would wrap to a huge frame number.
            to = player.shown_frame > 1 ? movie_key_frame_before(m, player.shown_frame - 1) : 1;
            break;
        case KEY_NEXT:
            to = movie_key_frame_after(m, player.shown_frame);
            if (to == 0 && m) to = m->frame_count;  // no key frame after it: the last frame
            break;
        default:
            return false;
    }
    // seek_to_frame stands last, so the seek is tried only once the other tests have passed, and
    // the display is shown only if it succeeded.
    if (to != 0 && control_enabled(CONTROL_SKIP) && !player.end_picture_mode && seek_to_frame(to)) {
        osd_show(OsdMessage::position);
        osd_show_bar();
    }
    // A recognised key gives true even when the seek was refused or failed.
    return true;
}

// Handles keys that arrive as characters; the seek keys come as key_down and go to on_seek_key.
// Each case tests its own control bit, while volume, mute and the facts display cannot be disabled
// here.
void on_character(uint32_t c) {
    switch (c) {
        case 13:
            if (control_enabled(CONTROL_PAUSE)) movie_pause(player.movie, 0);
            break;
        case 27:
            if (control_enabled(CONTROL_QUIT)) player_quit();
            break;
        case ' ':
            if (control_enabled(CONTROL_PAUSE)) {
                // The flag is flipped before movie_pause because the focus messages read it later:
                // it records what the user wants, apart from pauses caused by losing the focus.
                player.user_paused = !player.user_paused;
                movie_pause(player.movie, player.user_paused ? 1 : 0);
                if (player.user_paused)
                    trace("paused at %u", player.shown_frame);
                else
                    trace("resumed");
                update_title(false);
                osd_show(OsdMessage::position);
            }
            break;
        case '.':
            // Only raises the flag; nothing is closed from inside the message. The end picture is
            // already past the movie, so the key does nothing there.
            if (control_enabled(CONTROL_SKIP) && !player.end_picture_mode) player.end_reached = true;
            break;
        case '9':
        case '/':
            // change_volume also clears the mute, so a volume key pressed while muted brings the
            // sound back.
            change_volume(-1);
            osd_show(OsdMessage::volume);
            break;
        case '0':
        case '*':
            change_volume(1);
            osd_show(OsdMessage::volume);
            break;
        case 'm':
        case 'M':
            toggle_mute();
            osd_show(OsdMessage::volume);
            break;
        case 'i':
        case 'I':
            osd_show(OsdMessage::facts);
            break;
        case 'q':
        case 'Q':
            // At once, as other players quit: no end picture.
            if (control_enabled(CONTROL_QUIT)) {
                // The summary is taken before destroy_window, while the movie is still at hand.
                // During the end picture the one already stored is kept.
                if (player.movie && !player.end_picture_mode)
                    player.summary = movie_get_summary(player.movie);
                trace("quit now");
                destroy_window();
            }
            break;
        default:
            break;
    }
}

}  // namespace

// Asks for an orderly end: the list is emptied and its loops cut to 1 so that nothing further is
// queued, and quit_request tells which stage was interrupted. The window is not destroyed here,
// unlike with the q key.
void player_quit() {
    player.list_loops = 1;
    player.list[0] = '\0';
    if (player.end_picture_mode) {
        player.quit_request = QUIT_END_PICTURE;
    } else {
        player.quit_request = QUIT_MOVIE;
        if (player.movie) player.summary = movie_get_summary(player.movie);
    }
    movie_pause(player.movie, 0);
    trace("quit");
}

void window_procedure(const platform::WindowEvent& e) {
    using platform::WindowMessage;
    // The screensaver and full-screen handlers see each message first, and a true result ends its
    // handling, so a message they take never reaches the switch.
    if (screensaver_message(e)) return;
    if (full_screen_message(e)) return;
    switch (e.message) {
        case WindowMessage::close:
            destroy_window();
            break;
        case WindowMessage::focus_gained:
            // Restores the user's own choice rather than simply resuming: a movie paused with the
            // space bar before the focus was lost stays paused when it returns.
            if (!player.settings.play_without_focus) movie_pause(player.movie, player.user_paused ? 1 : 0);
            player.has_focus = true;
            break;
        case WindowMessage::focus_lost:
            if (!player.settings.play_without_focus) movie_pause(player.movie, 1);
            player.has_focus = false;
            break;
        case WindowMessage::paint:
            paint();
            break;
        case WindowMessage::move:
        case WindowMessage::size:
        case WindowMessage::minimized:
        case WindowMessage::restored:
        case WindowMessage::shown:
            // The stored picture position is applied again, since the window's place or state has
            // just changed.
            if (player.buffer) buffer_set_offset(player.buffer, player.picture_x, player.picture_y);
            break;
        case WindowMessage::mouse_wheel:
            if (e.wheel != 0) {
                // Only the sign counts, so a wheel value of 240 moves the volume one step, just as
                // 120 does.
                change_volume(e.wheel > 0 ? 1 : -1);
                osd_show(OsdMessage::volume);
            }
            break;
        case WindowMessage::mouse_move:
            osd_show_bar();
            break;
        case WindowMessage::button_down:
            if (e.button == platform::BUTTON_LEFT) osd_press(e.x, e.y);
            break;
        case WindowMessage::key_down:
            on_seek_key(e.key);
            break;
        case WindowMessage::character:
            on_character(e.character);
            break;
        case WindowMessage::button_up:
            // The web page opens on release, and only during the end picture; the press itself has
            // already gone to osd_press.
            if (e.button == platform::BUTTON_LEFT && player.end_picture_mode) {
                const std::string page = end_picture_page();
                trace("open web page %s", page.c_str());
                platform::open_web_address(page.c_str());
            }
            break;
        default:
            break;
    }
}

}  // namespace kivo
