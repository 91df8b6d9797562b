// Presenting through a display buffer: placement, lock and unlock around the copy-out, blits of the
// changed rectangles with each style's stretching, clearing, and the overlay's placement.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "convert/surface_types.h"
#include "display/display_buffer.h"
#include "display/display_connection.h"

namespace kivo {

namespace {

// x * numerator / denominator in unsigned 32-bit arithmetic, as the blit scales.
int32_t scaled(int32_t x, int32_t numerator, int32_t denominator) {
    // The product is taken modulo 2^32 and the quotient is truncated, so x times numerator has to
    // stay below 2^32. With 3 buffer columns shown 4 wide, x = 2 gives 8 / 3 = 2. A zero
    // denominator gives 0 instead of a division fault.
    if (denominator == 0) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(numerator) /
                                static_cast<uint32_t>(denominator));
}

// Leaves overlay_shown as it was, so a later buffer_update_overlay with mode 0 brings a shown
// overlay back.
void hide_overlay(DisplayBuffer* b) {
    platform::display_surface_update_overlay(b->surface, nullptr, dd_connection.primary, nullptr, false);
}

// The second remainder makes rest non-negative for negative values too: with multiple 4, 5 becomes
// 8 and -3 becomes 0.
int round_up(int value, int multiple) {
    int rest = ((value % multiple) + multiple) % multiple;
    return rest ? value + (multiple - rest) : value;
}

// Undoes exactly the hides counted by hide_cursor_over_buffer. Zeroing the count makes a second
// call harmless.
void show_hidden_cursor(DisplayBuffer* b) {
    if (!b->software_cursor) return;
    for (int i = 0; i < b->cursor_hides; ++i) platform::cursor_show(true);
    b->cursor_hides = 0;
}

// Hides the cursor only when its box at the current position overlaps the picture on the screen.
// The count starts from 0 each time, so hides of an earlier lock must already have been given
// back.
void hide_cursor_over_buffer(DisplayBuffer* b) {
    b->cursor_hides = 0;
    platform::Point p = platform::cursor_position();
    int cw = platform::cursor_width(), ch = platform::cursor_height();
    bool overlaps = p.x < b->dest_x + b->width && p.x + cw > b->dest_x && p.y < b->dest_y + b->height &&
                    p.y + ch > b->dest_y;
    if (!overlaps) return;
    // The cursor vanishes when the display count falls below zero, so each call is counted:
    // results 1, 0, -1 make three hides, and show_hidden_cursor later makes three shows.
    int calls = 1;
    while (platform::cursor_show(false) >= 0) ++calls;
    b->cursor_hides = calls;
}

}  // namespace

int buffer_set_offset(DisplayBuffer* b, int x, int y) {
    if (!b) return 0;
    b->minimized = platform::window_is_minimized(b->window) ? 1 : 0;
    // The destination keeps its old values while minimised, and the stored state makes buffer_lock
    // refuse a buffer with a surface.
    if (b->minimized) return 1;
    platform::Point origin = platform::window_client_to_screen(b->window, platform::Point{0, 0});
    b->flags |= COPY_ALL;
    // dest_x and dest_y are screen positions, used for the primary surface and the overlay;
    // offset_x and offset_y stay relative to the client area, as the bitmap path draws into the
    // window.
    b->dest_x = origin.x + x;
    b->dest_y = origin.y + y;
    b->offset_x = x;
    b->offset_y = y;
    buffer_update_overlay(b, 0);
    return 1;
}

int buffer_align_offset(const DisplayBuffer* b, int* px, int* py) {
    if (!b) return 0;
    bool primary = b->direct_to_screen != 0;
    if (px) {
        // The alignment applies to the picture's screen position, so the client offset is added
        // first and taken off again at the end. With offset 3 and 4-byte pixels, a proposed 10
        // becomes 13, then 14, and 11 is returned.
        int sx = *px + b->client_offset_x;
        if (primary) {
            // The right edge is clamped before the left, so a picture wider than the screen ends
            // at 0 and not at a negative position.
            if (sx + b->width > screen_metrics.width) sx = screen_metrics.width - b->width;
            if (sx < 0) sx = 0;
        }
        // The step makes the byte offset within a row a multiple of 8 for 2-, 3- and 4-byte pixels
        // (4, 8 and 2 pixels) and of 4 for 1-byte pixels.
        int multiple = screen_metrics.bytes == 4 ? 2 : screen_metrics.bytes == 3 ? 8 : 4;
        sx = round_up(sx, multiple);
        *px = sx - b->client_offset_x;
    }
    if (py) {
        int sy = *py + b->client_offset_y;
        if (primary) {
            if (sy + b->height > screen_metrics.height) sy = screen_metrics.height - b->height;
            if (sy < 0) sy = 0;
        }
        *py = sy - b->client_offset_y;
    }
    return 1;
}

// Clips the destination to the screen, trims the source by the same amounts and then places the
// overlay. The early exits come before the mode is stored, so a mode passed while the window is
// invisible is not remembered.
void buffer_update_overlay(DisplayBuffer* b, int mode) {
    if (!b || !b->is_overlay || !b->surface) return;
    if (!platform::window_is_visible(b->window)) {
        hide_overlay(b);
        return;
    }
    platform::Rect source{0, 0, b->width, b->height};
    platform::Rect dest{};
    if (b->dest_x > 0) {
        dest.left = b->dest_x;
    } else {
        dest.left = 0;
        // A picture starting at -20 is placed at 0 and read from its column 20.
        source.left = -b->dest_x;
    }
    if (b->dest_y > 0) {
        dest.top = b->dest_y;
    } else {
        dest.top = 0;
        source.top = -b->dest_y;
    }
    // Taken from the unclipped position, so cutting the left or top edge does not move the right
    // or bottom one.
    dest.right = b->dest_x + b->dest_width;
    dest.bottom = b->dest_y + b->dest_height;
    if (dest.right > screen_metrics.width) {
        source.right -= dest.right - screen_metrics.width;
        dest.right = screen_metrics.width;
    }
    if (dest.bottom > screen_metrics.height) {
        source.bottom -= dest.bottom - screen_metrics.height;
        dest.bottom = screen_metrics.height;
    }
    // Edges cross when the picture lies wholly off the screen: a 640-wide buffer at -700 would
    // have to be read from column 700.
    if (source.right < source.left || source.bottom < source.top || dest.right < dest.left ||
        dest.bottom < dest.top) {
        hide_overlay(b);
        return;
    }
    if (mode == 1) b->overlay_shown = 0;
    if (mode == 2) b->overlay_shown = 1;
    platform::display_surface_update_overlay(b->surface, &source, dd_connection.primary, &dest,
                                             b->overlay_shown != 0);
}

// On success the caller must end the copy with buffer_unlock. Each failure path undoes its own
// work, including the cursor hides, because no unlock follows a 0.
int buffer_lock(DisplayBuffer* b) {
    if (!b) return 0;
    if (!b->surface) {
        if (b->dib) {
            b->pixels = b->dib_pixels;
            b->pitch = b->dib_pitch;
        }
        return 1;
    }
    // Tested only after the bitmap path, which can be locked while the window is minimised.
    if (b->minimized) return 0;
    // Has to come before the surface lock, so that a cursor drawn by software is out of the screen
    // memory while the copy writes there.
    if (b->software_cursor) hide_cursor_over_buffer(b);
    void* address = nullptr;
    int pitch = 0;
    platform::DisplayResult result = platform::display_surface_lock(b->surface, &address, &pitch);
    if (result != platform::DisplayResult::ok) {
        // Only buffer_unlock clears this flag, so it outlasts failed locks and the next copy that
        // succeeds is a whole one.
        b->flags |= COPY_ALL;
        if (result == platform::DisplayResult::surface_lost && platform::display_surface_restore(b->surface))
            result = platform::display_surface_lock(b->surface, &address, &pitch);
        if (result != platform::DisplayResult::ok) {
            show_hidden_cursor(b);
            return 0;
        }
    }
    b->locked_memory = address;
    if (b->direct_to_screen) {
        // The picture must lie on the screen: the copy writes width x height pixels from its start.
        int bytes = screen_metrics.bytes;
        platform::PixelFormat format = platform::display_surface_pixel_format(b->surface);
        // Checked against the present screen size and surface format, because a mode change since
        // the metrics were read would make the address below wrong.
        if (b->dest_x < 0 || b->dest_y < 0 || b->dest_x + b->width > platform::screen_width() ||
            b->dest_y + b->height > platform::screen_height() ||
            bytes != static_cast<int>(format.bit_count / 8)) {
            platform::display_surface_unlock(b->surface);
            b->locked_memory = nullptr;
            b->flags |= COPY_ALL;
            show_hidden_cursor(b);
            return 0;
        }
        // At dest_x 10, dest_y 2, with 4-byte pixels and a pitch of 5120, the picture starts 40 +
        // 10240 = 10280 bytes into the surface.
        b->pixels = static_cast<uint8_t*>(address) + static_cast<size_t>(b->dest_x) * bytes +
                    static_cast<size_t>(b->dest_y) * pitch;
    } else {
        b->pixels = static_cast<uint8_t*>(address);
    }
    b->pitch = pitch;
    return 1;
}

int buffer_unlock(DisplayBuffer* b) {
    if (!b) return 0;
    if (b->surface) {
        platform::display_surface_unlock(b->surface);
        // The cursor returns only after the surface is unlocked, so it is not drawn into memory
        // still held for the copy.
        show_hidden_cursor(b);
        b->locked_memory = nullptr;
        b->pixels = nullptr;
        b->pitch = 0;
        // Mode 2 turns the overlay on once a copy has ended, so it is not shown before it holds a
        // picture; other styles return from the call at once.
        buffer_update_overlay(b, 2);
    } else if (b->dib) {
        b->pixels = nullptr;
        b->pitch = 0;
    }
    b->flags &= ~COPY_ALL;
    return 1;
}

// With 3 columns shown 4 wide, the single columns land on 0 to 1, 1 to 2 and 2 to 4: their widths
// differ, but their edges meet.
platform::Rect offscreen_blit_destination(const DisplayBuffer& b, const BufferRect& r) {
    platform::Rect d;
    d.left = b.dest_x + scaled(r.x, b.dest_width, b.width);
    d.top = b.dest_y + scaled(r.y, b.dest_height, b.height);
    // Each edge scaled on its own: rectangles that meet in the buffer meet on the screen, with no
    // column or row left between them that no blit refreshes.
    d.right = b.dest_x + scaled(r.x + r.width, b.dest_width, b.width);
    d.bottom = b.dest_y + scaled(r.y + r.height, b.dest_height, b.height);
    return d;
}

platform::Rect overlay_key_area(const DisplayBuffer& b, const BufferRect* r) {
    if (!r) return platform::Rect{b.dest_x, b.dest_y, b.dest_x + b.dest_width, b.dest_y + b.dest_height};
    return platform::Rect{b.dest_x + r->x, b.dest_y + r->y, b.dest_x + r->x + r->width,
                          b.dest_y + r->y + r->height};
}

void buffer_blit(DisplayBuffer* b, const BufferRect* rects, int count) {
    // A direct buffer needs no blit, since its copy already went into screen memory.
    if (!b || count <= 0 || b->direct_to_screen) return;
    if (b->is_overlay) {
        platform::DisplaySurface* primary = dd_connection.primary;
        platform::display_surface_set_clipper(primary, b->clipper);
        if (rects) {
            for (int i = 0; i < count; ++i) {
                platform::Rect area = overlay_key_area(*b, &rects[i]);
                platform::display_surface_fill(primary, &area, overlay_key_colour);
            }
        } else {
            platform::Rect area = overlay_key_area(*b, nullptr);
            platform::display_surface_fill(primary, &area, overlay_key_colour);
        }
        // The primary surface is shared by all display buffers, so this window's clipper must not
        // stay attached.
        platform::display_surface_set_clipper(primary, nullptr);
    } else if (b->is_offscreen) {
        platform::DisplaySurface* primary = dd_connection.primary;
        platform::display_surface_set_clipper(primary, b->clipper);
        if (rects) {
            for (int i = 0; i < count; ++i) {
                const BufferRect& r = rects[i];
                platform::Rect source{r.x, r.y, r.x + r.width, r.y + r.height};
                platform::Rect dest = offscreen_blit_destination(*b, r);
                platform::display_surface_blit(primary, &dest, b->surface, &source);
            }
        } else {
            platform::Rect source{0, 0, b->width, b->height};
            platform::Rect dest{b->dest_x, b->dest_y, b->dest_x + b->dest_width, b->dest_y + b->dest_height};
            platform::display_surface_blit(primary, &dest, b->surface, &source);
        }
        platform::display_surface_set_clipper(primary, nullptr);
    } else if (b->dib) {
        int32_t W = b->width, H = b->height, DW = b->dest_width, DH = b->dest_height;
        if (rects) {
            for (int i = 0; i < count; ++i) {
                const BufferRect& r = rects[i];
                // Width and height below are differences of scaled edges, not scaled sizes, so
                // neighbouring rectangles meet here as they do in offscreen_blit_destination.
                const int32_t left = scaled(r.x, DW, W), top = scaled(r.y, DH, H);
                platform::bitmap_stretch_to_window(b->dib, b->window, b->offset_x + left, b->offset_y + top,
                                                   scaled(r.x + r.width, DW, W) - left,
                                                   scaled(r.y + r.height, DH, H) - top, r.x, r.y, r.width,
                                                   r.height);
            }
        } else {
            platform::bitmap_stretch_to_window(b->dib, b->window, b->offset_x, b->offset_y, DW, DH, 0, 0, W,
                                               H);
        }
    } else {
        return;
    }
    platform::window_present(b->window);
}

void fill_black(uint32_t type, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                int32_t display_bytes) {
    if (!pixels || width <= 0 || height <= 0) return;
    // The mask strips the copy flags, as buffer_clear passes the buffer's whole flags word.
    switch (type & COPY_SURFACE_MASK) {
        case SURFACE_PAL8:
        case SURFACE_BGR24:
        case SURFACE_BGRX32:
        case SURFACE_RGB555:
        case SURFACE_RGB565:
        case SURFACE_RGB655:
        case SURFACE_RGB664:
            // Goes row by row, so the bytes between the end of the picture and the pitch are left
            // alone.
            for (int32_t y = 0; y < height; ++y)
                std::memset(pixels + static_cast<std::ptrdiff_t>(y) * pitch, 0,
                            static_cast<size_t>(width) * display_bytes);
            return;
        case SURFACE_YUY2:
        case SURFACE_UYVY: {
            uint8_t even = type == SURFACE_YUY2 ? 0x00 : 0x80, odd = type == SURFACE_YUY2 ? 0x80 : 0x00;
            for (int32_t y = 0; y < height; ++y) {
                uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
                for (int32_t i = 0; i < 2 * width; i += 2) {
                    row[i] = even;
                    row[i + 1] = odd;
                }
            }
            return;
        }
        case SURFACE_YV12: {
            // Luma 16 and chroma 128 are black in video range; zero bytes in the chroma planes
            // would give a strong colour cast.
            for (int32_t y = 0; y < height; ++y)
                std::memset(pixels + static_cast<std::ptrdiff_t>(y) * pitch, 16, static_cast<size_t>(width));
            uint8_t* chroma = pixels + static_cast<std::ptrdiff_t>(height) * pitch;
            // Both chroma planes are filled in one run, each height / 2 rows at half the pitch,
            // directly after the luma rows. A height of 5 gives 4 chroma rows in all.
            for (int32_t y = 0; y < 2 * (height / 2); ++y)
                std::memset(chroma + static_cast<std::ptrdiff_t>(y) * (pitch / 2), 128,
                            static_cast<size_t>(width / 2));
            return;
        }
        default:
            return;  // types with alpha or byte order of their own keep what they hold
    }
}

int buffer_clear(DisplayBuffer* b) {
    // A failed lock returns before the unlock, which must only follow a successful one.
    if (!b || !buffer_lock(b)) return 0;
    fill_black(b->flags, b->pixels, b->pitch, b->width, b->height, screen_metrics.bytes);
    buffer_unlock(b);
    return 1;
}

}  // namespace kivo
