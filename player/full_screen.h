#pragma once
// The picture's place in a window whose size is not the one the movie's placement gave it: desktop
// full screen (f, F11, a double click, --fullscreen) and a window the user resized show the picture
// as large as it fits with its shape kept, on black. At the size the placement gave it the window
// shows the picture exactly as placed; in a display mode (/D) the picture stays where the placement
// puts it on the screen.
#include <cstdint>

#include "platform/window.h"

namespace kivo {

// The full-screen keys, the double click and a new client size. True when the message was taken
// whole (a new size is also left to the window procedure).
bool full_screen_message(const platform::WindowEvent& event);

// Desktop full screen on or off; nothing while a display mode holds the screen.
void set_full_screen(bool on);

// Called by place_window before it moves and sizes the window: remembers the client size the
// placement asks for. True while full screen: the window then stays as it is and takes the
// placement when it leaves full screen.
bool note_window_placement(int32_t x, int32_t y, int32_t width, int32_t height, int32_t client_width,
                           int32_t client_height);

// After the player placed the picture of a movie or of the end picture (scale and offset set):
// remembers that placement and lays the picture out in the window as it is now.
void picture_placed();

// Lays the picture out in the client area as it is now and has the window painted again.
void fit_picture_to_window();

// The window's outer top-left corner as it is when not full screen.
platform::Point windowed_position();

// /D asked for a display mode that the display buffer could not set.
bool display_mode_refused();

}  // namespace kivo
