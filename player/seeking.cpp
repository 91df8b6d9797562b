// Seeking in the movie playing, and the window title that shows where it is.
#include <cstdio>

#include "engine/movie_seek.h"
#include "engine/playback_step.h"
#include "convert/surface_types.h"
#include "platform/window_paint.h"
#include "player/osd.h"
#include "player/player.h"
#include "player/test_hooks.h"

namespace kivo {

// Converts between times and frame numbers at the movie's own rate, and moves the playing movie to
// a chosen frame. Frames count from 1; a computed frame of 0 means there is none to name. The
// functions share the global player: a successful seek draws the frame, stores it in shown_frame,
// then rebuilds the title from that field.
PlayerOptions player_options;

namespace {

// The movie's own rate, not /F's: positions are times in the movie.
bool movie_rate(const Movie* m, uint64_t* numerator, uint64_t* denominator) {
    *numerator = m->file_rate_numerator;
    *denominator = m->file_rate_denominator;
    // Callers divide by either part, so a zero in one makes the rate unusable.
    return *numerator != 0 && *denominator != 0;
}

}  // namespace

// Whole seconds as text, with hours only when needed: 75 gives "1:15", 3725 gives "1:02:05".
std::string clock_text(uint64_t seconds) {
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%u:%02u:%02u", static_cast<unsigned>(seconds / 3600),
                      static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%u:%02u", static_cast<unsigned>(seconds / 60),
                      static_cast<unsigned>(seconds % 60));
    return text;
}

std::string position_text(const Movie* m, uint32_t frame) {
    uint64_t num, den;
    if (m == nullptr || !movie_rate(m, &num, &den)) return "";
    // Frame n starts after n - 1 frame times: at 25/1, frame 51 is at 2 s. The test keeps frame 0
    // from wrapping.
    const uint64_t at = frame > 1 ? uint64_t{frame - 1} * den / num : 0;
    const uint64_t length = uint64_t{m->frame_count} * den / num;
    return clock_text(at) + " / " + clock_text(length);
}

uint32_t frame_at_seconds(const Movie* m, double seconds) {
    uint64_t num, den;
    if (m == nullptr || m->frame_count == 0) return 0;
    if (!movie_rate(m, &num, &den) || seconds <= 0) return 1;
    const double frame = seconds * static_cast<double>(num) / static_cast<double>(den);
    // Clamping before the cast keeps the double within uint32_t range.
    if (frame >= static_cast<double>(m->frame_count - 1)) return m->frame_count;
    // A time a hair short of a frame's start (1.2 s given as 1.19999...) still names that frame.
    return static_cast<uint32_t>(frame + 1e-6) + 1;
}

// Division truncates toward zero: 1 second at 30000/1001 moves 29 frames. Test for 0 before
// seeking, since seek_to_frame would take it as frame 1.
uint32_t frame_seconds_away(int32_t seconds) {
    const Movie* m = player.movie;
    uint64_t num, den;
    if (m == nullptr || !movie_rate(m, &num, &den)) return 0;
    const uint32_t from = player.shown_frame != 0 ? player.shown_frame : 1;
    const int64_t frames =
        static_cast<int64_t>(seconds) * static_cast<int64_t>(num) / static_cast<int64_t>(den);
    // Signed 64-bit arithmetic lets a jump back pass below 1 before it is clamped.
    int64_t to = static_cast<int64_t>(from) + frames;
    if (to < 1) to = 1;
    if (to > m->frame_count) to = m->frame_count;
    return static_cast<uint32_t>(to);
}

bool seek_to_frame(uint32_t n) {
    Movie* m = player.movie;
    if (m == nullptr || player.end_picture_mode || m->frame_count == 0) return false;
    if (n < 1) n = 1;
    if (n > m->frame_count) n = m->frame_count;
    const int result = movie_seek_playing(m, n);
    if (result != 1) {
        // Only 0 counts as reaching the end; any other failure leaves the player's state as it
        // was.
        if (result == 0) {
            note_early_end(m);
            player.end_reached = true;
        }
        return false;
    }
    OsdFrameTarget target(player.buffer, player.extra_copy_flags | COPY_ALL);
    show_in_target(m, &target);
    // Drawing may change the flags, so they are read back for the next frame.
    player.extra_copy_flags = target.extra_flags();
    if (player.show_statistics) {
        draw_statistics_line(player.window, player.band, m);
        platform::window_present(player.window);
    }
    player.shown_frame = n;
    player.first_paint_pending = false;
    trace("seek %u", n);
    update_title(true);
    return true;
}

void update_title(bool force) {
    const Movie* m = player.movie;
    if (player.window == nullptr || m == nullptr || player.end_picture_mode || player.title_name.empty())
        return;
    std::string title = player.title_name;
    const std::string position = position_text(m, player.shown_frame);
    if (!position.empty()) title += " \u2014 " + position;
    if (player.user_paused) title += " \u2014 paused";
    // Positions show whole seconds, so most frames leave the text unchanged and skip the window
    // call.
    if (!force && title == player.title_shown) return;
    player.title_shown = title;
    platform::window_set_title(player.window, title.c_str());
    trace("title %s", title.c_str());
}

}  // namespace kivo
