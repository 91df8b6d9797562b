// The player's window: the window class "KivoWin", its window procedure and the message loop,
// which turns the system's messages into the platform's window messages.
#include "platform/window.h"

#include "platform/win32/system_headers.h"
#include <windowsx.h>

#include <new>

#include "platform/input_injection.h"
#include "platform/win32/window_internal.h"
#include "platform/window_event_ring.h"
#include "platform/window_paint.h"

namespace kivo::platform {
namespace {

constexpr const char* WINDOW_CLASS = "KivoWin";
// The window property under this name holds the Window pointer, which is how the procedure gets
// from a system handle to its record.
constexpr const char* WINDOW_PROPERTY = "KivoWindow";

// The messages the window procedure made, for window_peek_event to hand out in order.
constexpr int QUEUE_SIZE = 256;
// One ring serves all windows, and each event names its own. A waiting event therefore holds a
// pointer to a Window, which window_destroy must clear out before it frees the record.
WindowEventRing<QUEUE_SIZE> queue;

WindowEvent message_for(Window* window, WindowMessage message) {
    WindowEvent e{};
    e.message = message;
    e.window = window;
    return e;
}

uint32_t current_modifiers() {
    uint32_t m = 0;
    // A negative value means that the high bit is set and the key is down. GetKeyState gives the
    // state as of the message being handled, not of this instant, so a late message still gets the
    // modifiers that belong to it.
    if (GetKeyState(VK_SHIFT) < 0) m |= MOD_SHIFT;
    if (GetKeyState(VK_CONTROL) < 0) m |= MOD_CONTROL;
    if (GetKeyState(VK_MENU) < 0) m |= MOD_ALT;
    return m;
}

uint32_t buttons_of(WPARAM keys) {
    uint32_t b = 0;
    if (keys & MK_LBUTTON) b |= BUTTONS_LEFT;
    if (keys & MK_MBUTTON) b |= BUTTONS_MIDDLE;
    if (keys & MK_RBUTTON) b |= BUTTONS_RIGHT;
    return b;
}

void mouse_message(Window* window, WindowMessage message, int button, WPARAM wparam, LPARAM lparam,
                   int clicks) {
    WindowEvent e = message_for(window, message);
    e.button = button;
    // Moves and releases report 0 clicks, whatever the table row says.
    e.clicks = message == WindowMessage::button_down ? clicks : 0;
    // Read as signed values, because a position left of or above the client area is negative.
    e.x = GET_X_LPARAM(lparam);
    e.y = GET_Y_LPARAM(lparam);
    e.buttons = buttons_of(wparam);
    e.modifiers = current_modifiers();
    queue.push(e);
}

// The system's mouse messages that carry the place in the client area: what each becomes, its button and
// the clicks a press counts.
constexpr struct {
    UINT system;
    WindowMessage message;
    int button;
    int clicks;
} kMouseMessages[] = {
    {WM_MOUSEMOVE, WindowMessage::mouse_move, 0, 0},
    {WM_LBUTTONDOWN, WindowMessage::button_down, BUTTON_LEFT, 1},
    // The class asks for them: the second press of a double click.
    {WM_LBUTTONDBLCLK, WindowMessage::button_down, BUTTON_LEFT, 2},
    {WM_MBUTTONDOWN, WindowMessage::button_down, BUTTON_MIDDLE, 1},
    {WM_RBUTTONDOWN, WindowMessage::button_down, BUTTON_RIGHT, 1},
    {WM_LBUTTONUP, WindowMessage::button_up, BUTTON_LEFT, 0},
    {WM_MBUTTONUP, WindowMessage::button_up, BUTTON_MIDDLE, 0},
    {WM_RBUTTONUP, WindowMessage::button_up, BUTTON_RIGHT, 0},
};

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Window* window = window_of_handle(hwnd);
    // The property is attached only after CreateWindowExA has returned and is removed before
    // DestroyWindow, so messages sent during creation and destruction take the default path and
    // make no events.
    if (window == nullptr) return DefWindowProcA(hwnd, message, wparam, lparam);
    for (const auto& m : kMouseMessages) {
        if (m.system == message) {
            mouse_message(window, m.message, m.button, wparam, lparam, m.clicks);
            return 0;
        }
    }
    switch (message) {
        case WM_KEYDOWN:
        // The SYS pair arrives for keys pressed with Alt held and for F10; they become ordinary
        // key events, with Alt shown in the modifiers.
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
            // Alt+F4 and the system menu keep their usual meaning.
            if ((message == WM_SYSKEYDOWN || message == WM_SYSKEYUP) && wparam == VK_F4) break;
            WindowEvent e = message_for(window, down ? WindowMessage::key_down : WindowMessage::key_up);
            e.key = static_cast<uint32_t>(wparam);  // the system's virtual-key codes are the platform's
            e.modifiers = current_modifiers();
            // Bit 30 tells that the key was already down before this message, as it is for the
            // repeats of a held key. It is also set on releases, hence the test of down.
            e.repeat = down && (lparam & (1 << 30)) != 0;
            queue.push(e);
            return 0;
        }
        // Made by TranslateMessage from a key press, so one typed letter gives a key_down event
        // and a character event.
        case WM_CHAR: {
            WindowEvent e = message_for(window, WindowMessage::character);
            e.character = static_cast<uint32_t>(wparam);
            e.modifiers = current_modifiers();
            queue.push(e);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            WindowEvent e = message_for(window, WindowMessage::mouse_wheel);
            const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
            // Rounds away from zero, so that a finely stepped wheel still counts: with a
            // WHEEL_DELTA of 120, 30 gives (30 + 119) / 120 = 1, -30 gives -1 and 240 gives 2. A
            // plain division would turn 30 into 0.
            e.wheel = delta > 0 ? (delta + WHEEL_DELTA - 1) / WHEEL_DELTA
                                : -((-delta + WHEEL_DELTA - 1) / WHEEL_DELTA);
            POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};  // screen coordinates here
            ScreenToClient(hwnd, &p);
            e.x = p.x;
            e.y = p.y;
            e.modifiers = current_modifiers();
            queue.push(e);
            return 0;
        }
        case WM_SETFOCUS:
            queue.push(message_for(window, WindowMessage::focus_gained));
            return 0;
        case WM_KILLFOCUS:
            queue.push(message_for(window, WindowMessage::focus_lost));
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // This pair draws nothing but marks the window as painted. Without it the system would
            // go on sending WM_PAINT and the loop would never run dry. The owner draws later, when
            // it takes the paint event.
            BeginPaint(hwnd, &paint);
            EndPaint(hwnd, &paint);
            queue.push(message_for(window, WindowMessage::paint));
            return 0;
        }
        case WM_ERASEBKGND:
            // The owner paints the whole client area on the paint message; erasing first would flicker.
            return 1;
        case WM_SIZE: {
            // A minimized window reports a client area of no size, so it gets no size event; the
            // owner keeps the last real one.
            if (wparam == SIZE_MINIMIZED) {
                window->minimized = true;
                queue.push(message_for(window, WindowMessage::minimized));
                return 0;
            }
            // SIZE_MINIMIZED set the flag, so the first other size message ends that state. The
            // restored event goes in ahead of the size event.
            if (window->minimized) {
                window->minimized = false;
                queue.push(message_for(window, WindowMessage::restored));
            }
            WindowEvent e = message_for(window, WindowMessage::size);
            e.width = LOWORD(lparam);
            e.height = HIWORD(lparam);
            queue.push(e);
            return 0;
        }
        case WM_MOVE: {
            WindowEvent e = message_for(window, WindowMessage::move);
            // These are the client area's corner, not the frame's, so they differ from what
            // window_move was given when the window has a border.
            e.x = GET_X_LPARAM(lparam);
            e.y = GET_Y_LPARAM(lparam);
            queue.push(e);
            return 0;
        }
        case WM_SHOWWINDOW:
            queue.push(message_for(window, wparam ? WindowMessage::shown : WindowMessage::hidden));
            break;
        case WM_SETCURSOR:
            // Only the client area takes the window's own shape; over the frame the default
            // procedure shows its sizing arrows.
            if (LOWORD(lparam) == HTCLIENT) {
                SetCursor(cursor_handle(window->cursor));
                return TRUE;
            }
            break;
        case WM_CLOSE:
            // The owner decides; the window stays until window_destroy.
            queue.push(message_for(window, WindowMessage::close));
            return 0;
        default:
            break;
    }
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

bool class_registered = false;

bool register_window_class() {
    if (class_registered) return true;
    WNDCLASSA c{};
    // The redraw styles invalidate the whole client area when the size changes, and CS_DBLCLKS is
    // what makes the system send double-click messages at all.
    c.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    c.lpfnWndProc = window_procedure;
    c.hInstance = GetModuleHandleA(nullptr);
    c.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    c.hCursor = nullptr;  // set on WM_SETCURSOR from the window's own shape
    c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    c.lpszClassName = WINDOW_CLASS;
    // A class that is already registered counts as success. After a failure the flag stays false,
    // so the next window_create tries again.
    class_registered = RegisterClassA(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return class_registered;
}

void styles_for(const WindowOptions& options, DWORD* style, DWORD* ex_style) {
    *ex_style = 0;
    // A child takes none of the other style options. It is created visible, which is why
    // window_create does not show it separately.
    if (options.parent != 0) {
        *style = WS_CHILD | WS_VISIBLE;
        return;
    }
    if (options.style & WINDOW_BORDERLESS) {
        *style = WS_POPUP;
    } else {
        *style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        // Resizing counts only for a framed window; with WINDOW_BORDERLESS this option has no
        // effect.
        if (options.style & WINDOW_RESIZABLE) *style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    }
    if (options.style & WINDOW_TOPMOST) *ex_style |= WS_EX_TOPMOST;
    if (options.style & WINDOW_NO_TASKBAR) *ex_style |= WS_EX_TOOLWINDOW;
}

}  // namespace

Window* window_of_handle(HWND hwnd) {
    return hwnd != nullptr ? static_cast<Window*>(GetPropA(hwnd, WINDOW_PROPERTY)) : nullptr;
}

// ---- Creation -------------------------------------------------------------------------------------

Window* window_create(const WindowOptions& options) {
    // Each successful start is paired with one video_stop: on every failing path below, or in
    // window_destroy for a window that was created.
    if (!video_start()) return nullptr;
    if (!register_window_class()) {
        video_stop();
        return nullptr;
    }
    auto* window = new (std::nothrow) Window{};
    if (window == nullptr) {
        video_stop();
        return nullptr;
    }
    window->cursor = options.cursor;
    DWORD style = 0, ex_style = 0;
    styles_for(options, &style, &ex_style);
    HWND parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(options.parent));
    int x = 0, y = 0;
    // Sizes of zero or less become 1, so the system is never asked for an empty client area.
    int width = options.client_width > 0 ? options.client_width : 1;
    int height = options.client_height > 0 ? options.client_height : 1;
    if (parent != nullptr) {
        // A child fills the parent's area from its top-left corner (the screen-saver preview).
        RECT area{};
        if (GetClientRect(parent, &area) && area.right > 0 && area.bottom > 0) {
            width = area.right;
            height = area.bottom;
        }
    } else {
        // The options give the client size while CreateWindowExA wants the outer one. With a frame
        // 8 wide on each side, a width of 640 becomes -8 to 648, thus 656.
        RECT outer{0, 0, width, height};
        AdjustWindowRectEx(&outer, style, FALSE, ex_style);
        width = outer.right - outer.left;
        height = outer.bottom - outer.top;
        // Centred by the outer size on the primary screen: 656 on a screen of 1920 gives x = (1920
        // - 656) / 2 = 632.
        x = options.x == WINDOW_CENTRED ? (GetSystemMetrics(SM_CXSCREEN) - width) / 2 : options.x;
        y = options.y == WINDOW_CENTRED ? (GetSystemMetrics(SM_CYSCREEN) - height) / 2 : options.y;
    }
    window->hwnd =
        CreateWindowExA(ex_style, WINDOW_CLASS, options.title != nullptr ? options.title : "", style, x, y,
                        width, height, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window->hwnd == nullptr) {
        delete window;
        video_stop();
        return nullptr;
    }
    // From here on the procedure knows the window and makes events. It has to come before
    // ShowWindow, or the first shown, focus and size messages would be lost.
    SetPropA(window->hwnd, WINDOW_PROPERTY, window);
    if (parent == nullptr && (options.style & WINDOW_VISIBLE)) ShowWindow(window->hwnd, SW_SHOW);
    return window;
}

void window_destroy(Window* window) {
    if (window == nullptr) return;
    // The display mode and the desktop's full screen are undone while the handle and the record
    // still exist, as both need them.
    if (window->full_screen) screen_restore_mode(window);
    if (window->desktop_full_screen) window_set_full_screen(window, false);
    // Removed first, so that the messages DestroyWindow sends find no record and add no events.
    RemovePropA(window->hwnd, WINDOW_PROPERTY);
    DestroyWindow(window->hwnd);
    // Events from before still point to this window. They must go before the delete, or the owner
    // would be handed a freed pointer.
    queue.drop_messages_of(window);
    delete window;
    video_stop();
}

// ---- State and geometry ---------------------------------------------------------------------------

void window_set_title(Window* window, const char* title) {
    if (window != nullptr) SetWindowTextA(window->hwnd, title != nullptr ? title : "");
}

void window_show(Window* window, bool visible) {
    if (window == nullptr) return;
    ShowWindow(window->hwnd, visible ? SW_SHOW : SW_HIDE);
    // Has a pending WM_PAINT handled at once, so the paint event is in the ring when this returns.
    if (visible) UpdateWindow(window->hwnd);
}

void window_minimize(Window* window) {
    if (window != nullptr) ShowWindow(window->hwnd, SW_MINIMIZE);
}

void window_restore(Window* window) {
    if (window != nullptr) ShowWindow(window->hwnd, SW_RESTORE);
}

void window_raise(Window* window) {
    if (window == nullptr) return;
    SetForegroundWindow(window->hwnd);
    BringWindowToTop(window->hwnd);
}

bool window_is_visible(const Window* window) { return window != nullptr && IsWindowVisible(window->hwnd); }

bool window_is_minimized(const Window* window) { return window != nullptr && IsIconic(window->hwnd); }

// GetFocus knows only the windows of the calling thread, so this answers false when asked from
// another one.
bool window_has_focus(const Window* window) { return window != nullptr && GetFocus() == window->hwnd; }

Rect window_outer_rect(const Window* window) {
    RECT r{};
    if (window == nullptr || !GetWindowRect(window->hwnd, &r)) return Rect{0, 0, 0, 0};
    return Rect{r.left, r.top, r.right, r.bottom};
}

Rect window_client_rect(const Window* window) {
    RECT r{};
    if (window == nullptr || !GetClientRect(window->hwnd, &r)) return Rect{0, 0, 0, 0};
    return Rect{0, 0, r.right, r.bottom};
}

Point window_client_to_screen(const Window* window, Point client_point) {
    if (window == nullptr) return client_point;
    POINT p{client_point.x, client_point.y};
    ClientToScreen(window->hwnd, &p);
    return Point{p.x, p.y};
}

void window_move(Window* window, int x, int y) {
    if (window != nullptr)
        SetWindowPos(window->hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void window_set_client_size(Window* window, int width, int height) {
    if (window == nullptr || width <= 0 || height <= 0) return;
    RECT outer{0, 0, width, height};
    // The styles are read from the window as it is now, since full screen may have changed them
    // since creation.
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongA(window->hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(window->hwnd, GWL_EXSTYLE)));
    SetWindowPos(window->hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool window_set_full_screen(Window* window, bool on) {
    // A window in a display mode of its own is refused, so the two kinds of full screen do not
    // overlap.
    if (window == nullptr || window->full_screen) return false;
    if (GetWindowLongA(window->hwnd, GWL_STYLE) & WS_CHILD) return false;  // embedded in a parent
    // Asking for the present state succeeds without touching anything. Above all, a second request
    // to turn it on must not save the full-screen styles over the original ones.
    if (on == window->desktop_full_screen) return true;
    HWND h = window->hwnd;
    if (!on) {
        window->desktop_full_screen = false;
        SetWindowLongA(h, GWL_STYLE, window->desktop_saved_style);
        SetWindowLongA(h, GWL_EXSTYLE, window->desktop_saved_ex_style);
        const RECT& r = window->desktop_saved_rect;
        // Topmost order cannot be restored by writing the style bits alone; it takes this position
        // argument. SWP_FRAMECHANGED makes the system apply the restored frame.
        SetWindowPos(h, (window->desktop_saved_ex_style & WS_EX_TOPMOST) ? HWND_TOPMOST : HWND_NOTOPMOST,
                     r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_FRAMECHANGED | SWP_SHOWWINDOW);
        return true;
    }
    MONITORINFO monitor{};
    // GetMonitorInfoA fails unless the size is filled in.
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &monitor)) return false;
    window->desktop_saved_style = GetWindowLongA(h, GWL_STYLE);
    window->desktop_saved_ex_style = GetWindowLongA(h, GWL_EXSTYLE);
    // Everything that can fail comes before the first change, so a false result leaves the window
    // as it was.
    if (!GetWindowRect(h, &window->desktop_saved_rect)) return false;
    // The desktop's own mode: a frameless popup over the whole monitor.
    const LONG frame = WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    // Only the frame bits are dropped; others, such as visibility, are kept from the saved style.
    SetWindowLongA(h, GWL_STYLE, (window->desktop_saved_style & ~frame) | static_cast<LONG>(WS_POPUP));
    const RECT& m = monitor.rcMonitor;
    SetWindowPos(h, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                 SWP_FRAMECHANGED | SWP_SHOWWINDOW);
    window->desktop_full_screen = true;
    return true;
}

bool window_is_full_screen(const Window* window) { return window != nullptr && window->desktop_full_screen; }

bool window_in_display_mode(const Window* window) { return window != nullptr && window->full_screen; }

PointerShape window_cursor(const Window* window) {
    return window != nullptr ? window->cursor : PointerShape::arrow;
}

// Windows have no X11 id here; a parent handle is the system's window handle.
uint64_t window_x11_id(const Window* window) {
    (void)window;
    return 0;
}

void window_set_user_data(Window* window, void* data) {
    if (window != nullptr) window->user_data = data;
}

void* window_user_data(const Window* window) { return window != nullptr ? window->user_data : nullptr; }

// ---- Drawing --------------------------------------------------------------------------------------
// Everything is drawn straight into the window's device context: present only makes sure that the
// system has carried out what was drawn.

bool window_present(Window* window) {
    if (window == nullptr) return false;
    // GDI collects the calls of a thread and carries them out in batches; this empties the batch.
    GdiFlush();
    return true;
}

void window_invalidate(Window* window) {
    // Only marks the area. The paint event follows when the loop handles WM_PAINT, and several
    // calls before that merge into one.
    if (window != nullptr) InvalidateRect(window->hwnd, nullptr, FALSE);
}

BITMAPINFO top_down_rgb32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first in memory; a positive one would give the picture
    // upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Copies the client area from its top-left corner into out, which needs room for width * height
// pixels. The pixels pass through a bitmap whose memory the program can read directly.
bool window_read_pixels(Window* window, uint32_t* out, int width, int height) {
    if (window == nullptr || out == nullptr || width <= 0 || height <= 0) return false;
    HDC dc = GetDC(window->hwnd);
    if (dc == nullptr) return false;
    BITMAPINFO info = top_down_rgb32(width, height);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(dc);
    bool ok = bitmap != nullptr && memory != nullptr;
    if (ok) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, dc, 0, 0, SRCCOPY) != 0;
        // The copy may still be waiting in GDI's batch, and the bits are read without GDI's
        // knowledge, so it has to be finished first.
        GdiFlush();
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back before the clean-up.
        SelectObject(memory, old);
        if (ok) {
            const auto* in = static_cast<const uint32_t*>(bits);
            // Rows of 32-bit pixels have no padding, so the picture is one unbroken run. The top
            // byte is cleared because GDI gives it no meaning.
            for (size_t i = 0; i < static_cast<size_t>(width) * static_cast<size_t>(height); i++)
                out[i] = in[i] & 0x00FFFFFFu;
        }
    }
    if (memory != nullptr) DeleteDC(memory);
    if (bitmap != nullptr) DeleteObject(bitmap);
    ReleaseDC(window->hwnd, dc);
    return ok;
}

bool window_fill(Window* window, uint32_t colour, const Rect* excluded) {
    if (window == nullptr) return false;
    HDC dc = GetDC(window->hwnd);
    if (dc == nullptr) return false;
    // Keeps the fill out of this rectangle, so what is shown there does not flicker. The clipping
    // goes away with ReleaseDC, as the class has no device context of its own.
    if (excluded != nullptr)
        ExcludeClipRect(dc, excluded->left, excluded->top, excluded->right, excluded->bottom);
    RECT all{};
    GetClientRect(window->hwnd, &all);
    // The colour has red in the high byte while GDI has it in the low one: 0x112233 is taken apart
    // into 0x11, 0x22 and 0x33 for RGB to reorder.
    HBRUSH brush = CreateSolidBrush(RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF));
    const bool ok = brush != nullptr && FillRect(dc, &all, brush) != 0;
    if (brush != nullptr) DeleteObject(brush);
    ReleaseDC(window->hwnd, dc);
    return ok;
}

// ---- The message loop -----------------------------------------------------------------------------

namespace {

// Dispatches what the system has waiting until the procedure has made a message of it (or nothing is
// left). A quit message ends the loop as a message of its own.
bool take_next(WindowEvent* event) {
    for (;;) {
        // Looked at first on each turn, because one system message may have made several events,
        // such as restored and size, or none.
        if (queue.pop(event)) return true;
        MSG msg;
        // Takes messages for all windows of the calling thread and no others, so events must be
        // fetched on the thread that created the windows.
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return false;
        if (msg.message == WM_QUIT) {
            *event = message_for(nullptr, WindowMessage::quit);
            return true;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

bool window_peek_event(WindowEvent* event) { return event != nullptr && take_next(event); }

bool window_wait_event(WindowEvent* event, int timeout_ms) {
    if (event == nullptr) return false;
    const DWORD start = GetTickCount();
    for (;;) {
        if (take_next(event)) return true;
        DWORD wait = INFINITE;
        if (timeout_ms >= 0) {
            // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
            // gives 32 ms.
            const DWORD spent = GetTickCount() - start;
            // With a timeout of 0 this returns on the first turn, after one look; a negative
            // timeout skips the test and waits without end.
            if (spent >= static_cast<DWORD>(timeout_ms)) return false;
            wait = static_cast<DWORD>(timeout_ms) - spent;
        }
        // Being woken does not mean there is an event, so the loop looks again and then waits only
        // for the rest: of 100 ms with 30 spent, 70. The messages must be drained before each
        // wait, since old ones already seen do not wake it.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    }
}

// The quit request belongs to the calling thread, so this has to be called on the one that runs
// the loop, where take_next turns it into a quit event without a window.
void window_post_quit() { PostQuitMessage(0); }

// ---- Input made by the program ----------------------------------------------------------------------
// Posted as the system's own messages, so that they take the road of real input through the
// procedure.

namespace {

// The character comes as it does for typing: the message loop's translation makes it from the key.
bool post_key(HWND hwnd, UINT key) {
    // The scan code sits in bits 16 to 23 and the repeat count, 1, in the low word. Bit 30 stays
    // clear, so the procedure does not take the press for a repeat.
    const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC)) << 16;
    const bool ok = PostMessageA(hwnd, WM_KEYDOWN, key, scan | 1) != 0;
    // Bits 30 and 31 say that the key was down and is now released. The release is posted even if
    // the press failed, but the result is true only when both went through.
    return PostMessageA(hwnd, WM_KEYUP, key, scan | static_cast<LPARAM>(0xC0000001u)) && ok;
}

// The keys inject_input posts, by their virtual-key codes; the characters of those that have one come
// from the translation.
constexpr struct {
    InjectedInput input;
    UINT key;
} kInjectedKeys[] = {
    {InjectedInput::key_escape, VK_ESCAPE},
    {InjectedInput::key_return, VK_RETURN},
    {InjectedInput::key_space, VK_SPACE},
    {InjectedInput::key_period, VK_OEM_PERIOD},
    {InjectedInput::key_a, 'A'},
    {InjectedInput::key_q, 'Q'},
    {InjectedInput::key_9, '9'},
    {InjectedInput::key_0, '0'},
    {InjectedInput::key_m, 'M'},
    {InjectedInput::key_i, 'I'},
    {InjectedInput::key_left, VK_LEFT},
    {InjectedInput::key_right, VK_RIGHT},
    {InjectedInput::key_up, VK_UP},
    {InjectedInput::key_down, VK_DOWN},
    {InjectedInput::key_home, VK_HOME},
    {InjectedInput::key_end, VK_END},
    {InjectedInput::key_page_up, VK_PRIOR},
    {InjectedInput::key_page_down, VK_NEXT},
};

// A press of the left button (an ordinary one or the second of a double click) and its release.
bool post_click(HWND hwnd, UINT press, LPARAM at) {
    return PostMessageA(hwnd, press, MK_LBUTTON, at) && PostMessageA(hwnd, WM_LBUTTONUP, 0, at);
}

}  // namespace

// Takes client coordinates. True means that the messages were posted, not yet handled; their
// events appear once the loop runs. Posting does not change the keyboard's state, so the modifiers
// are those really held down.
bool inject_input(Window* window, InjectedInput input, int x, int y) {
    if (window == nullptr) return false;
    HWND h = window->hwnd;
    const LPARAM at = MAKELPARAM(x, y);
    for (const auto& k : kInjectedKeys)
        if (k.input == input) return post_key(h, k.key);
    switch (input) {
        case InjectedInput::wheel_up:
        case InjectedInput::wheel_down: {
            POINT p{x, y};
            // The wheel message carries screen coordinates, unlike the other mouse messages, and
            // the procedure converts them back.
            ClientToScreen(h, &p);
            const short delta = input == InjectedInput::wheel_up ? WHEEL_DELTA : -WHEEL_DELTA;
            // The distance goes into the high word and is read back as signed, so -WHEEL_DELTA
            // arrives as a wheel value of -1.
            return PostMessageA(h, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(p.x, p.y)) != 0;
        }
        case InjectedInput::left_click:
            return post_click(h, WM_LBUTTONDOWN, at);
        case InjectedInput::double_click:
            // As the system sends a double click: the second press comes as its own message.
            return post_click(h, WM_LBUTTONDOWN, at) && post_click(h, WM_LBUTTONDBLCLK, at);
        case InjectedInput::mouse_move:
            return PostMessageA(h, WM_MOUSEMOVE, 0, at) != 0;
        case InjectedInput::focus_lost:
            // Only the message is made; the real focus does not move, and window_has_focus answers
            // as before.
            return PostMessageA(h, WM_KILLFOCUS, 0, 0) != 0;
        case InjectedInput::focus_gained:
            return PostMessageA(h, WM_SETFOCUS, 0, 0) != 0;
        default:  // the keys, posted above
            break;
    }
    return false;
}

bool inject_key(Window* window, const char* name) {
    if (window == nullptr || name == nullptr || *name == '\0') return false;
    // Letters and digits are their own virtual-key codes.
    if (name[1] == '\0') {
        const char c = name[0];
        // Virtual-key codes exist for the capital letters only, so "a" posts the same key as "A",
        // without Shift.
        if (c >= 'a' && c <= 'z') return post_key(window->hwnd, static_cast<UINT>(c - 'a' + 'A'));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return post_key(window->hwnd, static_cast<UINT>(c));
    }
    // "F" alone was handled above as a letter. The first digit must be 1 to 9, so "F0" and "F05"
    // name no key.
    if ((name[0] == 'F' || name[0] == 'f') && name[1] >= '1' && name[1] <= '9') {
        // "F5" gives 5 and "F12" gives 1 * 10 + 2 = 12; a third digit or another character gives
        // 0. Each character is read only after the one before it proved not to be the end of the
        // string.
        const int n = name[2] == '\0' ? name[1] - '0'
                                      : (name[2] >= '0' && name[2] <= '9' && name[3] == '\0'
                                             ? (name[1] - '0') * 10 + (name[2] - '0')
                                             : 0);
        // The codes from VK_F1 to VK_F24 are consecutive, so 12 becomes VK_F1 + 11; "F25" is
        // refused.
        if (n >= 1 && n <= 24) return post_key(window->hwnd, static_cast<UINT>(VK_F1 + n - 1));
        return false;
    }
    // The names the other back end's system gives its keys.
    const struct {
        const char* name;
        UINT key;
    } kNames[] = {
        {"Escape", VK_ESCAPE},  {"Return", VK_RETURN}, {"Space", VK_SPACE},   {"Tab", VK_TAB},
        {"Backspace", VK_BACK}, {"Left", VK_LEFT},     {"Right", VK_RIGHT},   {"Up", VK_UP},
        {"Down", VK_DOWN},      {"Home", VK_HOME},     {"End", VK_END},       {"PageUp", VK_PRIOR},
        {"PageDown", VK_NEXT},  {"Insert", VK_INSERT}, {"Delete", VK_DELETE}, {".", VK_OEM_PERIOD},
    };
    // Compared without regard to case, so "pageup" finds PageUp. A single "." gets here too, since
    // it is neither a letter nor a digit.
    for (const auto& k : kNames)
        if (lstrcmpiA(name, k.name) == 0) return post_key(window->hwnd, k.key);
    return false;
}

}  // namespace kivo::platform
