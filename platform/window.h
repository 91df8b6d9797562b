#pragma once
// A top-level (or embedded) window with its event pump. Events come out as messages a window
// procedure can dispatch: keys with their virtual-key codes, characters, mouse, focus, paint, size,
// move, minimise/restore and close. The picture shown in the window is drawn through
// display_surface.h; window_present puts what was drawn on the screen.
#include <cstdint>

#include "platform/screen.h"

namespace kivo::platform {

struct Window;

struct Rect {
    int left, top, right, bottom;
};

// Window style bits.
constexpr uint32_t WINDOW_VISIBLE = 0x1;
constexpr uint32_t WINDOW_RESIZABLE = 0x2;
constexpr uint32_t WINDOW_BORDERLESS = 0x4;  // no frame or title bar (popups, full-screen pictures)
constexpr uint32_t WINDOW_TOPMOST = 0x8;
constexpr uint32_t WINDOW_NO_TASKBAR = 0x10;  // a popup that is not listed as an application window

// Position value that centres the window on the screen.
constexpr int WINDOW_CENTRED = -0x7FFF0000;

struct WindowOptions {
    const char* title = "";
    int x = WINDOW_CENTRED, y = WINDOW_CENTRED;  // outer position of the window on the screen
    int client_width = 320, client_height = 240;
    uint32_t style = WINDOW_VISIBLE;
    // X11 window id to embed the window in (0: a top-level window). The window then fills the
    // parent's area from its top-left corner.
    uint64_t parent = 0;
    // Shown while the pointer is over the window (the window class's cursor).
    PointerShape cursor = PointerShape::arrow;
};

// Starts the video system for the window (video_start); null when it cannot start or the window
// cannot be made.
Window* window_create(const WindowOptions& options);
// Null is ignored.
void window_destroy(Window* window);

void window_set_title(Window* window, const char* title);
void window_show(Window* window, bool visible);
bool window_is_visible(const Window* window);
bool window_is_minimized(const Window* window);
bool window_has_focus(const Window* window);

// Outer rectangle on the screen, frame included.
Rect window_outer_rect(const Window* window);
// Client rectangle: (0, 0, client width, client height).
Rect window_client_rect(const Window* window);
// A client-area point in screen coordinates.
Point window_client_to_screen(const Window* window, Point client_point);
// Moves the window so that its outer top-left corner is at (x, y).
void window_move(Window* window, int x, int y);
void window_set_client_size(Window* window, int width, int height);

// Desktop full screen: the window covers its display in the desktop's own mode, without a frame;
// off gives the window back its place and size from before. False when the window cannot go full
// screen (embedded in a parent, or held full screen by a display mode).
bool window_set_full_screen(Window* window, bool on);
bool window_is_full_screen(const Window* window);
// A display mode holds the window full screen (screen_change_mode).
bool window_in_display_mode(const Window* window);

// The class cursor shown over the window.
PointerShape window_cursor(const Window* window);

// Shows what has been drawn into the window since the last present, with the window's overlays
// on top. False when the window has no renderer.
bool window_present(Window* window);
// Asks for a paint message.
void window_invalidate(Window* window);
// Reads back the window's client area as shown, as 0x00RRGGBB words (client width x height,
// row after row). False when the renderer cannot be read.
bool window_read_pixels(Window* window, uint32_t* out, int width, int height);

// Virtual-key codes of key messages.
enum : uint32_t {
    KEY_BACK = 0x08,
    KEY_TAB = 0x09,
    KEY_RETURN = 0x0D,
    KEY_SHIFT = 0x10,
    KEY_CONTROL = 0x11,
    KEY_MENU = 0x12,
    KEY_PAUSE = 0x13,
    KEY_CAPITAL = 0x14,
    KEY_ESCAPE = 0x1B,
    KEY_SPACE = 0x20,
    KEY_PRIOR = 0x21,
    KEY_NEXT = 0x22,
    KEY_END = 0x23,
    KEY_HOME = 0x24,
    KEY_LEFT = 0x25,
    KEY_UP = 0x26,
    KEY_RIGHT = 0x27,
    KEY_DOWN = 0x28,
    KEY_INSERT = 0x2D,
    KEY_DELETE = 0x2E,
    KEY_0 = 0x30,  // '0' to '9' are 0x30 to 0x39
    KEY_A = 0x41,  // 'A' to 'Z' are 0x41 to 0x5A
    KEY_NUMPAD0 = 0x60,
    KEY_MULTIPLY = 0x6A,
    KEY_ADD = 0x6B,
    KEY_SUBTRACT = 0x6D,
    KEY_DECIMAL = 0x6E,
    KEY_DIVIDE = 0x6F,
    KEY_F1 = 0x70,  // F1 to F12 are 0x70 to 0x7B
    KEY_OEM_PERIOD = 0xBE,
};

// Modifier bits of key and mouse messages.
constexpr uint32_t MOD_SHIFT = 0x1;
constexpr uint32_t MOD_CONTROL = 0x2;
constexpr uint32_t MOD_ALT = 0x4;

// Mouse button numbers and bits of `buttons`.
constexpr int BUTTON_LEFT = 1;
constexpr int BUTTON_MIDDLE = 2;
constexpr int BUTTON_RIGHT = 3;
constexpr uint32_t BUTTONS_LEFT = 0x1;
constexpr uint32_t BUTTONS_MIDDLE = 0x2;
constexpr uint32_t BUTTONS_RIGHT = 0x4;

enum class WindowMessage : uint32_t {
    none,
    key_down,     // key, modifiers, repeat
    key_up,       // key, modifiers
    character,    // character (Unicode); Enter, Escape, Backspace and Tab too (13, 27, 8, 9)
    mouse_move,   // x, y (client), buttons, modifiers
    button_down,  // button, x, y, buttons, modifiers
    button_up,    // button, x, y, buttons, modifiers
    mouse_wheel,  // wheel (positive away from the user), x, y
    focus_gained,
    focus_lost,
    paint,  // the client area must be drawn again
    size,   // width, height: the new client size
    move,   // x, y: the new client origin on the screen
    minimized,
    restored,  // shown again after minimised (also after maximised)
    shown,
    hidden,
    close,  // the user asked to close the window
    quit,   // window_post_quit or the session ends; window is null
};

struct WindowEvent {
    WindowMessage message;
    Window* window;
    uint32_t key;
    uint32_t character;
    uint32_t modifiers;
    uint32_t buttons;
    int button;
    int x, y;
    int width, height;
    int wheel;
    int clicks;  // button_down: 2 for the second press of a double click
    bool repeat;
};

// Takes the next message without waiting; false when none is waiting.
bool window_peek_event(WindowEvent* event);
// Waits up to timeout_ms (negative: for ever) for the next message.
bool window_wait_event(WindowEvent* event, int timeout_ms);
// Queues a quit message.
void window_post_quit();

}  // namespace kivo::platform
