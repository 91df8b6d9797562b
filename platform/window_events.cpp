// The message side of the windows: system events translated into window messages, the ring they
// wait in, and the pump that hands them out. Only the window thread pumps.
#include <SDL.h>

#include "platform/window.h"
#include "platform/window_event_ring.h"
#include "platform/window_internal.h"

namespace kivo::platform {
namespace {

// ---- Messages ----------------------------------------------------------------------------------
constexpr int QUEUE_SIZE = 64;
// One ring serves all windows, so the order of messages between windows is kept. With 64 waiting,
// the next push drops the oldest.
WindowEventRing<QUEUE_SIZE> queue;
// A count rather than a flag, so that several readers can each compare it with the value they last
// saw.
uint32_t renderer_resets = 0;

// Null for an id SDL no longer knows, and for an SDL window without a "kivo" pointer.
Window* window_of(Uint32 id) {
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    return sdl ? static_cast<Window*>(SDL_GetWindowData(sdl, "kivo")) : nullptr;
}

// The SDL masks cover the left and right keys together, so the side is lost; lock keys are left
// out.
uint32_t modifiers_of(Uint16 mod) {
    uint32_t m = 0;
    if (mod & KMOD_SHIFT) m |= MOD_SHIFT;
    if (mod & KMOD_CTRL) m |= MOD_CONTROL;
    if (mod & KMOD_ALT) m |= MOD_ALT;
    return m;
}

// Only three buttons have a bit here; translate still reports the number of any other button when
// it is pressed.
uint32_t buttons_of(Uint32 state) {
    uint32_t b = 0;
    if (state & SDL_BUTTON_LMASK) b |= BUTTONS_LEFT;
    if (state & SDL_BUTTON_MMASK) b |= BUTTONS_MIDDLE;
    if (state & SDL_BUTTON_RMASK) b |= BUTTONS_RIGHT;
    return b;
}

// SDL names letter keys by their lower-case character: 'c' gives 2 + 0x41 = 0x43, and F5 gives 4 +
// 0x70 = 0x74.
uint32_t virtual_key(SDL_Keycode key) {
    if (key >= 'a' && key <= 'z') return static_cast<uint32_t>(key - 'a') + KEY_A;
    if (key >= '0' && key <= '9') return static_cast<uint32_t>(key - '0') + KEY_0;
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint32_t>(key - SDLK_F1) + KEY_F1;
    // SDL numbers the keypad from 1 to 9 and puts 0 after 9, so 0 has its own case below. Keypad 7
    // gives 6 + 0x60 + 1 = 0x67.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<uint32_t>(key - SDLK_KP_1) + KEY_NUMPAD0 + 1;
    switch (key) {
        case SDLK_BACKSPACE:
            return KEY_BACK;
        case SDLK_TAB:
            return KEY_TAB;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return KEY_RETURN;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return KEY_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return KEY_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT:
            return KEY_MENU;
        case SDLK_PAUSE:
            return KEY_PAUSE;
        case SDLK_CAPSLOCK:
            return KEY_CAPITAL;
        case SDLK_ESCAPE:
            return KEY_ESCAPE;
        case SDLK_SPACE:
            return KEY_SPACE;
        case SDLK_PAGEUP:
            return KEY_PRIOR;
        case SDLK_PAGEDOWN:
            return KEY_NEXT;
        case SDLK_END:
            return KEY_END;
        case SDLK_HOME:
            return KEY_HOME;
        case SDLK_LEFT:
            return KEY_LEFT;
        case SDLK_UP:
            return KEY_UP;
        case SDLK_RIGHT:
            return KEY_RIGHT;
        case SDLK_DOWN:
            return KEY_DOWN;
        case SDLK_INSERT:
            return KEY_INSERT;
        case SDLK_DELETE:
            return KEY_DELETE;
        case SDLK_KP_0:
            return KEY_NUMPAD0;
        case SDLK_KP_MULTIPLY:
            return KEY_MULTIPLY;
        case SDLK_KP_PLUS:
            return KEY_ADD;
        case SDLK_KP_MINUS:
            return KEY_SUBTRACT;
        case SDLK_KP_PERIOD:
            return KEY_DECIMAL;
        case SDLK_KP_DIVIDE:
            return KEY_DIVIDE;
        case SDLK_PERIOD:
            return KEY_OEM_PERIOD;
        default:
            // No code for this key; its key message is still queued, with key 0.
            return 0;
    }
}

// Keys whose characters the system's text input does not deliver.
uint32_t control_character(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return 13;
        case SDLK_ESCAPE:
            return 27;
        case SDLK_BACKSPACE:
            return 8;
        case SDLK_TAB:
            return 9;
        default:
            return 0;
    }
}

// First code point of a UTF-8 text, or 0.
uint32_t decode_utf8(const char* text, const char** next) {
    // Read as unsigned, since bytes from 0x80 up could be negative as plain char and break the
    // comparisons and shifts.
    auto* s = reinterpret_cast<const unsigned char*>(text);
    uint32_t c = s[0];
    // The top bits of the first byte tell how many bytes follow: 0xC3 >> 5 is 6, so one. A stray
    // continuation byte gives -1 and is skipped alone.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
        *next = text + 1;
        return 0;
    }
    // Strips the length marker: the mask is 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes.
    if (extra > 0) c &= 0x3Fu >> extra;
    for (int i = 1; i <= extra; ++i) {
        // A broken sequence ends at the offending byte, which is then read as a new start. The
        // closing zero fails this test too, so reading never runs past the end of the text.
        if ((s[i] & 0xC0) != 0x80) {
            *next = text + i;
            return 0;
        }
        // For 0xC3 0xA9 this gives (0x03 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    *next = text + 1 + extra;
    return c;
}

// One system event gives no message, one or several. Fields a message does not use stay zero.
void translate(const SDL_Event& e) {
    WindowEvent m{};
    switch (e.type) {
        case SDL_QUIT:
            m.message = WindowMessage::quit;
            queue.push(m);
            return;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            m.window = window_of(e.key.windowID);
            m.message = e.type == SDL_KEYDOWN ? WindowMessage::key_down : WindowMessage::key_up;
            m.key = virtual_key(e.key.keysym.sym);
            m.modifiers = modifiers_of(e.key.keysym.mod);
            m.repeat = e.key.repeat != 0;
            queue.push(m);
            if (e.type == SDL_KEYDOWN) {
                uint32_t c = control_character(e.key.keysym.sym);
                // The character follows its key_down at once and keeps the same key, modifiers and
                // repeat flag, so a held Backspace repeats both messages.
                if (c) {
                    m.message = WindowMessage::character;
                    m.character = c;
                    queue.push(m);
                }
            }
            return;
        case SDL_TEXTINPUT: {
            m.window = window_of(e.text.windowID);
            m.message = WindowMessage::character;
            const char* p = e.text.text;
            // An input method can deliver several characters in one event; each gets its own
            // message. decode_utf8 moves p by at least one byte, so the loop ends even on
            // malformed text, whose 0 results are skipped.
            while (*p) {
                m.character = decode_utf8(p, &p);
                if (m.character) queue.push(m);
            }
            return;
        }
        case SDL_MOUSEMOTION:
            m.window = window_of(e.motion.windowID);
            m.message = WindowMessage::mouse_move;
            m.x = e.motion.x;
            m.y = e.motion.y;
            m.buttons = buttons_of(e.motion.state);
            // The motion event has no modifiers of its own, so the keyboard state at the time of
            // translation is used.
            m.modifiers = modifiers_of(static_cast<Uint16>(SDL_GetModState()));
            queue.push(m);
            return;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            m.window = window_of(e.button.windowID);
            m.message = e.type == SDL_MOUSEBUTTONDOWN ? WindowMessage::button_down : WindowMessage::button_up;
            m.button = e.button.button == SDL_BUTTON_LEFT     ? BUTTON_LEFT
                       : e.button.button == SDL_BUTTON_MIDDLE ? BUTTON_MIDDLE
                       : e.button.button == SDL_BUTTON_RIGHT  ? BUTTON_RIGHT
                                                              : e.button.button;
            m.x = e.button.x;
            m.y = e.button.y;
            m.clicks = e.button.clicks;
            // The event names only the button that changed; the full set of held buttons comes
            // from SDL's mouse state.
            m.buttons = buttons_of(SDL_GetMouseState(nullptr, nullptr));
            m.modifiers = modifiers_of(static_cast<Uint16>(SDL_GetModState()));
            queue.push(m);
            return;
        case SDL_MOUSEWHEEL:
            m.window = window_of(e.wheel.windowID);
            m.message = WindowMessage::mouse_wheel;
            // A flipped wheel reports the opposite sign, so it is negated to keep positive meaning
            // away from the user.
            m.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            SDL_GetMouseState(&m.x, &m.y);
            queue.push(m);
            return;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            // Textures may be gone; every surface reports itself lost once.
            ++renderer_resets;
            return;
        case SDL_WINDOWEVENT:
            break;
        default:
            return;
    }
    m.window = window_of(e.window.windowID);
    // Only window events are dropped when no Window is found; the input cases above queue theirs
    // with a null window.
    if (!m.window) return;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            m.message = WindowMessage::paint;
            break;
        // SDL sends this for changes made by the program as well as by the user, so
        // window_set_client_size also leads to a size message.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            m.message = WindowMessage::size;
            m.width = e.window.data1;
            m.height = e.window.data2;
            break;
        case SDL_WINDOWEVENT_MOVED:
            m.message = WindowMessage::move;
            m.x = e.window.data1;
            m.y = e.window.data2;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            m.message = WindowMessage::minimized;
            break;
        case SDL_WINDOWEVENT_RESTORED:
            m.message = WindowMessage::restored;
            break;
        case SDL_WINDOWEVENT_SHOWN:
            m.message = WindowMessage::shown;
            break;
        case SDL_WINDOWEVENT_HIDDEN:
            m.message = WindowMessage::hidden;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            m.message = WindowMessage::focus_gained;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            m.message = WindowMessage::focus_lost;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            m.message = WindowMessage::close;
            break;
        default:
            return;
    }
    queue.push(m);
}

}  // namespace

void queue_message(const WindowEvent& event) { queue.push(event); }

// Quit messages have a null window, so destroying a window leaves them waiting.
void drop_window_messages(Window* window) { queue.drop_messages_of(window); }

uint32_t renderer_reset_count() { return renderer_resets; }

// ---- Message pump ------------------------------------------------------------------------------

bool window_peek_event(WindowEvent* event) {
    if (!event) return false;
    // Messages left from an earlier event go out before new system events are read, which keeps
    // the order.
    if (queue.pop(event)) return true;
    // Queued messages can still be taken after the video system has stopped; only polling needs
    // it.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    SDL_Event e;
    // Many events translate to nothing, so polling goes on until a message appears or SDL has no
    // more events.
    while (SDL_PollEvent(&e)) {
        translate(e);
        if (queue.pop(event)) return true;
    }
    return false;
}

bool window_wait_event(WindowEvent* event, int timeout_ms) {
    if (!event) return false;
    if (window_peek_event(event)) return true;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    // The limit counts from here, so events without a message do not extend it: with 100 ms
    // allowed and one such event after 30, the next wait is at most 70.
    Uint32 start = SDL_GetTicks();
    for (;;) {
        int left = -1;
        if (timeout_ms >= 0) {
            // Unsigned subtraction stays right when the tick counter wraps round.
            Uint32 passed = SDL_GetTicks() - start;
            // A timeout of 0 ends here, after the one peek above.
            if (passed >= static_cast<Uint32>(timeout_ms)) return false;
            left = timeout_ms - static_cast<int>(passed);
        }
        SDL_Event e;
        // `left` is negative only for an endless wait; with a limit it is at least 1 here.
        int got = left < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, left);
        if (!got) return queue.pop(event);
        translate(e);
        if (queue.pop(event)) return true;
    }
}

// The quit message waits behind those already queued, which are handed out first.
void window_post_quit() {
    WindowEvent m{};
    m.message = WindowMessage::quit;
    queue.push(m);
}

}  // namespace kivo::platform
