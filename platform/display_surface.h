#pragma once
// Direct display surfaces and the device-independent bitmap, on a window's renderer.
//
// A display device is bound to one window (its cooperation window). Its primary surface stands for
// the screen: a lockable framebuffer of the screen's size and format, addressed in screen
// coordinates, of which the part under the window is shown when it is unlocked. Overlays and
// off-screen surfaces are textures of the renderer with memory of their own that keeps its content
// between locks; overlays are drawn on top of the window at a screen rectangle, off-screen surfaces
// are stretched onto the primary by blits, clipped to the clipper's window. Blits and fills appear
// at the next window_present.
#include <cstdint>

#include "platform/window.h"

namespace kivo::platform {

struct DisplayDevice;
struct DisplaySurface;
struct DisplayClipper;
struct Bitmap;

// Pixel format of a surface, laid out as the display system's 32-byte description.
struct PixelFormat {
    uint32_t size;  // 32
    uint32_t flags;
    uint32_t fourcc;
    uint32_t bit_count;
    uint32_t red_mask, green_mask, blue_mask, alpha_mask;
};
constexpr uint32_t PIXEL_FORMAT_ALPHA_PIXELS = 0x1;
constexpr uint32_t PIXEL_FORMAT_FOURCC = 0x4;
constexpr uint32_t PIXEL_FORMAT_PALETTE_INDEXED8 = 0x20;
constexpr uint32_t PIXEL_FORMAT_RGB = 0x40;

constexpr uint32_t fourcc_code(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}
constexpr uint32_t FOURCC_YV12 = fourcc_code('Y', 'V', '1', '2');
constexpr uint32_t FOURCC_YUY2 = fourcc_code('Y', 'U', 'Y', '2');
constexpr uint32_t FOURCC_UYVY = fourcc_code('U', 'Y', 'V', 'Y');

// Scaling abilities of a device, in the display system's effect-capability bits.
constexpr uint32_t FX_BLT_SHRINK_X = 0x00000400;
constexpr uint32_t FX_BLT_SHRINK_X_INTEGER = 0x00000800;
constexpr uint32_t FX_BLT_SHRINK_Y = 0x00001000;
constexpr uint32_t FX_BLT_SHRINK_Y_INTEGER = 0x00002000;
constexpr uint32_t FX_BLT_STRETCH_X = 0x00004000;
constexpr uint32_t FX_BLT_STRETCH_X_INTEGER = 0x00008000;
constexpr uint32_t FX_BLT_STRETCH_Y = 0x00010000;
constexpr uint32_t FX_BLT_STRETCH_Y_INTEGER = 0x00020000;
constexpr uint32_t FX_OVERLAY_SHRINK_X = 0x00080000;
constexpr uint32_t FX_OVERLAY_SHRINK_X_INTEGER = 0x00100000;
constexpr uint32_t FX_OVERLAY_SHRINK_Y = 0x00200000;
constexpr uint32_t FX_OVERLAY_SHRINK_Y_INTEGER = 0x00400000;
constexpr uint32_t FX_OVERLAY_STRETCH_X = 0x00800000;
constexpr uint32_t FX_OVERLAY_STRETCH_X_INTEGER = 0x01000000;
constexpr uint32_t FX_OVERLAY_STRETCH_Y = 0x02000000;
constexpr uint32_t FX_OVERLAY_STRETCH_Y_INTEGER = 0x04000000;

enum class SurfaceMemory : uint32_t { video, system };

enum class DisplayResult : uint32_t {
    ok,
    failed,
    surface_lost,  // the renderer lost its textures; restore, then lock again
    cannot_lock,   // this kind of surface cannot be locked
};

// Null when the video system or a renderer cannot start.
DisplayDevice* display_device_create();
void display_device_release(DisplayDevice* device);
// Binds the device to the window; exclusive takes the screen over (full screen). False when the
// window has no renderer.
bool display_device_set_cooperation(DisplayDevice* device, Window* window, bool exclusive);
// In exclusive cooperation: switches to a full-screen mode of this size and depth. The desktop
// mode comes back when the device is released.
bool display_device_set_mode(DisplayDevice* device, int width, int height, int bits);
// The device's scaling abilities (FX_* bits).
uint32_t display_device_fx_caps(const DisplayDevice* device);

// The primary surface (the screen, in the cooperation window's pixel format).
DisplaySurface* display_device_create_primary(DisplayDevice* device);
// An overlay of a FOURCC format, initially hidden.
DisplaySurface* display_device_create_overlay(DisplayDevice* device, int width, int height, uint32_t fourcc);
// An off-screen surface of a FOURCC format, or of the screen's format when fourcc is 0.
DisplaySurface* display_device_create_offscreen(DisplayDevice* device, int width, int height, uint32_t fourcc,
                                                SurfaceMemory memory);
DisplayClipper* display_device_create_clipper(DisplayDevice* device);

// Null is ignored. A shown overlay disappears.
void display_surface_release(DisplaySurface* surface);
PixelFormat display_surface_pixel_format(const DisplaySurface* surface);
// The memory of the whole surface and its row pitch. A YV12 surface holds its luma plane, then the
// V plane (pitch / 2 a row), then the U plane right after height / 2 rows of V.
DisplayResult display_surface_lock(DisplaySurface* surface, void** pixels, int* pitch);
// The primary shows the window's part of the screen; other surfaces take the new content.
void display_surface_unlock(DisplaySurface* surface);
// Makes a lost surface usable again (its content is kept).
bool display_surface_restore(DisplaySurface* surface);
void display_surface_set_clipper(DisplaySurface* surface, DisplayClipper* clipper);
// Stretches a rectangle of an off-screen surface onto the primary (destination in screen
// coordinates; null rectangles mean whole surfaces). Clipped to the window.
bool display_surface_blit(DisplaySurface* destination, const Rect* destination_rect, DisplaySurface* source,
                          const Rect* source_rect);
// Fills a rectangle of the primary (screen coordinates) with a colour in its pixel format.
bool display_surface_fill(DisplaySurface* destination, const Rect* destination_rect, uint32_t colour);
// Places an overlay over a screen rectangle of the primary's window and shows or hides it; the
// change is on screen at once. Null rectangles: the whole overlay, and for the destination the
// same size at the screen origin.
bool display_surface_update_overlay(DisplaySurface* overlay, const Rect* source_rect, DisplaySurface* primary,
                                    const Rect* destination_rect, bool show);

// Clippers limit primary-surface drawing to a window's client area.
void display_clipper_set_window(DisplayClipper* clipper, Window* window);
void display_clipper_release(DisplayClipper* clipper);

// ---- Device-independent bitmap ----------------------------------------------------------------
// 40-byte header of a bitmap description; the three colour masks follow it for BITMAP_BITFIELDS.
struct BitmapHeader {
    uint32_t size;
    int32_t width;
    int32_t height;  // negative: rows top-down
    uint16_t planes;
    uint16_t bit_count;
    uint32_t compression;
    uint32_t image_size;
    int32_t x_pixels_per_metre;
    int32_t y_pixels_per_metre;
    uint32_t colours_used;
    uint32_t colours_important;
};
static_assert(sizeof(BitmapHeader) == 40);
constexpr uint32_t BITMAP_RGB = 0;
constexpr uint32_t BITMAP_BITFIELDS = 3;

// The colour layout the screen uses for bitmaps at its depth, as a bitmap description would report
// it: for a 16-bit screen BITMAP_BITFIELDS with red 0xF800 (5-6-5) or BITMAP_RGB (5-5-5).
void screen_bitmap_layout(uint32_t* compression, uint32_t* red_mask);

// A bitmap of 16, 24 or 32 bits per pixel that the window can show (masks: 5-6-5 or 5-5-5 for 16
// bits; 24 and 32 bits are blue, green, red from the first byte). Rows are pitch
// ((width * bytes + 3) & ~3) apart. Null on failure.
Bitmap* bitmap_create(Window* window, const BitmapHeader* header, const uint32_t* masks, void** pixels);
void bitmap_destroy(Bitmap* bitmap);
// Stretches a rectangle of the bitmap into the window's client area (nearest pixel).
bool bitmap_stretch_to_window(Bitmap* bitmap, Window* window, int dest_x, int dest_y, int dest_width,
                              int dest_height, int source_x, int source_y, int source_width,
                              int source_height);

}  // namespace kivo::platform
