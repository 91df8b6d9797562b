#pragma once
// The process-wide display state shared by every display buffer: the connection to the direct
// display device (the device object and the primary surface, shared by a count), the device's
// scaling capability words, the overlay key colour, the screen metrics, a requested display mode
// and a display change made through the window manager.
//
// Used from the window thread only; the state is unguarded.
#include <cstdint>

#include "platform/display_surface.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace kivo {

struct DisplayConnection {
    bool load_tried;
    bool unavailable;  // the display system could not start: never tried again
    platform::DisplayDevice* object;
    platform::DisplaySurface* primary;
    int shares;
};

struct ScreenMetrics {
    int width, height;
    int bits;   // bits per pixel
    int bytes;  // bytes per pixel
};

struct RequestedMode {
    int width, height;
    int depth_code;  // 8, 16, 24, 32: that depth; 1: 16, 32, 24; 2: 32, 24, 16; 3: 32, 24
};

struct WindowManagerModeChange {
    bool in_effect;
    int shares;
    platform::Window* window;  // the window put full screen by the change
};

extern DisplayConnection dd_connection;
extern uint32_t overlay_scale_caps;
extern uint32_t blit_scale_caps;
extern uint32_t overlay_key_colour;
extern ScreenMetrics screen_metrics;
extern RequestedMode requested_mode;
extern WindowManagerModeChange gdi_mode;

// Stores the mode the next open with BUFFER_FULLSCREEN applies.
void buffer_request_mode(int width, int height, int depth_code);

// The depths a depth code tries, in order; returns how many (0 for code 0).
int depth_code_depths(int depth_code, int depths[3]);

// How a depth walk sets modes and reads the result, so that the walks can run against any
// display (tests give their own).
struct ModeSetter {
    void* context;
    bool (*set_mode)(void* context, int width, int height, int bits);  // bits 0: any depth
    int (*current_bits)(void* context);
    void (*undo)(void* context);
};
// Exclusive walk: after a success stop when the screen has the depth asked or the code has no
// further depth; after a failure try the next one. The display keeps the mode the walk ended in.
void walk_exclusive_depths(const ModeSetter& setter, const RequestedMode& mode);
// Window-manager walk: a success with another depth than asked is undone; when no depth matched,
// one last attempt with the size alone. Returns whether a change is in effect.
bool walk_window_manager_depths(const ModeSetter& setter, const RequestedMode& mode);

// ORs the capability words of a device's effect bits into *overlay and *blit.
void scale_caps_from_fx(uint32_t fx_caps, uint32_t* overlay, uint32_t* blit);
// 253 on an 8-bit display, otherwise the lowest red bit plus the lowest blue bit of the format.
uint32_t key_colour_of(const platform::PixelFormat& format);

// Re-reads the screen's size and depth from the system.
void refresh_screen_metrics();

// Opens, or takes one more share of, the connection; exclusive applies a requested mode full
// screen. False leaves no connection and no share.
bool dd_connect(platform::Window* window, bool exclusive);
void dd_disconnect();

// Applies a requested mode through the window manager (with BUFFER_FULLSCREEN) and takes a share
// of the change; false (and nothing done) while a direct connection is open.
bool gdi_mode_change(platform::Window* window, bool exclusive);
void gdi_mode_release();

// 1 when the cursor is drawn into screen memory by software, so that direct writes to the screen
// must hide it. The answer is kept until the cursor, the primary's address or the depth changes.
int software_cursor_test(platform::DisplaySurface* primary, platform::PointerShape cursor);

}  // namespace kivo
