/*
 * Creates, places, draws and destroys windows on top of SDL. Drawing goes into a canvas texture
 * between window_begin_drawing and window_end_drawing; compose then lays the canvas and the
 * overlays into a target, for window_present or window_read_pixels. A window made by window_create
 * holds one video_start until window_destroy gives it back. The SDL window carries a pointer to
 * its Window under the key "kivo", which the event side uses to find the window of an event. A
 * display mode (full_screen) and desktop full screen (desktop_full_screen) are separate states,
 * and the first blocks the second.
 */
#include "platform/window.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/window_internal.h"
#include "platform/x11_embed.h"

namespace kivo::platform {
namespace {

void destroy_embedded_child(Window* window) {
    x11_destroy_child(window->embedded_child, window->embed_display);
    window->embed_display = nullptr;
    window->embedded_child = 0;
}

}  // namespace

// ---- Creation ----------------------------------------------------------------------------------

Window* window_create(const WindowOptions& options) {
    // From here on, a path that returns null must call video_stop, so that starts and stops stay
    // paired.
    if (!video_start()) return nullptr;
    auto* window = new (std::nothrow) Window{};
    if (!window) {
        video_stop();
        return nullptr;
    }
    window->cursor = options.cursor;
    if (options.parent) {
        window->embedded_child = x11_make_child(options.parent, options.client_width, options.client_height,
                                                &window->embed_display);
        // Without a child window sdl stays null, and the shared failure path below cleans up.
        if (window->embedded_child) {
            // SDL reads this hint while it wraps the foreign window, so it must be set before the
            // call; it lets an OpenGL renderer be made on that window.
            SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
            window->sdl = SDL_CreateWindowFrom(
                reinterpret_cast<const void*>(static_cast<uintptr_t>(window->embedded_child)));
        }
    } else {
        // Hidden at first, so that nothing appears before the renderer exists and has been
        // cleared.
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (options.style & WINDOW_RESIZABLE) flags |= SDL_WINDOW_RESIZABLE;
        if (options.style & WINDOW_BORDERLESS) flags |= SDL_WINDOW_BORDERLESS;
        if (options.style & WINDOW_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (options.style & WINDOW_NO_TASKBAR) flags |= SDL_WINDOW_SKIP_TASKBAR;
        // WINDOW_CENTRED is a marker and not a coordinate, so it is swapped for SDL's own. Each
        // axis is treated by itself.
        int x = options.x == WINDOW_CENTRED ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : options.x;
        int y = options.y == WINDOW_CENTRED ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : options.y;
        window->sdl = SDL_CreateWindow(options.title ? options.title : "", x, y,
                                       options.client_width > 0 ? options.client_width : 1,
                                       options.client_height > 0 ? options.client_height : 1, flags);
    }
    if (!window->sdl) {
        destroy_embedded_child(window);
        delete window;
        video_stop();
        return nullptr;
    }
    // The key must match the one in window_of; window events whose lookup finds nothing are
    // discarded.
    SDL_SetWindowData(window->sdl, "kivo", window);
    // The renderer is made now so that a graphics renderer's window rebuild happens before the
    // window is shown; without one, the window still pumps messages but cannot show pictures.
    window->renderer = SDL_CreateRenderer(window->sdl, -1, SDL_RENDERER_TARGETTEXTURE);
    // The canvas needs a renderer that can draw into textures; software drawing is the second
    // choice when the first request fails.
    if (!window->renderer) window->renderer = SDL_CreateRenderer(window->sdl, -1, SDL_RENDERER_SOFTWARE);
    if (window->renderer) {
        SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
        SDL_RenderClear(window->renderer);
    }
    if (!options.parent && (options.style & WINDOW_VISIBLE)) SDL_ShowWindow(window->sdl);
    // SDL places the client area, but the options give the outer corner, so window_move places the
    // window again with the frame counted in. This comes after showing because a window manager
    // may add the frame only then.
    if (!options.parent && options.x != WINDOW_CENTRED && options.y != WINDOW_CENTRED)
        window_move(window, options.x, options.y);
    return window;
}

// The order matters: modes and overlays are undone while the window still exists, the canvas goes
// before its renderer, the renderer before its window, and video_stop comes last.
void window_destroy(Window* window) {
    if (!window) return;
    if (window->full_screen) screen_restore_mode(window);
    if (window->desktop_full_screen) SDL_SetWindowFullscreen(window->sdl, 0);
    // Counting down keeps the index valid even when detaching removes the entry from the array.
    for (int i = window->overlay_count; i > 0; --i) window_detach_overlay(window, window->overlays[i - 1]);
    if (window->canvas) SDL_DestroyTexture(window->canvas);
    if (window->renderer) SDL_DestroyRenderer(window->renderer);
    SDL_SetWindowData(window->sdl, "kivo", nullptr);
    SDL_DestroyWindow(window->sdl);
    destroy_embedded_child(window);
    // Waiting messages hold a raw pointer to this window, so they must leave the queue before the
    // delete.
    drop_window_messages(window);
    delete window;
    video_stop();
}

// ---- State and geometry ------------------------------------------------------------------------

void window_set_title(Window* window, const char* title) {
    if (window) SDL_SetWindowTitle(window->sdl, title ? title : "");
}

void window_show(Window* window, bool visible) {
    if (!window) return;
    if (visible)
        SDL_ShowWindow(window->sdl);
    else
        SDL_HideWindow(window->sdl);
}

// The minimised flag is not looked at here; window_is_minimized answers that.
bool window_is_visible(const Window* window) {
    if (!window) return false;
    Uint32 flags = SDL_GetWindowFlags(window->sdl);
    return (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_HIDDEN);
}

bool window_is_minimized(const Window* window) {
    return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED);
}

bool window_has_focus(const Window* window) {
    return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_INPUT_FOCUS);
}

namespace {
// When the frame sizes cannot be had, all four become 0 and the outer rectangle equals the client
// area.
void borders(const Window* window, int* top, int* left, int* bottom, int* right) {
    *top = *left = *bottom = *right = 0;
    if (SDL_GetWindowBordersSize(window->sdl, top, left, bottom, right) != 0)
        *top = *left = *bottom = *right = 0;
}
}  // namespace

// SDL reports the client origin and size, so the frame is added around them. A 320x240 client at
// (104, 130) with a frame of 30 on top and 4 elsewhere gives (100, 100, 428, 374); right and
// bottom lie just outside the window.
Rect window_outer_rect(const Window* window) {
    if (!window) return Rect{0, 0, 0, 0};
    int x, y, w, h, top, left, bottom, right;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &w, &h);
    borders(window, &top, &left, &bottom, &right);
    return Rect{x - left, y - top, x + w + right, y + h + bottom};
}

Rect window_client_rect(const Window* window) {
    if (!window) return Rect{0, 0, 0, 0};
    int w, h;
    SDL_GetWindowSize(window->sdl, &w, &h);
    return Rect{0, 0, w, h};
}

Point window_client_to_screen(const Window* window, Point p) {
    if (!window) return p;
    int x, y;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    return Point{x + p.x, y + p.y};
}

void window_move(Window* window, int x, int y) {
    if (!window) return;
    int top, left, bottom, right;
    borders(window, &top, &left, &bottom, &right);
    // The reverse of window_outer_rect: outer corner (100, 100) with a left frame of 4 and a top
    // of 30 puts the client at (104, 130).
    SDL_SetWindowPosition(window->sdl, x + left, y + top);
}

void window_set_client_size(Window* window, int width, int height) {
    if (window && width > 0 && height > 0) SDL_SetWindowSize(window->sdl, width, height);
}

// Takes the client origin, unlike window_move, so positions read from SDL_GetWindowPosition go
// back unchanged. The window must not be null.
void window_cover(Window* window, int x, int y, int width, int height) {
    SDL_SetWindowPosition(window->sdl, x, y);
    SDL_SetWindowSize(window->sdl, width, height);
}

bool window_set_full_screen(Window* window, bool on) {
    if (!window || window->embedded_child || window->full_screen) return false;
    // Asking for the present state does nothing; a second "on" would otherwise save the
    // full-screen place over the windowed one.
    if (on == window->desktop_full_screen) return true;
    if (!on) {
        SDL_SetWindowFullscreen(window->sdl, 0);
        window->desktop_full_screen = false;
        // Neither the system nor every window manager restores the window's old place and size.
        window_cover(window, window->desktop_saved_x, window->desktop_saved_y, window->desktop_saved_width,
                     window->desktop_saved_height);
        return true;
    }
    const int display = SDL_GetWindowDisplayIndex(window->sdl);
    SDL_Rect bounds;
    if (display < 0 || SDL_GetDisplayBounds(display, &bounds) != 0) return false;
    // Must be saved before window_cover, which overwrites both place and size.
    SDL_GetWindowPosition(window->sdl, &window->desktop_saved_x, &window->desktop_saved_y);
    SDL_GetWindowSize(window->sdl, &window->desktop_saved_width, &window->desktop_saved_height);
    window_cover(window, bounds.x, bounds.y, bounds.w, bounds.h);
    // On failure the old place is put back and desktop_full_screen stays false.
    if (SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        window_cover(window, window->desktop_saved_x, window->desktop_saved_y, window->desktop_saved_width,
                     window->desktop_saved_height);
        return false;
    }
    window->desktop_full_screen = true;
    return true;
}

bool window_is_full_screen(const Window* window) { return window && window->desktop_full_screen; }

bool window_in_display_mode(const Window* window) { return window && window->full_screen; }

PointerShape window_cursor(const Window* window) { return window ? window->cursor : PointerShape::arrow; }

// ---- Drawing -----------------------------------------------------------------------------------

bool window_begin_drawing(Window* window) {
    // The canvas keeps its picture from one call to the next while the size stays the same. A new
    // size makes a new, black canvas, and the old picture is lost.
    if (!window || !window->renderer) return false;
    int w, h;
    // The renderer's output is measured in pixels, which can differ from the window size on
    // high-density displays.
    if (SDL_GetRendererOutputSize(window->renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        SDL_GetWindowSize(window->sdl, &w, &h);
    if (!window->canvas || window->canvas_width != w || window->canvas_height != h) {
        if (window->canvas) SDL_DestroyTexture(window->canvas);
        window->canvas =
            SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!window->canvas) return false;
        window->canvas_width = w;
        window->canvas_height = h;
        // A new target texture has undefined contents, so it is cleared before anyone draws or
        // shows it.
        SDL_SetRenderTarget(window->renderer, window->canvas);
        SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
        SDL_RenderClear(window->renderer);
        return true;
    }
    return SDL_SetRenderTarget(window->renderer, window->canvas) == 0;
}

void window_end_drawing(Window* window) {
    if (window && window->renderer) SDL_SetRenderTarget(window->renderer, nullptr);
}

namespace {
// Canvas and overlays into the renderer's current target.
void compose(Window* window) {
    // The back buffer's contents are undefined after a present, so the whole picture is rebuilt
    // each time.
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
    SDL_RenderClear(window->renderer);
    if (window->canvas) SDL_RenderCopy(window->renderer, window->canvas, nullptr, nullptr);
    // Overlays are given the client origin in screen coordinates. They are drawn in array order,
    // so a later one covers an earlier one.
    Point origin = window_client_to_screen(window, Point{0, 0});
    for (int i = 0; i < window->overlay_count; ++i)
        overlay_draw(window->overlays[i], window->renderer, origin.x, origin.y);
}
}  // namespace

// If the size has changed since the last drawing, the canvas is remade here and black is shown
// under the overlays until the caller draws again.
bool window_present(Window* window) {
    if (!window || !window->renderer) return false;
    if (!window_begin_drawing(window)) return false;  // makes sure the canvas exists
    window_end_drawing(window);
    compose(window);
    SDL_RenderPresent(window->renderer);
    return true;
}

// Each call queues its own paint message behind those already waiting; they are not merged.
void window_invalidate(Window* window) {
    if (!window) return;
    WindowEvent m{};
    m.message = WindowMessage::paint;
    m.window = window;
    queue_message(m);
}

// `out` must have room for width * height words. The picture is composed again into a texture of
// its own, without disturbing what is on the screen.
bool window_read_pixels(Window* window, uint32_t* out, int width, int height) {
    if (!window || !window->renderer || !out || width <= 0 || height <= 0) return false;
    if (!window_begin_drawing(window)) return false;
    window_end_drawing(window);
    if (width != window->canvas_width || height != window->canvas_height) return false;
    SDL_Texture* target = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_TARGET, width, height);
    if (!target) return false;
    SDL_SetRenderTarget(window->renderer, target);
    compose(window);
    // Rows are packed without gaps: a width of 320 gives a pitch of 1280 bytes.
    bool ok = SDL_RenderReadPixels(window->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out, width * 4) == 0;
    SDL_SetRenderTarget(window->renderer, nullptr);
    SDL_DestroyTexture(target);
    // Clears the alpha byte, so 0xFF102030 becomes 0x00102030.
    for (int i = 0; ok && i < width * height; ++i) out[i] &= 0x00FFFFFFu;
    return ok;
}

}  // namespace kivo::platform
