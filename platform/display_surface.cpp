/*
 * Pairs pixel memory with SDL textures and draws them through a window's renderer. A device needs
 * a window from display_device_set_cooperation before it can create surfaces. Pixels are written
 * between lock and unlock: unlocking the primary shows the part under its window, unlocking other
 * surfaces with own memory uploads them, and system surfaces are uploaded when blitted. Offscreen
 * surfaces reach the window by blits to the primary, overlays by overlay_draw. Lock and blit
 * refuse a surface whose recorded renderer reset count is out of date until
 * display_surface_restore renews it.
 */
#include "platform/display_surface.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/window_internal.h"

namespace kivo::platform {

struct DisplayDevice {
    Window* window;
    bool exclusive;
    // Set only after a successful mode change, so that release restores the screen mode only when
    // this device changed it.
    bool mode_changed;
};

enum class SurfaceKind : uint32_t { primary, overlay, offscreen };

struct DisplaySurface {
    DisplayDevice* device;
    Window* window;  // whose renderer holds the texture
    SurfaceKind kind;
    SurfaceMemory memory_kind;
    int width, height;
    uint32_t sdl_format;
    PixelFormat format;
    uint8_t* memory;  // own memory (null for system surfaces, which use `system`)
    int pitch;
    SDL_Surface* system;
    SDL_Texture* texture;  // the surface's texture, or the primary's upload texture
    // Size of the texture in pixels. It can exceed width and height for packed 4:2:2 surfaces, and
    // for the primary it follows the window's canvas, not the screen.
    int texture_width, texture_height;
    SDL_PixelFormat* colour_format;  // primary: to read fill colours
    // Borrowed: releasing the surface does not delete the clipper.
    DisplayClipper* clipper;
    // Value of renderer_reset_count() at creation or at the last restore; a different current
    // count means the surface is lost.
    uint32_t generation;
    bool locked;
    // Overlay placement: source inside the overlay, destination on the screen.
    bool shown;
    SDL_Rect overlay_source, overlay_destination;
    // The window whose overlay list holds this surface, or null when it is in none.
    Window* shown_in;
};

struct DisplayClipper {
    Window* window;
};

struct Bitmap {
    Window* window;
    SDL_Texture* texture;
    // Owned by the bitmap and written directly by the caller through the pointer bitmap_create
    // returns; valid until bitmap_destroy.
    uint8_t* pixels;
    int width, height, pitch, bytes;
};

namespace {

uint32_t sdl_format_of_fourcc(uint32_t fourcc) {
    switch (fourcc) {
        case FOURCC_YV12:
            return SDL_PIXELFORMAT_YV12;
        case FOURCC_YUY2:
            return SDL_PIXELFORMAT_YUY2;
        case FOURCC_UYVY:
            return SDL_PIXELFORMAT_UYVY;
        default:
            return SDL_PIXELFORMAT_UNKNOWN;
    }
}

// Builds the format description a caller sees. A FOURCC format carries only its code, an 8-bit one
// only flags and bit count, and the others also get their channel masks.
PixelFormat describe(uint32_t sdl_format, uint32_t fourcc) {
    PixelFormat f{};
    f.size = 32;
    if (fourcc) {
        f.flags = PIXEL_FORMAT_FOURCC;
        f.fourcc = fourcc;
        return f;
    }
    int bpp = 0;
    Uint32 r = 0, g = 0, b = 0, a = 0;
    SDL_PixelFormatEnumToMasks(sdl_format, &bpp, &r, &g, &b, &a);
    f.bit_count = static_cast<uint32_t>(bits_of_format(sdl_format));
    if (f.bit_count == 8) {
        f.flags = PIXEL_FORMAT_RGB | PIXEL_FORMAT_PALETTE_INDEXED8;
        return f;
    }
    // Byte-array layouts (3-byte formats) report masks of the little-endian stored value.
    if (sdl_format == SDL_PIXELFORMAT_RGB24) {
        r = 0x0000FF;
        g = 0x00FF00;
        b = 0xFF0000;
    } else if (sdl_format == SDL_PIXELFORMAT_BGR24) {
        r = 0xFF0000;
        g = 0x00FF00;
        b = 0x0000FF;
    }
    f.flags = PIXEL_FORMAT_RGB | (a ? PIXEL_FORMAT_ALPHA_PIXELS : 0);
    f.red_mask = r;
    f.green_mask = g;
    f.blue_mask = b;
    f.alpha_mask = a;
    return f;
}

// Rounds a row up to a multiple of 16 bytes: 100 becomes 112, while 112 stays 112.
int aligned_pitch(int row_bytes) { return (row_bytes + 15) & ~15; }

// The clipper's window wins over the device's, so primary drawing can be directed to another
// window without changing the device.
Window* target_window(const DisplaySurface* primary) {
    if (primary->clipper && primary->clipper->window) return primary->clipper->window;
    return primary->device->window;
}

// Primary rectangles are in screen coordinates, but the renderer draws in client coordinates. With
// the client area at (100, 50), the screen rectangle 110, 60, 210, 120 becomes x 10, y 10, width
// 100, height 60.
SDL_Rect to_client(const Window* window, const Rect& r) {
    Point origin = window_client_to_screen(window, Point{0, 0});
    return SDL_Rect{r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top};
}

bool lost(const DisplaySurface* s) { return s->generation != renderer_reset_count(); }

// Uploads a video-memory surface's memory into its texture.
void upload(DisplaySurface* s) {
    if (!s->texture || !s->memory) return;
    if (s->format.fourcc == FOURCC_YV12) {
        const uint8_t* y = s->memory;
        // The planes lie in YV12 order: Y, then V, then U, with chroma rows of half the pitch.
        // SDL_UpdateYUVTexture takes U before V, hence the swapped order in the call.
        const uint8_t* v = y + static_cast<size_t>(s->pitch) * s->height;
        const uint8_t* u = v + static_cast<size_t>(s->pitch / 2) * (s->height / 2);
        SDL_UpdateYUVTexture(s->texture, nullptr, y, s->pitch, u, s->pitch / 2, v, s->pitch / 2);
    } else {
        // A null rectangle updates the whole texture, so the memory must hold texture_height rows,
        // padding included. That is why packed surfaces are allocated by their texture size and
        // not by their picture size.
        SDL_UpdateTexture(s->texture, nullptr, s->memory, s->pitch);
    }
}

// Common start of every surface. It returns null until the device has a window with a renderer;
// the value-initialised record has null pointers, which lets display_surface_release clean up a
// half-built surface.
DisplaySurface* new_surface(DisplayDevice* device, SurfaceKind kind) {
    if (!device || !device->window || !device->window->renderer) return nullptr;
    auto* s = new (std::nothrow) DisplaySurface{};
    if (!s) return nullptr;
    s->device = device;
    s->window = device->window;
    s->kind = kind;
    s->generation = renderer_reset_count();
    return s;
}

}  // namespace

// ---- Device ------------------------------------------------------------------------------------

DisplayDevice* display_device_create() {
    // Each successful video_start is matched by one video_stop: here when the allocation fails,
    // otherwise in display_device_release.
    if (!video_start()) return nullptr;
    auto* device = new (std::nothrow) DisplayDevice{};
    if (!device) video_stop();
    return device;
}

void display_device_release(DisplayDevice* device) {
    if (!device) return;
    // The mode is restored while the video system is still running and the device still knows its
    // window, so this must come before video_stop. Surfaces keep a plain pointer to the device, so
    // release them first.
    if (device->mode_changed) screen_restore_mode(device->window);
    delete device;
    video_stop();
}

bool display_device_set_cooperation(DisplayDevice* device, Window* window, bool exclusive) {
    if (!device || !window || !window->renderer) return false;
    device->window = window;
    device->exclusive = exclusive;
    return true;
}

bool display_device_set_mode(DisplayDevice* device, int width, int height, int bits) {
    // Changing the mode requires an earlier display_device_set_cooperation call with exclusive
    // true, which also supplies the window.
    if (!device || !device->exclusive || !device->window) return false;
    if (!screen_change_mode(device->window, width, height, bits)) return false;
    device->mode_changed = true;
    return true;
}

uint32_t display_device_fx_caps(const DisplayDevice* device) {
    if (!device) return 0;
    // Every renderer stretches and shrinks textures by any factor in both directions.
    return FX_BLT_SHRINK_X | FX_BLT_SHRINK_X_INTEGER | FX_BLT_SHRINK_Y | FX_BLT_SHRINK_Y_INTEGER |
           FX_BLT_STRETCH_X | FX_BLT_STRETCH_X_INTEGER | FX_BLT_STRETCH_Y | FX_BLT_STRETCH_Y_INTEGER |
           FX_OVERLAY_SHRINK_X | FX_OVERLAY_SHRINK_X_INTEGER | FX_OVERLAY_SHRINK_Y |
           FX_OVERLAY_SHRINK_Y_INTEGER | FX_OVERLAY_STRETCH_X | FX_OVERLAY_STRETCH_X_INTEGER |
           FX_OVERLAY_STRETCH_Y | FX_OVERLAY_STRETCH_Y_INTEGER;
}

// The primary's memory stands for the whole screen, not just the window. No texture is made here;
// show_primary creates one in the window's canvas size when the surface is first unlocked.
DisplaySurface* display_device_create_primary(DisplayDevice* device) {
    DisplaySurface* s = new_surface(device, SurfaceKind::primary);
    if (!s) return nullptr;
    s->width = screen_width();
    s->height = screen_height();
    s->sdl_format = SDL_GetWindowPixelFormat(device->window->sdl);
    int bytes = SDL_BYTESPERPIXEL(s->sdl_format);
    // Nothing but the record exists yet, so a plain delete is enough; the later failure path has
    // to free memory and format as well. FOURCC formats are refused because the primary is
    // addressed by whole pixels and needs channel masks.
    if (s->width <= 0 || s->height <= 0 || bytes <= 0 || SDL_ISPIXELFORMAT_FOURCC(s->sdl_format)) {
        delete s;
        return nullptr;
    }
    s->format = describe(s->sdl_format, 0);
    // Rows are rounded up to 4 bytes: 1366 pixels of 3 bytes take 4098 bytes, giving a pitch of
    // 4100.
    s->pitch = (s->width * bytes + 3) & ~3;
    s->memory =
        static_cast<uint8_t*>(std::calloc(static_cast<size_t>(s->pitch), static_cast<size_t>(s->height)));
    s->colour_format = SDL_AllocFormat(s->sdl_format);
    if (!s->memory || !s->colour_format) {
        display_surface_release(s);
        return nullptr;
    }
    return s;
}

namespace {
// Builds overlays and offscreen surfaces: first the pixel memory, then a streaming texture of the
// same format. A fourcc of 0 means the window's own pixel format.
DisplaySurface* create_texture_surface(DisplayDevice* device, SurfaceKind kind, int width, int height,
                                       uint32_t fourcc, SurfaceMemory memory) {
    // No renderer takes textures anywhere near this size; the bound keeps the sizes below in range.
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536) return nullptr;
    DisplaySurface* s = new_surface(device, kind);
    if (!s) return nullptr;
    s->width = width;
    s->height = height;
    s->memory_kind = memory;
    s->sdl_format = fourcc ? sdl_format_of_fourcc(fourcc) : SDL_GetWindowPixelFormat(device->window->sdl);
    if (s->sdl_format == SDL_PIXELFORMAT_UNKNOWN) {
        delete s;
        return nullptr;
    }
    s->format = describe(s->sdl_format, fourcc);
    bool ok;
    // Only RGB surfaces become SDL system surfaces. A FOURCC surface gets own memory even when
    // system memory was asked for, so its pixels are uploaded on unlock and not at the blit.
    if (memory == SurfaceMemory::system && !fourcc) {
        s->system = SDL_CreateRGBSurfaceWithFormat(0, width, height, 0, s->sdl_format);
        ok = s->system != nullptr;
        if (ok) {
            SDL_FillRect(s->system, nullptr, 0);
            s->pitch = s->system->pitch;
        }
    } else {
        size_t bytes;
        if (fourcc == FOURCC_YV12) {
            s->pitch = aligned_pitch(width);
            size_t chroma_pitch = static_cast<size_t>(s->pitch / 2);
            // For odd heights the last plane gets the extra row, because SDL reads (height + 1) /
            // 2 chroma rows. With height 5, V starts after 5 luma rows, U starts 2 chroma rows
            // later, and 3 rows remain for it.
            bytes = static_cast<size_t>(s->pitch) * height + chroma_pitch * (height / 2) +
                    chroma_pitch * ((height + 1) / 2);
        } else if (fourcc) {
            // Packed 4:2:2 textures reach the screen through the video system's own conversion
            // to RGB, whose vector path covers whole runs of 32 pixels on every row but the
            // texture's last; the rest goes through a scalar path that wraps bright or saturated
            // colours (a blue of 255 comes out as 0). The texture is padded to whole runs and one
            // spare row, so every row of the picture takes the vector path; the padding is never
            // drawn.
            s->texture_width = (width + 31) & ~31;
            // For a 100 by 50 picture the texture is 128 by 51, the pitch 256 bytes and the memory
            // 13056 bytes. The surface's width and height stay 100 and 50, so rectangles checked
            // against them cannot reach the padding.
            s->texture_height = height + 1;
            s->pitch = aligned_pitch(s->texture_width * 2);
            bytes = static_cast<size_t>(s->pitch) * static_cast<size_t>(s->texture_height);
        } else {
            s->pitch = aligned_pitch(width * SDL_BYTESPERPIXEL(s->sdl_format));
            bytes = static_cast<size_t>(s->pitch) * height;
        }
        s->memory = static_cast<uint8_t*>(std::calloc(bytes, 1));
        ok = s->memory != nullptr;
    }
    if (ok) {
        // Still 0 here means that no padding was chosen, so the texture has the size of the
        // picture.
        if (s->texture_width == 0) {
            s->texture_width = width;
            s->texture_height = height;
        }
        s->texture = SDL_CreateTexture(device->window->renderer, s->sdl_format, SDL_TEXTUREACCESS_STREAMING,
                                       s->texture_width, s->texture_height);
        ok = s->texture != nullptr;
    }
    // Covers both a failed pixel allocation and a failed texture; release skips whatever was not
    // created.
    if (!ok) {
        display_surface_release(s);
        return nullptr;
    }
    return s;
}
}  // namespace

DisplaySurface* display_device_create_overlay(DisplayDevice* device, int width, int height, uint32_t fourcc) {
    // Overlays must be one of the three YUV formats. A fourcc of 0 also maps to unknown and is
    // refused, whereas display_device_create_offscreen accepts it as RGB.
    if (sdl_format_of_fourcc(fourcc) == SDL_PIXELFORMAT_UNKNOWN) return nullptr;
    return create_texture_surface(device, SurfaceKind::overlay, width, height, fourcc, SurfaceMemory::video);
}

DisplaySurface* display_device_create_offscreen(DisplayDevice* device, int width, int height, uint32_t fourcc,
                                                SurfaceMemory memory) {
    if (fourcc && sdl_format_of_fourcc(fourcc) == SDL_PIXELFORMAT_UNKNOWN) return nullptr;
    return create_texture_surface(device, SurfaceKind::offscreen, width, height, fourcc, memory);
}

DisplayClipper* display_device_create_clipper(DisplayDevice* device) {
    if (!device) return nullptr;
    return new (std::nothrow) DisplayClipper{};
}

// ---- Surfaces ----------------------------------------------------------------------------------

void display_surface_release(DisplaySurface* s) {
    if (!s) return;
    if (s->shown_in) {
        window_detach_overlay(s->shown_in, s);
        window_present(s->shown_in);
    }
    if (s->texture) SDL_DestroyTexture(s->texture);
    if (s->system) SDL_FreeSurface(s->system);
    if (s->colour_format) SDL_FreeFormat(s->colour_format);
    std::free(s->memory);
    delete s;
}

PixelFormat display_surface_pixel_format(const DisplaySurface* s) { return s ? s->format : PixelFormat{}; }

// Gives direct access to the pixels until unlock. A lost surface is reported before an already
// locked one, so the caller knows to restore it; a second lock without an unlock fails. Blits and
// fills draw through the renderer only, so the primary's memory does not show their results.
DisplayResult display_surface_lock(DisplaySurface* s, void** pixels, int* pitch) {
    if (!s || !pixels || !pitch) return DisplayResult::failed;
    if (lost(s)) return DisplayResult::surface_lost;
    if (s->locked) return DisplayResult::failed;
    if (s->system) {
        if (SDL_LockSurface(s->system) != 0) return DisplayResult::cannot_lock;
        *pixels = s->system->pixels;
        *pitch = s->system->pitch;
    } else {
        *pixels = s->memory;
        *pitch = s->pitch;
    }
    s->locked = true;
    return DisplayResult::ok;
}

namespace {
// Shows the part of the primary's memory that lies under the window.
void show_primary(DisplaySurface* s) {
    Window* window = target_window(s);
    if (!window_begin_drawing(window)) return;
    window_end_drawing(window);
    int cw = window->canvas_width, ch = window->canvas_height;
    // The upload texture must match the canvas, so it is rebuilt whenever the window's canvas size
    // has changed, and also after an earlier creation failed.
    if (!s->texture || s->texture_width != cw || s->texture_height != ch) {
        if (s->texture) SDL_DestroyTexture(s->texture);
        s->texture = SDL_CreateTexture(window->renderer, s->sdl_format, SDL_TEXTUREACCESS_STREAMING, cw, ch);
        s->texture_width = cw;
        s->texture_height = ch;
        if (!s->texture) return;
    }
    Point origin = window_client_to_screen(window, Point{0, 0});
    int left = std::max(origin.x, 0), top = std::max(origin.y, 0);
    // Keeps the part of the canvas that is on the screen. With the client area at (-20, 30), a 640
    // by 480 canvas and a 1920 by 1080 screen, columns 0 to 620 and rows 30 to 510 remain, and
    // local becomes x 20, y 0, 620 by 480.
    int right = std::min(origin.x + cw, s->width), bottom = std::min(origin.y + ch, s->height);
    if (right > left && bottom > top) {
        SDL_Rect local{left - origin.x, top - origin.y, right - left, bottom - top};
        // The start address uses screen coordinates, since the memory covers the screen, while
        // local places the same pixels in the window-sized texture.
        const uint8_t* start = s->memory + static_cast<size_t>(top) * s->pitch +
                               static_cast<size_t>(left) * SDL_BYTESPERPIXEL(s->sdl_format);
        SDL_UpdateTexture(s->texture, &local, start, s->pitch);
        if (window_begin_drawing(window)) {
            SDL_RenderCopy(window->renderer, s->texture, &local, &local);
            window_end_drawing(window);
        }
    }
    window_present(window);
}
}  // namespace

void display_surface_unlock(DisplaySurface* s) {
    if (!s || !s->locked) return;
    s->locked = false;
    // A system surface is not uploaded here; display_surface_blit later uploads just the rectangle
    // it draws.
    if (s->system) {
        SDL_UnlockSurface(s->system);
        return;
    }
    if (s->kind == SurfaceKind::primary)
        show_primary(s);
    else
        upload(s);
}

// Accepts the current reset count, so that lock and blit work again, and uploads the memory the
// surface has kept. A system surface has no own memory, so nothing is uploaded for it until its
// next blit.
bool display_surface_restore(DisplaySurface* s) {
    if (!s) return false;
    s->generation = renderer_reset_count();
    upload(s);
    return true;
}

// The surface only borrows the clipper. Set null, or another clipper, before releasing one that is
// still attached, because target_window reads through this pointer. Null returns drawing to the
// device's window.
void display_surface_set_clipper(DisplaySurface* s, DisplayClipper* clipper) {
    if (s) s->clipper = clipper;
}

// Copies an offscreen surface to the window under the primary, scaling when the rectangles differ
// in size. The destination is in screen coordinates; a missing rectangle means the whole source or
// the whole screen.
bool display_surface_blit(DisplaySurface* destination, const Rect* destination_rect, DisplaySurface* source,
                          const Rect* source_rect) {
    if (!destination || !source || destination->kind != SurfaceKind::primary ||
        source->kind != SurfaceKind::offscreen)
        return false;
    // A locked source is refused, since its new pixels have not been handed over by an unlock yet.
    if (lost(destination) || lost(source) || source->locked) return false;
    Rect whole_source{0, 0, source->width, source->height};
    Rect whole_screen{0, 0, destination->width, destination->height};
    const Rect& from = source_rect ? *source_rect : whole_source;
    const Rect& to = destination_rect ? *destination_rect : whole_screen;
    // The source rectangle must lie wholly inside the surface and is never clipped here. The
    // destination only has to be non-empty and may reach past the window.
    if (from.left < 0 || from.top < 0 || from.right > source->width || from.bottom > source->height ||
        from.right <= from.left || from.bottom <= from.top || to.right <= to.left || to.bottom <= to.top)
        return false;
    SDL_Rect src{from.left, from.top, from.right - from.left, from.bottom - from.top};
    if (source->system) {
        // System memory reaches the screen through an upload of the rectangle being drawn.
        const auto* start = static_cast<const uint8_t*>(source->system->pixels) +
                            static_cast<size_t>(src.y) * source->system->pitch +
                            static_cast<size_t>(src.x) * source->system->format->BytesPerPixel;
        // Start address and rectangle must describe the same pixels: for src at (8, 2), a pitch of
        // 256 and 4 bytes a pixel, the upload starts at byte 544.
        SDL_UpdateTexture(source->texture, &src, start, source->system->pitch);
    }
    Window* window = target_window(destination);
    if (!window_begin_drawing(window)) return false;
    SDL_Rect dst = to_client(window, to);
    bool ok = SDL_RenderCopy(window->renderer, source->texture, &src, &dst) == 0;
    window_end_drawing(window);
    return ok;
}

bool display_surface_fill(DisplaySurface* destination, const Rect* destination_rect, uint32_t colour) {
    if (!destination || destination->kind != SurfaceKind::primary) return false;
    Window* window = target_window(destination);
    if (!window_begin_drawing(window)) return false;
    Uint8 r, g, b;
    // The colour is a raw pixel value in the window's format, not a fixed RGB layout: on a 565
    // window 0xF800 becomes red 255, green 0, blue 0.
    SDL_GetRGB(colour, destination->colour_format, &r, &g, &b);
    SDL_SetRenderDrawColor(window->renderer, r, g, b, 255);
    bool ok;
    if (destination_rect) {
        SDL_Rect dst = to_client(window, *destination_rect);
        ok = SDL_RenderFillRect(window->renderer, &dst) == 0;
    } else {
        // Without a rectangle the whole render target is cleared, whatever part of the screen the
        // window covers.
        ok = SDL_RenderClear(window->renderer) == 0;
    }
    window_end_drawing(window);
    return ok;
}

// Places, moves or hides an overlay. The source rectangle is relative to the overlay's picture,
// the destination is in screen coordinates.
bool display_surface_update_overlay(DisplaySurface* overlay, const Rect* source_rect, DisplaySurface* primary,
                                    const Rect* destination_rect, bool show) {
    if (!overlay || overlay->kind != SurfaceKind::overlay || !primary ||
        primary->kind != SurfaceKind::primary)
        return false;
    Window* window = primary->device->window;
    // Without a rectangle, a shown overlay keeps its previous source, while a hidden one starts
    // again from its whole picture. The destination below follows the same rule, with the
    // picture's size at the screen's top left corner as its default.
    if (source_rect)
        overlay->overlay_source =
            SDL_Rect{source_rect->left, source_rect->top, source_rect->right - source_rect->left,
                     source_rect->bottom - source_rect->top};
    else if (!overlay->shown || overlay->overlay_source.w == 0)
        overlay->overlay_source = SDL_Rect{0, 0, overlay->width, overlay->height};
    if (destination_rect)
        overlay->overlay_destination = SDL_Rect{destination_rect->left, destination_rect->top,
                                                destination_rect->right - destination_rect->left,
                                                destination_rect->bottom - destination_rect->top};
    else if (!overlay->shown || overlay->overlay_destination.w == 0)
        overlay->overlay_destination = SDL_Rect{0, 0, overlay->width, overlay->height};
    SDL_Rect& src = overlay->overlay_source;
    // The source must lie inside the picture, which also keeps the padding of packed textures off
    // the screen. The destination needs only a positive size.
    bool usable = src.x >= 0 && src.y >= 0 && src.w > 0 && src.h > 0 && src.x + src.w <= overlay->width &&
                  src.y + src.h <= overlay->height && overlay->overlay_destination.w > 0 &&
                  overlay->overlay_destination.h > 0;
    // A request to show with an unusable rectangle hides the overlay and makes the result false; a
    // request to hide succeeds.
    overlay->shown = show && usable;
    if (overlay->shown) {
        if (overlay->shown_in != window) {
            if (overlay->shown_in) window_detach_overlay(overlay->shown_in, overlay);
            window_attach_overlay(window, overlay);
            overlay->shown_in = window;
        }
    } else if (overlay->shown_in) {
        window_detach_overlay(overlay->shown_in, overlay);
        overlay->shown_in = nullptr;
    }
    // The window is presented after hiding too, so the change does not wait for the next frame.
    window_present(window);
    return show == overlay->shown;
}

// Draws one overlay for a window being composed. The stored destination is in screen coordinates,
// so the caller passes the screen position of the client area: a destination at x 300 with
// client_x 100 is drawn at 200.
void overlay_draw(DisplaySurface* overlay, SDL_Renderer* renderer, int client_x, int client_y) {
    if (!overlay || !overlay->shown || !overlay->texture) return;
    SDL_Rect dst = overlay->overlay_destination;
    dst.x -= client_x;
    dst.y -= client_y;
    SDL_RenderCopy(renderer, overlay->texture, &overlay->overlay_source, &dst);
}

void window_attach_overlay(Window* window, DisplaySurface* overlay) {
    if (window->overlay_count == MAX_WINDOW_OVERLAYS) return;
    window->overlays[window->overlay_count++] = overlay;
}

void window_detach_overlay(Window* window, DisplaySurface* overlay) {
    for (int i = 0; i < window->overlay_count; ++i) {
        if (window->overlays[i] != overlay) continue;
        // Closes the gap and keeps the order of the rest: removing B from A, B, C leaves A, C.
        for (int j = i + 1; j < window->overlay_count; ++j) window->overlays[j - 1] = window->overlays[j];
        --window->overlay_count;
        // The overlay's own state is cleared together with its list entry, so it no longer points
        // to a window that has dropped it. An overlay not in the list is left unchanged.
        overlay->shown_in = nullptr;
        overlay->shown = false;
        return;
    }
}

void display_clipper_set_window(DisplayClipper* clipper, Window* window) {
    if (clipper) clipper->window = window;
}

void display_clipper_release(DisplayClipper* clipper) { delete clipper; }

// ---- Bitmaps -----------------------------------------------------------------------------------

void screen_bitmap_layout(uint32_t* compression, uint32_t* red_mask) {
    bool is_565 = screen_bits() == 16 && screen_is_565();
    if (compression) *compression = is_565 ? BITMAP_BITFIELDS : BITMAP_RGB;
    if (red_mask) *red_mask = is_565 ? 0xF800u : 0u;
}

Bitmap* bitmap_create(Window* window, const BitmapHeader* header, const uint32_t* masks, void** pixels) {
    if (!window || !window->renderer || !header || !pixels) return nullptr;
    int width = header->width;
    int height = header->height < 0 ? -header->height : header->height;
    // The bound keeps the size arithmetic small: at most 16384 pixels of 4 bytes make a row of
    // 65536 bytes.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    uint32_t format;
    switch (header->bit_count) {
        case 16:
            // 16-bit pixels are 555 unless the caller passes masks whose first entry is the 565
            // red mask.
            format = masks && masks[0] == 0xF800 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB555;
            break;
        case 24:
            format = SDL_PIXELFORMAT_BGR24;
            break;
        case 32:
            format = SDL_PIXELFORMAT_RGB888;
            break;
        default:
            return nullptr;
    }
    auto* bitmap = new (std::nothrow) Bitmap{};
    if (!bitmap) return nullptr;
    bitmap->window = window;
    bitmap->width = width;
    bitmap->height = height;
    bitmap->bytes = header->bit_count / 8;
    // Rows are padded to 4 bytes, and the caller must step by the same amount: 5 pixels of 24 bits
    // take 15 bytes and get a pitch of 16.
    bitmap->pitch = (width * bitmap->bytes + 3) & ~3;
    bitmap->pixels =
        static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bitmap->pitch), static_cast<size_t>(height)));
    if (bitmap->pixels)
        bitmap->texture =
            SDL_CreateTexture(window->renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height);
    // Catches failed pixel memory as well, because the texture is only created when the memory
    // exists. The caller's pixel pointer is set only on success.
    if (!bitmap->texture) {
        bitmap_destroy(bitmap);
        return nullptr;
    }
    *pixels = bitmap->pixels;
    return bitmap;
}

void bitmap_destroy(Bitmap* bitmap) {
    if (!bitmap) return;
    if (bitmap->texture) SDL_DestroyTexture(bitmap->texture);
    std::free(bitmap->pixels);
    delete bitmap;
}

bool bitmap_stretch_to_window(Bitmap* bitmap, Window* window, int dest_x, int dest_y, int dest_width,
                              int dest_height, int source_x, int source_y, int source_width,
                              int source_height) {
    // The texture belongs to the renderer of the window given at creation, so drawing to another
    // window is refused.
    if (!bitmap || !window || window != bitmap->window || source_width <= 0 || source_height <= 0 ||
        dest_width <= 0 || dest_height <= 0)
        return false;
    // A source reaching outside the bitmap draws only its inside part, scaled alike.
    int left = std::max(source_x, 0), top = std::max(source_y, 0);
    int right = std::min(source_x + source_width, bitmap->width);
    int bottom = std::min(source_y + source_height, bitmap->height);
    if (right <= left || bottom <= top) return false;
    double sx = static_cast<double>(dest_width) / source_width,
           sy = static_cast<double>(dest_height) / source_height;
    SDL_Rect src{left, top, right - left, bottom - top};
    // The cut-off part shifts the destination by its scaled size. Drawing source columns -10 to 90
    // into 200 pixels at 0 gives a scale of 2, so columns 0 to 90 land at x 20 with width 180.
    SDL_Rect dst{dest_x + static_cast<int>((left - source_x) * sx),
                 dest_y + static_cast<int>((top - source_y) * sy), static_cast<int>(src.w * sx + 0.5),
                 static_cast<int>(src.h * sy + 0.5)};
    // An uncut side takes the requested size exactly, with no rounding through the scale factor.
    if (src.w == source_width) dst.w = dest_width;
    if (src.h == source_height) dst.h = dest_height;
    const uint8_t* start =
        bitmap->pixels + static_cast<size_t>(top) * bitmap->pitch + static_cast<size_t>(left) * bitmap->bytes;
    // Uploaded on every draw, because the caller writes to the pixels without a lock or unlock
    // that could signal a change. Only the rectangle being drawn is sent.
    SDL_UpdateTexture(bitmap->texture, &src, start, bitmap->pitch);
    if (!window_begin_drawing(window)) return false;
    bool ok = SDL_RenderCopy(window->renderer, bitmap->texture, &src, &dst) == 0;
    window_end_drawing(window);
    return ok;
}

}  // namespace kivo::platform
