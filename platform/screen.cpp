/*
 * Shares one SDL video subsystem among counted users and answers questions about the first
 * display, its modes and the mouse cursor. The first video_start brings SDL up and the matching
 * last video_stop takes it down, along with the cursors made in between. While it is stopped, the
 * queries give 0, false or an empty name instead of calling SDL. A mode change stores the window's
 * old place in the Window itself, and screen_restore_mode reads it back from there.
 */
#include "platform/screen.h"

#include <SDL.h>

#include <cstring>

#include "platform/window_internal.h"

namespace kivo::platform {
namespace {

// Only the window thread uses the video system, so plain counters do.
int video_users = 0;
// Visible at 0 and above. Two hides take it to -2, so two shows are needed before the cursor
// returns.
int cursor_count = 0;
PointerShape current_shape = PointerShape::arrow;
// Indexed by PointerShape, filled on first use by cursor_set and owned here until video_stop. The
// slot for none stays null.
SDL_Cursor* shape_cursors[5];

bool current_mode(SDL_DisplayMode* mode) {
    if (video_users == 0) return false;
    return SDL_GetCurrentDisplayMode(0, mode) == 0;
}

}  // namespace

// Counts storage, not colour bits: a 5-5-5 format has 15 colour bits in 2 bytes and gives 16, and
// 24-bit colour in 4-byte words gives 32. FOURCC (YUV) formats give 0; without that check a packed
// one such as YUY2 would pass for 16.
int bits_of_format(uint32_t format) {
    int bytes = SDL_BYTESPERPIXEL(format);
    if (SDL_ISPIXELFORMAT_FOURCC(format)) return 0;
    if (bytes == 2) return 16;
    return bytes * 8;
}

bool video_start() {
    if (video_users > 0) {
        ++video_users;
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // The player draws its own picture; letting SDL minimise a full-screen window on focus loss
    // would drop the display mode under the display buffer.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    video_users = 1;
    return true;
}

void video_stop() {
    if (video_users == 0) return;
    if (--video_users > 0) return;
    // The cursors belong to the video subsystem, so they go before it quits; the nulls make
    // cursor_set create new ones after a restart.
    for (auto*& cursor : shape_cursors) {
        if (cursor) SDL_FreeCursor(cursor);
        cursor = nullptr;
    }
    current_shape = PointerShape::arrow;
    cursor_count = 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// SDL keeps the reason per thread until its next failure.
const char* video_error() { return SDL_GetError(); }

const char* video_driver_name() {
    if (video_users == 0) return "";
    const char* name = SDL_GetCurrentVideoDriver();
    return name ? name : "";
}

int screen_width() {
    SDL_DisplayMode mode;
    return current_mode(&mode) ? mode.w : 0;
}

int screen_height() {
    SDL_DisplayMode mode;
    return current_mode(&mode) ? mode.h : 0;
}

int screen_bits() {
    SDL_DisplayMode mode;
    return current_mode(&mode) ? bits_of_format(mode.format) : 0;
}

bool screen_is_565() {
    SDL_DisplayMode mode;
    if (!current_mode(&mode)) return false;
    int bpp = 0;
    Uint32 r = 0, g = 0, b = 0, a = 0;
    if (!SDL_PixelFormatEnumToMasks(mode.format, &bpp, &r, &g, &b, &a)) return false;
    // The red mask tells the layouts apart: 0xF800 is five bits at the top of a 5-6-5 word, while
    // 5-5-5 has red at 0x7C00.
    return bits_of_format(mode.format) == 16 && r == 0xF800;
}

// Unreadable modes are skipped without leaving a gap. Modes that differ only in refresh rate
// appear as equal entries, and an SDL error (a negative count) gives 0.
int screen_display_modes(DisplayMode* modes, int capacity) {
    if (video_users == 0) return 0;
    int count = SDL_GetNumDisplayModes(0);
    int written = 0;
    for (int i = 0; i < count && written < capacity; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        modes[written++] = DisplayMode{mode.w, mode.h, bits_of_format(mode.format)};
    }
    return written;
}

// Tries each mode of the right size and depth in SDL's order until one is accepted, so a refusal
// only moves on to the next match.
bool screen_change_mode(Window* window, int width, int height, int bits) {
    if (video_users == 0 || !window || !window->sdl) return false;
    int count = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0) continue;
        if (mode.w != width || mode.h != height) continue;
        if (bits != 0 && bits_of_format(mode.format) != bits) continue;
        if (SDL_SetWindowDisplayMode(window->sdl, &mode) != 0) continue;
        // The windowed place is saved only when coming from a window; a change from one
        // full-screen mode to another must not overwrite it with the full-screen rectangle.
        if (!window->full_screen) {
            if (window->desktop_full_screen) window_set_full_screen(window, false);
            SDL_GetWindowPosition(window->sdl, &window->windowed_x, &window->windowed_y);
            SDL_GetWindowSize(window->sdl, &window->windowed_width, &window->windowed_height);
            SDL_Rect bounds;
            if (SDL_GetDisplayBounds(0, &bounds) == 0)
                window_cover(window, bounds.x, bounds.y, width, height);
        }
        if (SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN) != 0) {
            // A refused switch puts the window back where it was before the next mode is tried.
            if (!window->full_screen)
                window_cover(window, window->windowed_x, window->windowed_y, window->windowed_width,
                             window->windowed_height);
            continue;
        }
        window->full_screen = true;
        return true;
    }
    return false;
}

void screen_restore_mode(Window* window) {
    if (!window || !window->sdl || !window->full_screen) return;
    SDL_SetWindowFullscreen(window->sdl, 0);
    window->full_screen = false;
    // Not every driver gives the window its old place back by itself.
    SDL_SetWindowSize(window->sdl, window->windowed_width, window->windowed_height);
    SDL_SetWindowPosition(window->sdl, window->windowed_x, window->windowed_y);
}

bool mouse_present() {
    const char* driver = video_driver_name();
    return *driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// While video is stopped only the count changes, and the last video_stop sets it back to 0.
int cursor_show(bool show) {
    cursor_count += show ? 1 : -1;
    if (video_users > 0) SDL_ShowCursor(cursor_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursor_count;
}

Point cursor_position() {
    Point p{0, 0};
    if (video_users > 0) SDL_GetGlobalMouseState(&p.x, &p.y);
    return p;
}

// The system does not say how large its cursor image is; this is the usual size.
int cursor_width() { return 32; }
int cursor_height() { return 32; }

PointerShape cursor_set(PointerShape shape) {
    PointerShape previous = current_shape;
    current_shape = shape;
    if (video_users == 0) return previous;
    // Hides the cursor without touching cursor_count, so choosing a real shape later can bring it
    // back.
    if (shape == PointerShape::none) {
        SDL_ShowCursor(SDL_DISABLE);
        return previous;
    }
    // Must keep the order of PointerShape, whose value is the index. There is no entry for none,
    // which has returned above.
    static const SDL_SystemCursor kSystem[] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_WAIT,
                                               SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_HAND};
    auto index = static_cast<size_t>(shape);
    if (!shape_cursors[index]) shape_cursors[index] = SDL_CreateSystemCursor(kSystem[index]);
    if (shape_cursors[index]) SDL_SetCursor(shape_cursors[index]);
    // Undoes an earlier none, but still respects the count: at -1 the new shape is set and stays
    // hidden.
    SDL_ShowCursor(cursor_count >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return previous;
}

}  // namespace kivo::platform
