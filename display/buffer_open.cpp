// Opening and closing display buffers: the choice of blit style, its surface and surface type,
// and the destination's scaling.
#include <cstring>

#include "convert/surface_types.h"
#include "base/memory.h"
#include "display/display_buffer.h"
#include "display/display_connection.h"

namespace kivo {

namespace {

// buffer_style_name indexes this by style number, so the entries must stay in the order of the
// BLIT_ values.
constexpr const char* kStyleNames[BLIT_STYLE_COUNT] = {
    "DIB Section",  // automatic becomes the DIB style
    "DirectDraw primary surface",
    "DIB Section",
    "DirectDraw YV12 overlay",
    "DirectDraw YUY2 overlay",
    "DirectDraw UYVY overlay",
    "DirectDraw YV12 off-screen surface",
    "DirectDraw YUY2 off-screen surface",
    "DirectDraw UYVY off-screen surface",
    "DirectDraw RGB off-screen video surface",
    "DirectDraw RGB off-screen system surface",
};

void set_buffer_error(const char* text) { set_error_text(text); }

// What an open has acquired so far, released as a whole when it fails.
struct OpenState {
    // The window, size and style are filled in before a style is opened; the remaining members
    // start at zero and are set as things are acquired, which lets release() tell what there is to
    // give back.
    platform::Window* window;
    int width, height;
    uint32_t style;
    // The surface type, joined by COPY_NO_DIRTY_RECTS for the primary and overlay styles; it
    // becomes the buffer's flags.
    uint32_t flags;
    // The BUFSCALE_ kinds this style can do; buffer_set_scale refuses the others.
    uint32_t scale_caps;
    platform::DisplaySurface* surface;  // owned unless it is the primary
    platform::DisplayClipper* clipper;
    // direct_to_screen marks the surface as the shared primary, which release() must leave alone.
    bool is_overlay, is_offscreen, direct_to_screen;
    int software_cursor;
    // These record which of dd_disconnect and gdi_mode_release are owed; a DIB open can end up
    // owing both.
    bool holds_directdraw, holds_mode_change;
    platform::Bitmap* dib;
    uint8_t* dib_pixels;
    int dib_pitch;
    uint8_t* dib_info;
};

// Serves failed opens and buffer_close alike. Surfaces, clipper and bitmap go first and the
// display connection last, because hiding an overlay still needs dd_connection.primary.
void release(OpenState& s) {
    if (s.surface && !s.direct_to_screen) {
        // An overlay is taken off the screen before its surface is released.
        if (s.is_overlay)
            platform::display_surface_update_overlay(s.surface, nullptr, dd_connection.primary, nullptr,
                                                     false);
        platform::display_surface_release(s.surface);
    }
    s.surface = nullptr;
    platform::display_clipper_release(s.clipper);
    s.clipper = nullptr;
    platform::bitmap_destroy(s.dib);
    s.dib = nullptr;
    mem_free(s.dib_info);
    s.dib_info = nullptr;
    if (s.holds_directdraw) dd_disconnect();
    if (s.holds_mode_change) gdi_mode_release();
    // Dropping the flags along with the pointers keeps a second call from giving the connection or
    // mode back twice.
    s.holds_directdraw = s.holds_mode_change = false;
}

// Callers pass only the YUY2, UYVY and YV12 codes, so the default branch stands for YV12.
uint32_t fourcc_type(uint32_t fourcc) {
    switch (fourcc) {
        case platform::FOURCC_YUY2:
            return SURFACE_YUY2;
        case platform::FOURCC_UYVY:
            return SURFACE_UYVY;
        default:
            return SURFACE_YV12;
    }
}

// Black in the new surface, so nothing old shows before the first frame.
bool clear_new_surface(platform::DisplaySurface* surface, uint32_t type, int width, int height) {
    void* pixels = nullptr;
    int pitch = 0;
    // A failed lock leaves nothing to unlock. The surface is already stored in the caller's
    // OpenState, so release() frees it when the open fails.
    if (platform::display_surface_lock(surface, &pixels, &pitch) != platform::DisplayResult::ok) return false;
    fill_black(type, static_cast<uint8_t*>(pixels), pitch, width, height, screen_metrics.bytes);
    platform::display_surface_unlock(surface);
    return true;
}

// Builds the bitmap header and colour masks, creates the bitmap from them and picks the matching
// surface type. The pixel size follows the screen's, and open_dib_style has already turned away
// fewer than 2 bytes a pixel.
bool create_dib(OpenState& s) {
    int bytes = screen_metrics.bytes;
    s.dib_info = static_cast<uint8_t*>(mem_alloc(DIB_INFO_SIZE));
    if (!s.dib_info) return false;
    std::memset(s.dib_info, 0, 1064);
    platform::BitmapHeader header{};
    header.size = 40;
    // The bitmap may be wider than the movie, since its rows are padded; s.width keeps the visible
    // width.
    header.width = dib_row_width(bytes, s.width);
    // A negative height asks for rows stored from the top down, so a height of 240 goes in as
    // -240.
    header.height = -s.height;
    header.planes = 1;
    header.bit_count = static_cast<uint16_t>(8 * bytes);
    // 24-bit pixels have a fixed layout under BITMAP_RGB, while 16- and 32-bit ones are described
    // by the three masks.
    header.compression = bytes == 3 ? platform::BITMAP_RGB : platform::BITMAP_BITFIELDS;
    uint32_t masks[3];
    uint32_t type;
    // Red in the highest of the three colour bytes puts blue first in little-endian memory, hence
    // the BGR surface types.
    if (bytes > 2) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
        type = bytes == 3 ? SURFACE_BGR24 : SURFACE_BGRX32;
    } else {
        // Two bytes a pixel can mean 5-6-5 or 5-5-5, so the screen is asked. Only bitfields with
        // red at 0xF800 count as 5-6-5; every other answer is taken as 5-5-5.
        uint32_t compression = 0, red = 0;
        platform::screen_bitmap_layout(&compression, &red);
        if (compression == platform::BITMAP_BITFIELDS && red == 0xF800) {
            masks[0] = 0xF800;
            masks[1] = 0x07E0;
            masks[2] = 0x001F;
            type = SURFACE_RGB565;
        } else {
            masks[0] = 0x7C00;
            masks[1] = 0x03E0;
            masks[2] = 0x001F;
            type = SURFACE_RGB555;
        }
    }
    // The masks must follow directly behind the header, where a bitfields bitmap keeps them.
    std::memcpy(s.dib_info, &header, sizeof header);
    std::memcpy(s.dib_info + sizeof header, masks, sizeof masks);
    void* pixels = nullptr;
    s.dib = platform::bitmap_create(s.window, &header, masks, &pixels);
    if (!s.dib) {
        mem_free(s.dib_info);
        s.dib_info = nullptr;
        return false;
    }
    s.dib_pixels = static_cast<uint8_t*>(pixels);
    // Computed from the padded width, not s.width, so that row addresses match the bitmap as it
    // was created.
    s.dib_pitch = dib_row_pitch(header.width, bytes);
    s.flags = type;
    return true;
}

// Tries the GDI mode change first and DirectDraw only if that fails. The mode change is tried
// again when neither worked, or when DirectDraw connected but the screen's pixel size is still 0.
// The pixel size is checked only after this, because create_dib builds on it.
bool open_dib_style(OpenState& s, bool fullscreen) {
    s.holds_mode_change = gdi_mode_change(s.window, fullscreen);
    if (!s.holds_mode_change) s.holds_directdraw = dd_connect(s.window, fullscreen);
    if ((!s.holds_mode_change && !s.holds_directdraw) || (s.holds_directdraw && screen_metrics.bytes == 0))
        s.holds_mode_change = gdi_mode_change(s.window, fullscreen);
    if (screen_metrics.bytes < 2) {
        set_buffer_error("256 color mode not supported.");
        return false;
    }
    if (!create_dib(s)) {
        set_buffer_error("Unable to create DIBSection.");
        return false;
    }
    s.scale_caps = 0xFF000000;
    return true;
}

// The primary surface cannot scale: any scaling need is refused here, and scale_caps of 0 later
// lets buffer_set_scale accept only the buffer's own size.
bool open_primary_style(OpenState& s, uint32_t needs) {
    if (needs != 0) return false;
    platform::DisplaySurface* primary = dd_connection.primary;
    void* pixels = nullptr;
    int pitch = 0;
    platform::DisplayResult result = platform::display_surface_lock(primary, &pixels, &pitch);
    // Only cannot_lock rules the style out. Another failed result passes, but the unlock is made
    // only for a lock that was obtained.
    if (result == platform::DisplayResult::cannot_lock) return false;
    if (result == platform::DisplayResult::ok) platform::display_surface_unlock(primary);
    int type = surface_type_from_pixel_format(platform::display_surface_pixel_format(primary));
    // Leaves the error text empty, so buffer_open chooses the message from the screen depth.
    if (type == SURFACE_PAL8) return false;
    if (type < 0) {
        set_buffer_error("Video mode not supported.");
        return false;
    }
    // Set only after all the refusals, and together with direct_to_screen, so release() never
    // frees the shared primary.
    s.surface = primary;
    s.direct_to_screen = true;
    s.flags = static_cast<uint32_t>(type) | COPY_NO_DIRTY_RECTS;
    s.scale_caps = 0;
    s.software_cursor = software_cursor_test(primary, platform::window_cursor(s.window));
    return true;
}

bool open_overlay_style(OpenState& s, uint32_t needs, uint32_t fourcc) {
    // Each needed bit must be among the capabilities; one missing bit refuses the style before
    // anything is created.
    if ((overlay_scale_caps & needs) != needs) return false;
    s.surface = platform::display_device_create_overlay(dd_connection.object, s.width, s.height, fourcc);
    if (!s.surface) return false;
    // Set before the clearing, so that if clearing fails release() also hides the overlay.
    s.is_overlay = true;
    uint32_t type = fourcc_type(fourcc);
    if (!clear_new_surface(s.surface, type, s.width, s.height)) return false;
    s.flags = type | COPY_NO_DIRTY_RECTS;
    s.scale_caps = overlay_scale_caps;
    return true;
}

// A fourcc of 0 asks for an RGB surface, whose type is read from the pixel format it was given;
// otherwise the type follows from the code. After creation, each failure simply returns false and
// leaves the surface to release().
bool open_offscreen_style(OpenState& s, uint32_t needs, uint32_t fourcc, platform::SurfaceMemory memory) {
    if ((blit_scale_caps & needs) != needs) return false;
    s.surface =
        platform::display_device_create_offscreen(dd_connection.object, s.width, s.height, fourcc, memory);
    if (!s.surface) return false;
    // An RGB surface is cleared as SURFACE_PAL8, with the screen's bytes a pixel passed along by
    // clear_new_surface; its real type is read only afterwards.
    uint32_t clear_type = fourcc ? fourcc_type(fourcc) : SURFACE_PAL8;
    if (!clear_new_surface(s.surface, clear_type, s.width, s.height)) return false;
    if (fourcc) {
        s.flags = clear_type;
    } else {
        int type = surface_type_from_pixel_format(platform::display_surface_pixel_format(s.surface));
        if (type == SURFACE_PAL8) return false;
        if (type < 0) {
            set_buffer_error("Video mode not supported.");
            return false;
        }
        s.flags = static_cast<uint32_t>(type);
    }
    s.is_offscreen = true;
    s.scale_caps = blit_scale_caps;
    return true;
}

// Needs the DirectDraw connection already made. A style number without a case returns false, which
// buffer_open reports like any style that cannot be set up.
bool open_direct_style(OpenState& s, uint32_t needs) {
    switch (s.style) {
        case BLIT_PRIMARY:
            return open_primary_style(s, needs);
        case BLIT_YV12_OVERLAY:
            return open_overlay_style(s, needs, platform::FOURCC_YV12);
        case BLIT_YUY2_OVERLAY:
            return open_overlay_style(s, needs, platform::FOURCC_YUY2);
        case BLIT_UYVY_OVERLAY:
            return open_overlay_style(s, needs, platform::FOURCC_UYVY);
        case BLIT_YV12_OFFSCREEN:
            return open_offscreen_style(s, needs, platform::FOURCC_YV12, platform::SurfaceMemory::video);
        case BLIT_YUY2_OFFSCREEN:
            return open_offscreen_style(s, needs, platform::FOURCC_YUY2, platform::SurfaceMemory::video);
        case BLIT_UYVY_OFFSCREEN:
            return open_offscreen_style(s, needs, platform::FOURCC_UYVY, platform::SurfaceMemory::video);
        case BLIT_RGB_VIDEO:
            return open_offscreen_style(s, needs, 0, platform::SurfaceMemory::video);
        case BLIT_RGB_SYSTEM:
            return open_offscreen_style(s, needs, 0, platform::SurfaceMemory::system);
        default:
            return false;
    }
}

}  // namespace

// Sets up the style in an OpenState, then moves everything into a DisplayBuffer that owns it until
// buffer_close. On failure it returns null with whatever was acquired given back.
DisplayBuffer* buffer_open(platform::Window* window, int width, int height, uint32_t open_flags) {
    // A zero size returns before the error text is cleared, so an earlier message stays in place.
    if (width == 0 || height == 0) return nullptr;
    // Starts empty so that, after a failed style, an empty text means the style gave no reason of
    // its own.
    buffer_error_text[0] = 0;
    // A size the surfaces cannot hold is refused like a style that cannot be set up.
    if (width < 0 || height < 0 || width > 16384 || height > 16384) {
        set_buffer_error("No capable blitting style available.");
        return nullptr;
    }
    OpenState s{};
    s.window = window;
    s.width = width;
    s.height = height;
    s.style = open_flags & BUFFER_STYLE_MASK;
    uint32_t needs = open_flags & BUFFER_SCALE_NEEDS;
    bool fullscreen = (open_flags & BUFFER_FULLSCREEN) != 0;
    if (s.style == BLIT_AUTOMATIC) s.style = BLIT_DIB;

    if (s.style == BLIT_DIB) {
        if (!open_dib_style(s, fullscreen)) {
            release(s);
            return nullptr;
        }
    } else {
        if (!dd_connect(window, fullscreen)) {
            set_buffer_error("DirectDraw is not available");
            // No release is needed here: the connection failed and nothing else has been acquired.
            return nullptr;
        }
        s.holds_directdraw = true;
        if (!open_direct_style(s, needs)) {
            // Fills in a general message without overwriting a more exact one. A screen of 8 bits
            // gets the 256 color text, one of 16 bits the other.
            if (!buffer_error_text[0]) {
                int bits = platform::screen_bits();
                set_buffer_error(bits >= 1 && bits <= 8 ? "256 color mode not supported."
                                                        : "No capable blitting style available.");
            }
            release(s);
            return nullptr;
        }
        // A missing clipper does not fail the open; the window is attached to it below only if
        // there is one.
        s.clipper = platform::display_device_create_clipper(dd_connection.object);
    }

    auto* b = static_cast<DisplayBuffer*>(mem_alloc(sizeof(DisplayBuffer)));
    if (!b) {
        set_buffer_error("Out of memory.");
        release(s);
        return nullptr;
    }
    std::memset(b, 0, sizeof *b);
    b->width = width;
    b->height = height;
    b->flags = s.flags;
    b->scale_caps = s.scale_caps;
    b->dest_width = width;
    b->dest_height = height;
    b->surface = s.surface;
    b->clipper = s.clipper;
    b->window = window;
    b->is_overlay = s.is_overlay;
    b->is_offscreen = s.is_offscreen;
    b->software_cursor = s.software_cursor;
    b->style = s.style;
    b->direct_to_screen = s.direct_to_screen;
    b->holds_directdraw = s.holds_directdraw;
    b->holds_mode_change = s.holds_mode_change;
    b->dib = s.dib;
    b->dib_pixels = s.dib_pixels;
    b->dib_pitch = s.dib_pitch;
    b->dib_info = s.dib_info;

    // Measures the window's borders as outer size minus client size, so a window sized around the
    // movie leaves it exactly its room. An outer width of 656 with a client width of 640 gives a
    // frame of 16, and a 640-wide movie then wants a 656-wide window.
    platform::Rect outer = platform::window_outer_rect(window);
    platform::Point client = platform::window_client_to_screen(window, platform::Point{0, 0});
    platform::Rect inner = platform::window_client_rect(window);
    b->client_offset_x = client.x - outer.left;
    b->client_offset_y = client.y - outer.top;
    b->frame_width = (outer.right - outer.left) - (inner.right - inner.left);
    b->frame_height = (outer.bottom - outer.top) - (inner.bottom - inner.top);
    b->window_width = b->frame_width + width;
    b->window_height = b->frame_height + height;
    b->screen_width = platform::screen_width();
    b->screen_height = platform::screen_height();
    b->screen_depth = platform::screen_bits();

    buffer_set_offset(b, 0, 0);
    // Must follow the screen and frame sizes set above, which it reads. The buffer's own size is
    // of scale kind 0, so this first call succeeds whatever the style can do.
    buffer_set_scale(b, width, height);
    if (b->clipper) platform::display_clipper_set_window(b->clipper, window);
    return b;
}

// Copies back into an OpenState just the members release() looks at, so closing and failed opening
// share one order of release. Null is accepted.
void buffer_close(DisplayBuffer* b) {
    if (!b) return;
    OpenState s{};
    s.surface = b->surface;
    s.direct_to_screen = b->direct_to_screen != 0;
    s.is_overlay = b->is_overlay != 0;
    s.clipper = b->clipper;
    s.dib = b->dib;
    s.dib_info = b->dib_info;
    s.holds_directdraw = b->holds_directdraw != 0;
    s.holds_mode_change = b->holds_mode_change != 0;
    release(s);
    std::memset(b, 0, sizeof *b);
    mem_free(b);
}

// Names the kind of scaling from size to dest. With size 320, 640 is an integer stretch, 160 an
// integer shrink, 480 a plain stretch and 200 a plain shrink. Neither argument may be 0, as both
// serve as divisors.
uint32_t scale_kind_x(int32_t dest, int32_t size) {
    if (dest == size) return 0;
    if (dest % size == 0) return BUFSCALE_X_INT_STRETCH;
    if (size % dest == 0) return BUFSCALE_X_INT_SHRINK;
    return dest > size ? BUFSCALE_X_STRETCH : BUFSCALE_X_SHRINK;
}

// The same rules with the Y bits, so a style can allow different scaling on each axis.
uint32_t scale_kind_y(int32_t dest, int32_t size) {
    if (dest == size) return 0;
    if (dest % size == 0) return BUFSCALE_Y_INT_STRETCH;
    if (size % dest == 0) return BUFSCALE_Y_INT_SHRINK;
    return dest > size ? BUFSCALE_Y_STRETCH : BUFSCALE_Y_SHRINK;
}

// Zero asks for the screen's size. The axes are judged separately: a refused width keeps the old
// one while the height may still change, and the result is 1 only if both were accepted.
int buffer_set_scale(DisplayBuffer* b, int w, int h) {
    if (!b) return 0;
    if (w == 0) w = b->screen_width;
    if (h == 0) h = b->screen_height;
    int result = 1;
    // A negative size is no size at all, and a screen of unknown size gives none either.
    if (w > 0 && (b->scale_caps & scale_kind_x(w, b->width)) == scale_kind_x(w, b->width))
        b->dest_width = w;
    else
        result = 0;
    if (h > 0 && (b->scale_caps & scale_kind_y(h, b->height)) == scale_kind_y(h, b->height))
        b->dest_height = h;
    else
        result = 0;
    // Recomputed after a refusal too, from whichever sizes now stand.
    b->window_width = b->dest_width + b->frame_width;
    b->window_height = b->dest_height + b->frame_height;
    return result;
}

const char* buffer_style_name(const DisplayBuffer* b) {
    if (!b || b->style >= BLIT_STYLE_COUNT) return nullptr;
    return kStyleNames[b->style];
}

// Returns a SURFACE_ type, or -1 for a format with none; callers must test for that before using
// it as flags.
int surface_type_from_pixel_format(const platform::PixelFormat& f) {
    if (f.flags & platform::PIXEL_FORMAT_FOURCC) {
        switch (f.fourcc) {
            case platform::FOURCC_UYVY:
                return SURFACE_UYVY;
            case platform::FOURCC_YV12:
                return SURFACE_YV12;
            case platform::FOURCC_YUY2:
                return SURFACE_YUY2;
            default:
                return -1;
        }
    }
    // 8, 24 and 32 bits are settled here; other depths go on to the mask comparisons, since 16-bit
    // pixels come in several layouts.
    switch (f.bit_count) {
        case 8:
            return SURFACE_PAL8;
        case 24:
            return f.red_mask == 0xFF0000 ? SURFACE_BGR24 : SURFACE_RGB24;
        case 32:
            if (f.alpha_mask) return f.red_mask == 0xFF0000 ? SURFACE_BGRA32 : SURFACE_RGBA32;
            return f.red_mask == 0xFF0000 ? SURFACE_BGRX32 : SURFACE_RGBX32;
        default:
            break;
    }
    uint32_t r = f.red_mask, g = f.green_mask, b = f.blue_mask, a = f.alpha_mask;
    if (r == 0xF800 && g == 0x07E0 && b == 0x001F) return SURFACE_RGB565;
    // Tested before plain 5-5-5, whose test looks at the same red mask but not at alpha and would
    // otherwise catch this format too.
    if (r == 0x7C00 && a == 0x8000) return g == 0x03E0 && b == 0x001F ? int{SURFACE_ARGB1555} : -1;
    if (r == 0x7C00) return g == 0x03E0 && b == 0x001F ? int{SURFACE_RGB555} : -1;
    // Six bits of red fit two layouts, told apart by where green ends and blue begins.
    if (r == 0xFC00) {
        if (g == 0x03E0 && b == 0x001F) return SURFACE_RGB655;
        if (g == 0x03F0 && b == 0x000F) return SURFACE_RGB664;
        return -1;
    }
    if (a == 0xF000 && r == 0x0F00 && g == 0x00F0 && b == 0x000F) return SURFACE_ARGB4444;
    return -1;
}

// Rounds the row up to a multiple of 32 bytes and returns it in whole pixels. At 4 bytes, 321
// pixels take 1284 bytes, rounded to 1312, which is 328 pixels. A pixel size of 0 or less returns
// the width as it is and avoids the division.
int32_t dib_row_width(int32_t bytes, int32_t width) {
    if (bytes <= 0) return width;
    uint32_t row = (static_cast<uint32_t>(bytes) * static_cast<uint32_t>(width) + 31u) & ~31u;
    return static_cast<int32_t>(row / static_cast<uint32_t>(bytes));
}

// Rounds up to 4 bytes, which restores what dib_row_width loses at 3 bytes a pixel: 321 pixels
// round to 992 bytes and give 330 pixels, whose 990 bytes come back here as 992.
int32_t dib_row_pitch(int32_t row_width, int32_t bytes) {
    return static_cast<int32_t>((static_cast<uint32_t>(row_width) * static_cast<uint32_t>(bytes) + 3u) & ~3u);
}

}  // namespace kivo
