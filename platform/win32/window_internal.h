#pragma once
// Inside the Windows back end only: the window record shared by the window, the screen and the
// display surfaces.
#include "platform/win32/system_headers.h"

#include "platform/window.h"

namespace kivo::platform {

struct Window {
    HWND hwnd;
    PointerShape cursor;
    bool full_screen;
    bool minimized;
    // The style and place to come back to from full screen.
    LONG windowed_style, windowed_ex_style;
    RECT windowed_rect;
    // Desktop full screen (window_set_full_screen), and the style and place it came from.
    bool desktop_full_screen;
    LONG desktop_saved_style, desktop_saved_ex_style;
    RECT desktop_saved_rect;
    void* user_data;
};

// The window of a handle made by window_create, or null.
Window* window_of_handle(HWND hwnd);

// The header of a top-down 32-bit DIB section of this size.
BITMAPINFO top_down_rgb32(int width, int height);

// The red mask of the screen's layout where it is 16 bits with bitfields (false otherwise): what a
// bitmap compatible with the screen reports, and so what the screen's blits expect.
bool screen_16bit_red_mask(DWORD* red_mask);

// The system cursor of a shape (null for none).
HCURSOR cursor_handle(PointerShape shape);

}  // namespace kivo::platform
