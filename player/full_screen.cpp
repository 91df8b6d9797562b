#include "player/full_screen.h"

#include "display/display_buffer.h"
#include "player/player.h"
#include "player/sizing.h"
#include "player/test_hooks.h"

namespace kivo {
namespace {

struct Layout {
    // Where the last placement put the window (outer corner), the client size it asked for, and
    // where it put the picture in it.
    int32_t placed_x, placed_y;
    int32_t placed_client_width, placed_client_height;
    int32_t natural_x, natural_y, natural_width, natural_height;
    // The picture is laid out to fit the window, not as placed.
    bool fitted;
    // A placement asked for while full screen, taken when the window leaves it.
    bool placement_pending;
    int32_t pending_x, pending_y, pending_width, pending_height;
    // The window's outer corner from before full screen.
    platform::Point windowed_corner;
    bool start_done;  // --fullscreen has been applied
};
Layout layout;

bool is_full_screen_key(const platform::WindowEvent& e) {
    if (e.repeat || (e.modifiers & (platform::MOD_CONTROL | platform::MOD_ALT)) != 0) return false;
    return e.key == platform::KEY_A + ('F' - 'A') || e.key == platform::KEY_F1 + 10;
}

void apply(DisplayBuffer* b, int32_t x, int32_t y, int32_t width, int32_t height) {
    // A style that cannot scale (the screen's own surface) keeps its size, centred where the
    // picture would have gone.
    if (!buffer_set_scale(b, width, height)) {
        x += (width - b->width) / 2;
        y += (height - b->height) / 2;
        buffer_set_scale(b, b->width, b->height);
    }
    player.picture_x = x;
    player.picture_y = y;
    buffer_set_offset(b, x, y);
}

}  // namespace

bool full_screen_message(const platform::WindowEvent& e) {
    using platform::WindowMessage;
    switch (e.message) {
        case WindowMessage::key_down:
            if (!is_full_screen_key(e)) return false;
            set_full_screen(!platform::window_is_full_screen(player.window));
            return true;
        case WindowMessage::button_down:
            // A click on the end picture has a meaning of its own.
            if (e.button != platform::BUTTON_LEFT || e.clicks != 2 || player.end_picture_mode) return false;
            set_full_screen(!platform::window_is_full_screen(player.window));
            return true;
        case WindowMessage::size:
            fit_picture_to_window();
            return false;
        default:
            return false;
    }
}

void set_full_screen(bool on) {
    platform::Window* w = player.window;
    if (!w || on == platform::window_is_full_screen(w)) return;
    if (on) {
        const platform::Rect outer = platform::window_outer_rect(w);
        layout.windowed_corner = platform::Point{outer.left, outer.top};
    }
    if (!platform::window_set_full_screen(w, on)) {
        trace("full screen refused");
        return;
    }
    trace("full screen %s", on ? "on" : "off");
    if (!on && layout.placement_pending) {
        layout.placement_pending = false;
        // The placement aligns the picture as placed, not as fitted to the screen.
        player.picture_x = layout.natural_x;
        player.picture_y = layout.natural_y;
        place_window(layout.pending_x, layout.pending_y, layout.pending_width, layout.pending_height);
    }
    fit_picture_to_window();
}

bool note_window_placement(int32_t x, int32_t y, int32_t width, int32_t height, int32_t client_width,
                           int32_t client_height) {
    layout.placed_x = x;
    layout.placed_y = y;
    layout.placed_client_width = client_width;
    layout.placed_client_height = client_height;
    if (!platform::window_is_full_screen(player.window)) return false;
    layout.placement_pending = true;
    layout.pending_x = x;
    layout.pending_y = y;
    layout.pending_width = width;
    layout.pending_height = height;
    return true;
}

void picture_placed() {
    const DisplayBuffer* b = player.buffer;
    if (!b) return;
    layout.natural_x = player.picture_x;
    layout.natural_y = player.picture_y;
    layout.natural_width = b->dest_width;
    layout.natural_height = b->dest_height;
    layout.fitted = false;
    if (player_options.full_screen && !layout.start_done) {
        layout.start_done = true;
        set_full_screen(true);  // lays the picture out
        return;
    }
    fit_picture_to_window();
}

void fit_picture_to_window() {
    DisplayBuffer* b = player.buffer;
    platform::Window* w = player.window;
    if (!b || !w) return;
    const platform::Rect client = platform::window_client_rect(w);
    const int32_t cw = client.right, ch = client.bottom;
    const bool full_screen = platform::window_is_full_screen(w);
    const bool display_mode = platform::window_in_display_mode(w);
    if (!full_screen && !display_mode && cw == layout.placed_client_width &&
        ch == layout.placed_client_height) {
        if (!layout.fitted) return;  // as placed
        layout.fitted = false;
        apply(b, layout.natural_x, layout.natural_y, layout.natural_width, layout.natural_height);
    } else if (player.end_picture_mode && player.movie) {
        // The end picture keeps its size, centred; it lies at the top left of its buffer.
        layout.fitted = true;
        const int32_t pw = static_cast<int32_t>(player.movie->width),
                      ph = static_cast<int32_t>(player.movie->height);
        apply(b, (cw - pw) / 2, (ch - ph) / 2, b->width, b->height);
    } else if (display_mode) {
        // The window covers the screen in its mode: the picture goes where the placement put the
        // window on that screen, at its placed size.
        layout.fitted = true;
        apply(b, layout.placed_x + b->client_offset_x + layout.natural_x,
              layout.placed_y + b->client_offset_y + layout.natural_y, layout.natural_width,
              layout.natural_height);
    } else {
        layout.fitted = true;
        const int32_t top = player.show_statistics ? player.band.bottom : 0;
        const PictureRect r =
            fit_keeping_shape(layout.natural_width, layout.natural_height, 0, top, cw, ch - top);
        apply(b, r.x, r.y, r.width, r.height);
    }
    trace("picture %dx%d at %d,%d in %dx%d", b->dest_width, b->dest_height, player.picture_x,
          player.picture_y, cw, ch);
    platform::window_invalidate(w);
}

platform::Point windowed_position() {
    if (platform::window_is_full_screen(player.window))
        return layout.placement_pending ? platform::Point{layout.pending_x, layout.pending_y}
                                        : layout.windowed_corner;
    const platform::Rect outer = platform::window_outer_rect(player.window);
    return platform::Point{outer.left, outer.top};
}

bool display_mode_refused() {
    const PlayerSettings& s = player.settings;
    return s.mode_width != 0 && (player.buffer_flags & BUFFER_FULLSCREEN) != 0 &&
           !platform::window_in_display_mode(player.window);
}

}  // namespace kivo
