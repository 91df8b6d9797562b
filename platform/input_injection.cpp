/*
 * Scripted input becomes SDL events on SDL's own queue, where the program's event loop picks them
 * up like any others. inject_input chooses by enumerator and inject_key by key name; both end in
 * small helpers that fill a zeroed event, stamp it with the SDL window id and push it. Presses go
 * in before their releases, as a device would send them. A true result means that the queue took
 * the events, not that they have been handled.
 */
#include "platform/input_injection.h"

#include <SDL.h>

#include <cstring>

#include "platform/window_internal.h"

namespace kivo::platform {
namespace {

// SDL_PushEvent copies the event, so callers may reuse or drop theirs at once. It returns 0 when
// an event filter drops the event and a negative value on error; both count as refused.
bool push(SDL_Event& event) { return SDL_PushEvent(&event) == 1; }

// Sends the press, then the text if there is one, then the release, since SDL reports characters
// apart from keys. The release is tried even when an earlier push failed, so a press that got
// through does not go without one. No modifiers are set, and SDL_GetKeyboardState does not change.
bool key(Uint32 window_id, SDL_Keycode code, SDL_Scancode scancode, const char* text) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window_id;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = code;
    e.key.keysym.scancode = scancode;
    bool ok = push(e);
    if (text) {
        SDL_Event t{};
        t.type = SDL_TEXTINPUT;
        t.text.windowID = window_id;
        // The copy stops one byte short of the array, so the zeroed event supplies the terminator
        // even for longer text.
        std::strncpy(t.text.text, text, sizeof t.text.text - 1);
        // The push stands first on purpose: after `ok &&`, a refused press would skip the text.
        ok = push(t) && ok;
    }
    SDL_Event up = e;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    return push(up) && ok;
}

bool click(Uint32 window_id, int x, int y, Uint8 clicks) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = window_id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = SDL_PRESSED;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    bool ok = push(e);
    e.type = SDL_MOUSEBUTTONUP;
    e.button.state = SDL_RELEASED;
    return push(e) && ok;
}

bool window_event(Uint32 window_id, SDL_WindowEventID id) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window_id;
    e.window.event = static_cast<Uint8>(id);
    return push(e);
}

}  // namespace

bool inject_input(Window* window, InjectedInput input, int x, int y) {
    if (!window || !window->sdl) return false;
    const Uint32 id = SDL_GetWindowID(window->sdl);
    switch (input) {
        case InjectedInput::key_escape:
            return key(id, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, nullptr);
        case InjectedInput::key_return:
            return key(id, SDLK_RETURN, SDL_SCANCODE_RETURN, nullptr);
        case InjectedInput::key_space:
            return key(id, SDLK_SPACE, SDL_SCANCODE_SPACE, " ");
        case InjectedInput::key_period:
            return key(id, SDLK_PERIOD, SDL_SCANCODE_PERIOD, ".");
        case InjectedInput::key_a:
            return key(id, SDLK_a, SDL_SCANCODE_A, "a");
        case InjectedInput::key_q:
            return key(id, SDLK_q, SDL_SCANCODE_Q, "q");
        case InjectedInput::key_9:
            return key(id, SDLK_9, SDL_SCANCODE_9, "9");
        case InjectedInput::key_0:
            return key(id, SDLK_0, SDL_SCANCODE_0, "0");
        case InjectedInput::key_m:
            return key(id, SDLK_m, SDL_SCANCODE_M, "m");
        case InjectedInput::wheel_up:
        case InjectedInput::wheel_down: {
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = id;
            e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
            e.wheel.y = input == InjectedInput::wheel_up ? 1 : -1;
            return push(e);
        }
        case InjectedInput::key_left:
            return key(id, SDLK_LEFT, SDL_SCANCODE_LEFT, nullptr);
        case InjectedInput::key_right:
            return key(id, SDLK_RIGHT, SDL_SCANCODE_RIGHT, nullptr);
        case InjectedInput::key_up:
            return key(id, SDLK_UP, SDL_SCANCODE_UP, nullptr);
        case InjectedInput::key_down:
            return key(id, SDLK_DOWN, SDL_SCANCODE_DOWN, nullptr);
        case InjectedInput::key_home:
            return key(id, SDLK_HOME, SDL_SCANCODE_HOME, nullptr);
        case InjectedInput::key_end:
            return key(id, SDLK_END, SDL_SCANCODE_END, nullptr);
        case InjectedInput::key_page_up:
            return key(id, SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, nullptr);
        case InjectedInput::key_page_down:
            return key(id, SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, nullptr);
        case InjectedInput::left_click:
            return click(id, x, y, 1);
        case InjectedInput::double_click: {
            // Queued as press and release with count 1, then press and release with count 2. The
            // second click is sent even if the first was refused.
            const bool first = click(id, x, y, 1);
            return click(id, x, y, 2) && first;
        }
        case InjectedInput::mouse_move: {
            // Only the event is made: the real pointer stays put, and the relative motion and
            // button state remain 0.
            SDL_Event e{};
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = id;
            e.motion.x = x;
            e.motion.y = y;
            return push(e);
        }
        case InjectedInput::focus_lost:
            return window_event(id, SDL_WINDOWEVENT_FOCUS_LOST);
        case InjectedInput::focus_gained:
            return window_event(id, SDL_WINDOWEVENT_FOCUS_GAINED);
        case InjectedInput::key_i:
            return key(id, SDLK_i, SDL_SCANCODE_I, "i");
    }
    return false;
}

bool inject_key(Window* window, const char* name) {
    if (!window || !window->sdl || !name) return false;
    const SDL_Keycode code = SDL_GetKeyFromName(name);
    if (code == SDLK_UNKNOWN) return false;
    // Printable keys come with their character, in lower case as typed without shift.
    char text[2] = {0, 0};
    // "F" gives code 102 and so the text "f"; "F11" has a code far above 127 and Return is 13, so
    // neither brings text.
    if (code >= 32 && code < 127) text[0] = static_cast<char>(code);
    return key(SDL_GetWindowID(window->sdl), code, SDL_GetScancodeFromKey(code), text[0] ? text : nullptr);
}

}  // namespace kivo::platform
