/*
 * Answers questions about the desktop's size, depth and colour layout, switches a window in and
 * out of full screen, and sets the pointer. screen_change_mode keeps the window's styles and
 * rectangle in the Window record and screen_restore_mode puts them back from there, with
 * full_screen telling whether there is anything to restore. The start count and the last pointer
 * shape are the state kept here; sizes and depths are asked of the system afresh.
 */
#include "platform/screen.h"

#include "platform/win32/system_headers.h"

#include <atomic>

#include "platform/win32/window_internal.h"

namespace kivo::platform {
namespace {

std::atomic<int> video_users{0};
PointerShape current_shape = PointerShape::arrow;

int desktop_bits() {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return 0;
    const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
    ReleaseDC(nullptr, screen);
    return bits == 24 ? 24 : bits;
}

}  // namespace

// The window manager and GDI are always there; the count only pairs starts with stops.
bool video_start() {
    video_users.fetch_add(1);
    return true;
}

void video_stop() {
    if (video_users.load() > 0) video_users.fetch_sub(1);
}

const char* video_error() { return ""; }

const char* video_driver_name() { return video_users.load() > 0 ? "windows" : ""; }

int screen_width() { return GetSystemMetrics(SM_CXSCREEN); }
int screen_height() { return GetSystemMetrics(SM_CYSCREEN); }

int screen_bits() { return desktop_bits(); }

bool screen_16bit_red_mask(DWORD* red_mask) {
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return false;
    // A bitmap compatible with the screen takes the screen's layout, and reports it as its masks.
    HBITMAP probe = CreateCompatibleBitmap(screen, 1, 1);
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header.biSize = sizeof info.header;
    bool found = false;
    if (probe != nullptr &&
        GetDIBits(screen, probe, 0, 1, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != 0 &&
        info.header.biBitCount == 16 && info.header.biCompression == BI_BITFIELDS) {
        // The first call fills the header; only the second, with bitfields known, fills the masks.
        GetDIBits(screen, probe, 0, 1, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
        *red_mask = info.masks[0];
        found = true;
    }
    if (probe != nullptr) DeleteObject(probe);
    ReleaseDC(nullptr, screen);
    return found;
}

// The red mask tells the two 16-bit layouts apart: 5-6-5 has red at 0xF800, 5-5-5 at 0x7C00. The
// depth test comes first and spares other depths the probe bitmap.
bool screen_is_565() {
    DWORD red_mask = 0;
    return desktop_bits() == 16 && screen_16bit_red_mask(&red_mask) && red_mask == 0xF800;
}

int screen_display_modes(DisplayMode* modes, int capacity) {
    int n = 0;
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    for (DWORD i = 0; n < capacity && EnumDisplaySettingsA(nullptr, i, &mode); i++) {
        const DisplayMode m{static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight),
                            static_cast<int>(mode.dmBitsPerPel)};
        // The system lists a size and depth once per refresh rate: 1920 x 1080 x 32 at 60 and 75
        // Hz becomes one entry.
        bool seen = false;
        for (int j = 0; j < n && !seen; j++)
            seen = modes[j].width == m.width && modes[j].height == m.height && modes[j].bits == m.bits;
        if (!seen) modes[n++] = m;
    }
    return n;
}

bool screen_change_mode(Window* window, int width, int height, int bits) {
    if (window == nullptr || width <= 0 || height <= 0) return false;
    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT;
    if (bits != 0) {
        mode.dmBitsPerPel = static_cast<DWORD>(bits);
        mode.dmFields |= DM_BITSPERPEL;
    }
    // The display changes first: if the system refuses the mode, the window and its saved state
    // stay untouched.
    if (ChangeDisplaySettingsA(&mode, CDS_FULLSCREEN) != DISP_CHANGE_SUCCESSFUL) return false;
    // Saved only on the way in from windowed: a second change of mode would otherwise store the
    // popup style and full-screen rectangle as the ones to return to.
    if (!window->full_screen) {
        window->windowed_style = GetWindowLongA(window->hwnd, GWL_STYLE);
        window->windowed_ex_style = GetWindowLongA(window->hwnd, GWL_EXSTYLE);
        GetWindowRect(window->hwnd, &window->windowed_rect);
    }
    window->full_screen = true;
    SetWindowLongA(window->hwnd, GWL_STYLE, static_cast<LONG>(WS_POPUP | WS_VISIBLE));
    SetWindowPos(window->hwnd, HWND_TOPMOST, 0, 0, width, height, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    return true;
}

void screen_restore_mode(Window* window) {
    // The desktop mode comes back even when there is no window to restore, and before the window
    // is placed, so its old rectangle lands on a desktop of the old size.
    ChangeDisplaySettingsA(nullptr, 0);
    if (window == nullptr || !window->full_screen) return;
    window->full_screen = false;
    SetWindowLongA(window->hwnd, GWL_STYLE, window->windowed_style);
    SetWindowLongA(window->hwnd, GWL_EXSTYLE, window->windowed_ex_style);
    const RECT& r = window->windowed_rect;
    // The topmost state follows SetWindowPos and not SetWindowLongA, so the saved bit picks the
    // insert position.
    SetWindowPos(window->hwnd, (window->windowed_ex_style & WS_EX_TOPMOST) ? HWND_TOPMOST : HWND_NOTOPMOST,
                 r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED);
}

// These are shared system cursors, so no caller has to destroy them; none maps to null, with which
// SetCursor removes the pointer.
HCURSOR cursor_handle(PointerShape shape) {
    switch (shape) {
        case PointerShape::wait:
            return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
        case PointerShape::crosshair:
            return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_CROSS));
        case PointerShape::hand:
            return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_HAND));
        case PointerShape::none:
            return nullptr;
        case PointerShape::arrow:
            break;
    }
    return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
}

bool mouse_present() { return GetSystemMetrics(SM_MOUSEPRESENT) != 0; }

// The system keeps a counter: a show adds 1, a hide takes 1, and the pointer is visible while the
// count returned is 0 or more.
int cursor_show(bool show) { return ShowCursor(show ? TRUE : FALSE); }

Point cursor_position() {
    POINT p{};
    GetCursorPos(&p);
    return Point{p.x, p.y};
}

int cursor_width() { return GetSystemMetrics(SM_CXCURSOR); }
int cursor_height() { return GetSystemMetrics(SM_CYCURSOR); }

PointerShape cursor_set(PointerShape shape) {
    const PointerShape previous = current_shape;
    current_shape = shape;
    SetCursor(cursor_handle(shape));
    return previous;
}

}  // namespace kivo::platform
