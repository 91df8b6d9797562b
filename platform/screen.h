#pragma once
// The video system as a whole: starting it, the screen's size and depth, full-screen display modes
// and the mouse cursor. Windows and display surfaces build on it (window.h, display_surface.h).
#include <cstdint>

namespace kivo::platform {

struct Window;

// Starts the video system (counted: every successful start needs one video_stop). False when it
// cannot start; video_error() then says why.
bool video_start();
void video_stop();
const char* video_error();
// The running video driver ("x11", "dummy", ...), or "" while stopped.
const char* video_driver_name();

// The screen (first display) as it is now; 0 while the video system is stopped.
int screen_width();
int screen_height();
// Bits per pixel of the screen as stored in memory: 8, 16, 24 or 32 (a 24-bit colour depth kept
// in 32-bit words counts as 32).
int screen_bits();

// The layout of a 16-bit screen: true for 5-6-5, false for 5-5-5 (also for other depths).
bool screen_is_565();

struct DisplayMode {
    int width, height, bits;
};
// The full-screen modes the system offers, at most `capacity` of them; the result is the number
// written.
int screen_display_modes(DisplayMode* modes, int capacity);

// Puts the window full screen in a mode of exactly this size and depth; false when the system has
// no such mode or refuses it. Bits 0 accepts any depth of that size.
bool screen_change_mode(Window* window, int width, int height, int bits);
// Leaves full-screen mode: the desktop mode comes back.
void screen_restore_mode(Window* window);

// The mouse cursor.
enum class PointerShape : uint32_t { arrow, wait, crosshair, hand, none };

// A pointer device exists (the headless drivers have none).
bool mouse_present();
// Shows (true) or hides (false) by the display count; the cursor is visible while the count is
// not negative. Returns the new count.
int cursor_show(bool show);
struct Point {
    int x, y;
};
// Position of the pointer on the screen.
Point cursor_position();
// Size of the cursor image.
int cursor_width();
int cursor_height();
// Sets the shape shown over every window; returns the previous one.
PointerShape cursor_set(PointerShape shape);

}  // namespace kivo::platform
