// One step of playback, and the built-in picture shown after the last movie.
#include <cstdio>

#include "engine/copy_frame.h"
#include "convert/surface_types.h"
#include "base/open_flags.h"
#include "base/timer.h"
#include "data/end_picture.h"
#include "platform/window_paint.h"
#include "engine/decode_workers.h"
#include "engine/playback_step.h"
#include "player/full_screen.h"
#include "player/osd.h"
#include "player/player.h"
#include "player/test_hooks.h"

namespace kivo {
namespace {

// FNV-1a of the picture's bytes: the trace names the picture this program carries, so that a test
// can tell a player from another build apart from a picture shown wrong.
uint32_t picture_check(const unsigned char* bytes, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 16777619u;
    return h;
}

}  // namespace

void note_early_end(const Movie* m) {
    if (m->first_unread_frame == NO_UNREAD_FRAME) return;
    player.ended_early = true;
    const std::string text = early_end_text(m->first_unread_frame, m->frame_count);
    std::fprintf(stderr, "ZivaRaro: %s: %s\n", player.name.c_str(), text.c_str());
    trace("movie ends early at frame %u of %u", m->first_unread_frame, m->frame_count);
}

void show_frame() {
    Movie* m = player.movie;
    if (!m) return;
    const uint32_t collected = m->current_frame;
    OsdFrameTarget target(player.buffer, player.extra_copy_flags);
    // The list's last pass stays on the movie's last frame; every other pass goes on from its first.
    const StepResult step = playback_step(m, &target, player.movie_loops != 1);
    if (step == StepResult::not_ready) return;
    if (step == StepResult::ended_early) {
        note_early_end(m);
        player.end_reached = true;
        return;
    }
    if (step == StepResult::shown_last) {
        const int32_t was = player.movie_loops;
        player.movie_loops = static_cast<int32_t>(static_cast<uint32_t>(was) - 1);
        if (was == 1) player.end_reached = true;
    }
    player.first_paint_pending = false;
    player.extra_copy_flags = target.extra_flags();
    if (player.show_statistics) {
        draw_statistics_line(player.window, player.band, m);
        platform::window_present(player.window);
    }
    if (player.user_paused) movie_pause(m, 1);
    ++player.frames_shown;
    if (player.end_picture_mode) {
        player.end_picture_shown = true;
    } else {
        player.shown_frame = collected;
        update_title(false);
    }
}

void show_end_picture() {
    if (player.movie) {
        player.summary = movie_get_summary(player.movie);
        trace("end movie %s frames %u", player.name.c_str(), player.movie->frames_played);
    }
    // The picture replaces the movie in the buffer: nothing drawn over the movie is given back.
    osd_forget();
    MovieSource source;
    source.image = data::end_picture_data();
    source.image_size = data::end_picture_size();
    Movie* picture = movie_open(source, OPEN_FROM_MEMORY);
    if (player.movie) movie_close(player.movie);
    player.movie = nullptr;
    platform::file_close(player.file);
    player.file = platform::NO_FILE;
    player.end_picture_mode = true;
    player.end_picture_shown = false;
    player.end_picture_start = ms_timer();
    trace("end picture %zu bytes, check %08x", data::end_picture_size(),
          picture_check(data::end_picture_data(), data::end_picture_size()));
    if (!picture) {
        player.end_deadline = 0;
        return;
    }
    player.movie = picture;
    decode_start(picture);
    platform::window_fill(player.window, 0x000000, nullptr);
    player.movie_loops = -1;
    player.end_deadline = ms_timer() + END_PICTURE_MS;
    player.show_statistics = false;
    player.user_paused = false;
    // A screen saver ends at once: its picture is its movie, not this one.
    if (player.screensaver && player.screensaver_mode >= 1 && player.screensaver_mode <= 15)
        player.quit_request = QUIT_END_PICTURE;

    DisplayBuffer* b = player.buffer;
    const int32_t pw = static_cast<int32_t>(picture->width), ph = static_cast<int32_t>(picture->height);
    if (!b || b->width < pw || b->height < ph) {
        // The movie's sizing does not apply to the picture: only the style and the mode change.
        uint32_t flags = player.settings.buffer_flags;
        if (b && b->holds_mode_change &&
            (player.settings.screen_width < pw || player.settings.screen_height < ph)) {
            buffer_close(b);
            player.buffer = b = nullptr;
            player.settings.black_background = false;
            flags &= ~BUFFER_FULLSCREEN;
            player.settings.buffer_flags = flags;
        }
        DisplayBuffer* fresh = buffer_open(player.window, pw, ph, flags);
        if (!fresh) {
            movie_close(picture);
            player.movie = nullptr;
            return;
        }
        buffer_close(b);
        player.buffer = b = fresh;
        if (!player.settings.black_background) {
            player.picture_x = 0;
            player.picture_y = 0;
            place_window((b->screen_width - pw) / 2, (b->screen_height - ph) / 2, b->window_width,
                         b->window_height);
        }
    } else {
        buffer_clear(b);
    }
    buffer_set_scale(b, b->width, b->height);
    player.picture_x += (b->width - pw) / 2;
    player.picture_y += (b->height - ph) / 2;
    buffer_set_offset(b, player.picture_x, player.picture_y);
    picture_placed();
}

}  // namespace kivo
