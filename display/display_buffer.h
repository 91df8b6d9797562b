#pragma once
// The display buffer: the surface a frame is copied into and the way it reaches the window, in one
// of ten blit styles. Per frame: buffer_lock, copy into `pixels` / `pitch` with `flags`,
// buffer_unlock, buffer_blit of the changed rectangles.
//
// Threads: a display buffer belongs to the window thread (the one that pumps the window's
// messages); every function here is called on it. Sizes and positions are in pixels: the buffer's
// own (width, height, the rectangles) or the window's client area and the screen (offsets,
// destinations). A null buffer makes a function return 0 or do nothing.
#include <cstdint>

#include "base/error_text.h"

#include "platform/display_surface.h"
#include "platform/window.h"

namespace kivo {

// Open flags.
constexpr uint32_t BUFFER_STYLE_MASK = 0x0000001F;
constexpr uint32_t BUFFER_FULLSCREEN = 0x00800000;
constexpr uint32_t BUFFER_SCALE_NEEDS = 0xFF000000;

// Scaling capability bits (open flags' top byte, the capability word, buffer_set_scale).
constexpr uint32_t BUFSCALE_X_INT_STRETCH = 0x80000000;
constexpr uint32_t BUFSCALE_X_STRETCH = 0x40000000;
constexpr uint32_t BUFSCALE_X_INT_SHRINK = 0x20000000;
constexpr uint32_t BUFSCALE_X_SHRINK = 0x10000000;
constexpr uint32_t BUFSCALE_Y_INT_STRETCH = 0x08000000;
constexpr uint32_t BUFSCALE_Y_STRETCH = 0x04000000;
constexpr uint32_t BUFSCALE_Y_INT_SHRINK = 0x02000000;
constexpr uint32_t BUFSCALE_Y_SHRINK = 0x01000000;

// Blit styles.
enum BlitStyle : uint32_t {
    BLIT_AUTOMATIC = 0,
    BLIT_PRIMARY = 1,
    BLIT_DIB = 2,
    BLIT_YV12_OVERLAY = 3,
    BLIT_YUY2_OVERLAY = 4,
    BLIT_UYVY_OVERLAY = 5,
    BLIT_YV12_OFFSCREEN = 6,
    BLIT_YUY2_OFFSCREEN = 7,
    BLIT_UYVY_OFFSCREEN = 8,
    BLIT_RGB_VIDEO = 9,
    BLIT_RGB_SYSTEM = 10,
};
constexpr uint32_t BLIT_STYLE_COUNT = 11;

// Size of the bitmap description block of the DIB style.
constexpr int DIB_INFO_SIZE = 1128;

struct DisplayBuffer {
    int32_t width, height;
    int32_t window_width, window_height;
    uint32_t flags;  // copy flags for the copy-out
    uint8_t* pixels;
    int32_t pitch;
    int32_t client_offset_x, client_offset_y;
    int32_t screen_width, screen_height, screen_depth;
    int32_t frame_width, frame_height;
    uint32_t scale_caps;
    int32_t dest_width, dest_height;
    platform::DisplaySurface* surface;
    platform::DisplayClipper* clipper;
    int32_t dest_x, dest_y;
    int32_t offset_x, offset_y;
    platform::Window* window;
    int32_t minimized;
    int32_t is_overlay, is_offscreen;
    int32_t overlay_shown;
    int32_t software_cursor;
    int32_t cursor_hides;
    void* locked_memory;
    uint32_t style;
    int32_t direct_to_screen;
    int32_t holds_directdraw, holds_mode_change;
    platform::Bitmap* dib;
    uint8_t* dib_pixels;
    int32_t dib_pitch;
    uint8_t* dib_info;
};

// A rectangle of the picture in buffer pixels, as the copy-out reports changed areas.
struct BufferRect {
    int32_t x, y, width, height;
};

// The last failure message of the display buffer: the calling thread's error text under the
// display's own name.
constexpr int BUFFER_ERROR_TEXT_SIZE = ERROR_TEXT_SIZE;
inline thread_local char (&buffer_error_text)[BUFFER_ERROR_TEXT_SIZE] = error_text;

// A buffer of width x height pixels for the window in the blit style of open_flags (automatic: the
// first that works), or null with the reason in buffer_error_text (a zero size: null, the text
// kept).
DisplayBuffer* buffer_open(platform::Window* window, int width, int height, uint32_t open_flags);
// Releases everything the buffer holds (a display mode it changed is given back).
void buffer_close(DisplayBuffer* buffer);
// The size the buffer is shown at on screen, in pixels; 0 for a size means the screen's size.
// 1 when both sizes were accepted, else 0 (a size the style cannot scale to keeps its old value).
int buffer_set_scale(DisplayBuffer* buffer, int dest_width, int dest_height);
// The blit style's name for the summary; null for a null buffer.
const char* buffer_style_name(const DisplayBuffer* buffer);

// Places the picture x, y pixels into the client area and asks for a whole copy next (COPY_ALL).
// 1, also while the window is minimised (nothing moves then).
int buffer_set_offset(DisplayBuffer* buffer, int x, int y);
// Adjusts a proposed outer-window position in screen pixels to the alignment the buffer needs
// (either pointer may be null). 1, or 0 for a null buffer.
int buffer_align_offset(const DisplayBuffer* buffer, int* x, int* y);
// Overlay placement: mode 0 keeps the shown state, 1 hides, 2 shows.
void buffer_update_overlay(DisplayBuffer* buffer, int mode);
// Makes pixels / pitch valid for one copy. 1 when they are, 0 when the buffer cannot be drawn now
// (minimised, or its surface was lost): then no copy and no unlock.
int buffer_lock(DisplayBuffer* buffer);
// Ends the copy of a successful lock; pixels is invalid afterwards. 1, or 0 for a null buffer.
int buffer_unlock(DisplayBuffer* buffer);
// Shows the changed rectangles (buffer pixels). Null rectangles: the whole buffer. A count of 0
// draws nothing.
void buffer_blit(DisplayBuffer* buffer, const BufferRect* rects, int count);
// Fills the buffer with black (shown by the next blit). 1, or 0 when it could not be locked.
int buffer_clear(DisplayBuffer* buffer);

// ---- Pieces of the above, also used on their own -----------------------------------------------

// Surface type of a pixel format, or -1 when the format has none.
int surface_type_from_pixel_format(const platform::PixelFormat& format);
// Row width in pixels of a DIB (rows are whole 32-byte units) and its row pitch.
int32_t dib_row_width(int32_t bytes_per_pixel, int32_t width);
int32_t dib_row_pitch(int32_t row_width, int32_t bytes_per_pixel);
// The scaling kind a destination size asks of a buffer size (0 when equal).
uint32_t scale_kind_x(int32_t dest, int32_t size);
uint32_t scale_kind_y(int32_t dest, int32_t size);
// Screen rectangle an off-screen blit draws a buffer rectangle to.
platform::Rect offscreen_blit_destination(const DisplayBuffer& buffer, const BufferRect& rect);
// Screen area an overlay blit fills with the key colour (null: the whole destination).
platform::Rect overlay_key_area(const DisplayBuffer& buffer, const BufferRect* rect);
// Black for a surface type, over width x height pixels (display_bytes: bytes per pixel of the
// RGB types).
void fill_black(uint32_t surface_type, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                int32_t display_bytes);

}  // namespace kivo
