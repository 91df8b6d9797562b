#include "platform/window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/window_internal.h"
#include "platform/x11_embed.h"

namespace kivo::platform {
namespace {

// ---- Messages ----------------------------------------------------------------------------------
// One system event can give two messages (a key and its character), so messages wait in a small
// ring. Only the window thread pumps.
constexpr int QUEUE_SIZE = 64;
WindowEvent queue[QUEUE_SIZE];
int queue_head = 0, queue_count = 0;
uint32_t renderer_resets = 0;

void push(const WindowEvent& event) {
    if (queue_count == QUEUE_SIZE) {  // drop the oldest rather than lose the newest
        queue_head = (queue_head + 1) % QUEUE_SIZE;
        --queue_count;
    }
    queue[(queue_head + queue_count) % QUEUE_SIZE] = event;
    ++queue_count;
}

bool pop(WindowEvent* event) {
    if (queue_count == 0) return false;
    *event = queue[queue_head];
    queue_head = (queue_head + 1) % QUEUE_SIZE;
    --queue_count;
    return true;
}

void drop_messages_of(Window* window) {
    WindowEvent kept[QUEUE_SIZE];
    int n = 0;
    WindowEvent event;
    while (pop(&event))
        if (event.window != window) kept[n++] = event;
    for (int i = 0; i < n; ++i) push(kept[i]);
}

void destroy_embedded_child(Window* window) {
    x11_destroy_child(window->embedded_child, window->embed_display);
    window->embed_display = nullptr;
    window->embedded_child = 0;
}

Window* window_of(Uint32 id) {
    SDL_Window* sdl = SDL_GetWindowFromID(id);
    return sdl ? static_cast<Window*>(SDL_GetWindowData(sdl, "kivo")) : nullptr;
}

uint32_t modifiers_of(Uint16 mod) {
    uint32_t m = 0;
    if (mod & KMOD_SHIFT) m |= MOD_SHIFT;
    if (mod & KMOD_CTRL) m |= MOD_CONTROL;
    if (mod & KMOD_ALT) m |= MOD_ALT;
    return m;
}

uint32_t buttons_of(Uint32 state) {
    uint32_t b = 0;
    if (state & SDL_BUTTON_LMASK) b |= BUTTONS_LEFT;
    if (state & SDL_BUTTON_MMASK) b |= BUTTONS_MIDDLE;
    if (state & SDL_BUTTON_RMASK) b |= BUTTONS_RIGHT;
    return b;
}

uint32_t virtual_key(SDL_Keycode key) {
    if (key >= 'a' && key <= 'z') return static_cast<uint32_t>(key - 'a') + KEY_A;
    if (key >= '0' && key <= '9') return static_cast<uint32_t>(key - '0') + KEY_0;
    if (key >= SDLK_F1 && key <= SDLK_F12) return static_cast<uint32_t>(key - SDLK_F1) + KEY_F1;
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return static_cast<uint32_t>(key - SDLK_KP_1) + KEY_NUMPAD0 + 1;
    switch (key) {
        case SDLK_BACKSPACE: return KEY_BACK;
        case SDLK_TAB: return KEY_TAB;
        case SDLK_RETURN: case SDLK_KP_ENTER: return KEY_RETURN;
        case SDLK_LSHIFT: case SDLK_RSHIFT: return KEY_SHIFT;
        case SDLK_LCTRL: case SDLK_RCTRL: return KEY_CONTROL;
        case SDLK_LALT: case SDLK_RALT: return KEY_MENU;
        case SDLK_PAUSE: return KEY_PAUSE;
        case SDLK_CAPSLOCK: return KEY_CAPITAL;
        case SDLK_ESCAPE: return KEY_ESCAPE;
        case SDLK_SPACE: return KEY_SPACE;
        case SDLK_PAGEUP: return KEY_PRIOR;
        case SDLK_PAGEDOWN: return KEY_NEXT;
        case SDLK_END: return KEY_END;
        case SDLK_HOME: return KEY_HOME;
        case SDLK_LEFT: return KEY_LEFT;
        case SDLK_UP: return KEY_UP;
        case SDLK_RIGHT: return KEY_RIGHT;
        case SDLK_DOWN: return KEY_DOWN;
        case SDLK_INSERT: return KEY_INSERT;
        case SDLK_DELETE: return KEY_DELETE;
        case SDLK_KP_0: return KEY_NUMPAD0;
        case SDLK_KP_MULTIPLY: return KEY_MULTIPLY;
        case SDLK_KP_PLUS: return KEY_ADD;
        case SDLK_KP_MINUS: return KEY_SUBTRACT;
        case SDLK_KP_PERIOD: return KEY_DECIMAL;
        case SDLK_KP_DIVIDE: return KEY_DIVIDE;
        case SDLK_PERIOD: return KEY_OEM_PERIOD;
        default: return 0;
    }
}

// Keys whose characters the system's text input does not deliver.
uint32_t control_character(SDL_Keycode key) {
    switch (key) {
        case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
        case SDLK_ESCAPE: return 27;
        case SDLK_BACKSPACE: return 8;
        case SDLK_TAB: return 9;
        default: return 0;
    }
}

// First code point of a UTF-8 text, or 0.
uint32_t decode_utf8(const char* text, const char** next) {
    auto* s = reinterpret_cast<const unsigned char*>(text);
    uint32_t c = s[0];
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0) {
        *next = text + 1;
        return 0;
    }
    if (extra > 0) c &= 0x3Fu >> extra;
    for (int i = 1; i <= extra; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            *next = text + i;
            return 0;
        }
        c = (c << 6) | (s[i] & 0x3Fu);
    }
    *next = text + 1 + extra;
    return c;
}

void translate(const SDL_Event& e) {
    WindowEvent m{};
    switch (e.type) {
        case SDL_QUIT:
            m.message = WindowMessage::quit;
            push(m);
            return;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            m.window = window_of(e.key.windowID);
            m.message = e.type == SDL_KEYDOWN ? WindowMessage::key_down : WindowMessage::key_up;
            m.key = virtual_key(e.key.keysym.sym);
            m.modifiers = modifiers_of(e.key.keysym.mod);
            m.repeat = e.key.repeat != 0;
            push(m);
            if (e.type == SDL_KEYDOWN) {
                uint32_t c = control_character(e.key.keysym.sym);
                if (c) {
                    m.message = WindowMessage::character;
                    m.character = c;
                    push(m);
                }
            }
            return;
        case SDL_TEXTINPUT: {
            m.window = window_of(e.text.windowID);
            m.message = WindowMessage::character;
            const char* p = e.text.text;
            while (*p) {
                m.character = decode_utf8(p, &p);
                if (m.character) push(m);
            }
            return;
        }
        case SDL_MOUSEMOTION:
            m.window = window_of(e.motion.windowID);
            m.message = WindowMessage::mouse_move;
            m.x = e.motion.x;
            m.y = e.motion.y;
            m.buttons = buttons_of(e.motion.state);
            m.modifiers = modifiers_of(static_cast<Uint16>(SDL_GetModState()));
            push(m);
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
            m.buttons = buttons_of(SDL_GetMouseState(nullptr, nullptr));
            m.modifiers = modifiers_of(static_cast<Uint16>(SDL_GetModState()));
            push(m);
            return;
        case SDL_MOUSEWHEEL:
            m.window = window_of(e.wheel.windowID);
            m.message = WindowMessage::mouse_wheel;
            m.wheel = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
            SDL_GetMouseState(&m.x, &m.y);
            push(m);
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
    if (!m.window) return;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_EXPOSED: m.message = WindowMessage::paint; break;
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
        case SDL_WINDOWEVENT_MINIMIZED: m.message = WindowMessage::minimized; break;
        case SDL_WINDOWEVENT_RESTORED: m.message = WindowMessage::restored; break;
        case SDL_WINDOWEVENT_SHOWN: m.message = WindowMessage::shown; break;
        case SDL_WINDOWEVENT_HIDDEN: m.message = WindowMessage::hidden; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: m.message = WindowMessage::focus_gained; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: m.message = WindowMessage::focus_lost; break;
        case SDL_WINDOWEVENT_CLOSE: m.message = WindowMessage::close; break;
        default: return;
    }
    push(m);
}

}  // namespace

uint32_t renderer_reset_count() { return renderer_resets; }

// ---- Creation ----------------------------------------------------------------------------------

Window* window_create(const WindowOptions& options) {
    if (!video_start()) return nullptr;
    auto* window = new (std::nothrow) Window{};
    if (!window) {
        video_stop();
        return nullptr;
    }
    window->cursor = options.cursor;
    if (options.parent) {
        window->embedded_child = x11_make_child(options.parent, options.client_width,
                                                     options.client_height, &window->embed_display);
        if (window->embedded_child) {
            SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
            window->sdl = SDL_CreateWindowFrom(reinterpret_cast<const void*>(
                static_cast<uintptr_t>(window->embedded_child)));
        }
    } else {
        Uint32 flags = SDL_WINDOW_HIDDEN;
        if (options.style & WINDOW_RESIZABLE) flags |= SDL_WINDOW_RESIZABLE;
        if (options.style & WINDOW_BORDERLESS) flags |= SDL_WINDOW_BORDERLESS;
        if (options.style & WINDOW_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        if (options.style & WINDOW_NO_TASKBAR) flags |= SDL_WINDOW_SKIP_TASKBAR;
        int x = options.x == WINDOW_CENTRED ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : options.x;
        int y = options.y == WINDOW_CENTRED ? static_cast<int>(SDL_WINDOWPOS_CENTERED) : options.y;
        window->sdl = SDL_CreateWindow(options.title ? options.title : "", x, y,
                                       options.client_width > 0 ? options.client_width : 1,
                                       options.client_height > 0 ? options.client_height : 1, flags);
    }
    if (!window->sdl) {
        destroy_embedded_child(window);
        delete window;
        video_stop();
        return nullptr;
    }
    SDL_SetWindowData(window->sdl, "kivo", window);
    // The renderer is made now so that a graphics renderer's window rebuild happens before the
    // window is shown; without one, the window still pumps messages but cannot show pictures.
    window->renderer = SDL_CreateRenderer(window->sdl, -1, SDL_RENDERER_TARGETTEXTURE);
    if (!window->renderer) window->renderer = SDL_CreateRenderer(window->sdl, -1, SDL_RENDERER_SOFTWARE);
    if (window->renderer) {
        SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
        SDL_RenderClear(window->renderer);
    }
    if (!options.parent && (options.style & WINDOW_VISIBLE)) SDL_ShowWindow(window->sdl);
    if (!options.parent && options.x != WINDOW_CENTRED && options.y != WINDOW_CENTRED)
        window_move(window, options.x, options.y);
    return window;
}

void window_destroy(Window* window) {
    if (!window) return;
    if (window->full_screen) screen_restore_mode(window);
    for (int i = window->overlay_count; i > 0; --i) window_detach_overlay(window, window->overlays[i - 1]);
    if (window->canvas) SDL_DestroyTexture(window->canvas);
    if (window->renderer) SDL_DestroyRenderer(window->renderer);
    SDL_SetWindowData(window->sdl, "kivo", nullptr);
    SDL_DestroyWindow(window->sdl);
    destroy_embedded_child(window);
    drop_messages_of(window);
    delete window;
    video_stop();
}

// ---- State and geometry ------------------------------------------------------------------------

void window_set_title(Window* window, const char* title) {
    if (window) SDL_SetWindowTitle(window->sdl, title ? title : "");
}

void window_show(Window* window, bool visible) {
    if (!window) return;
    if (visible)
        SDL_ShowWindow(window->sdl);
    else
        SDL_HideWindow(window->sdl);
}

void window_minimize(Window* window) {
    if (window) SDL_MinimizeWindow(window->sdl);
}

void window_restore(Window* window) {
    if (window) SDL_RestoreWindow(window->sdl);
}

void window_raise(Window* window) {
    if (window) SDL_RaiseWindow(window->sdl);
}

bool window_is_visible(const Window* window) {
    if (!window) return false;
    Uint32 flags = SDL_GetWindowFlags(window->sdl);
    return (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_HIDDEN);
}

bool window_is_minimized(const Window* window) {
    return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED);
}

bool window_has_focus(const Window* window) {
    return window && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_INPUT_FOCUS);
}

namespace {
void borders(const Window* window, int* top, int* left, int* bottom, int* right) {
    *top = *left = *bottom = *right = 0;
    if (SDL_GetWindowBordersSize(window->sdl, top, left, bottom, right) != 0) *top = *left = *bottom = *right = 0;
}
}  // namespace

Rect window_outer_rect(const Window* window) {
    if (!window) return Rect{0, 0, 0, 0};
    int x, y, w, h, top, left, bottom, right;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    SDL_GetWindowSize(window->sdl, &w, &h);
    borders(window, &top, &left, &bottom, &right);
    return Rect{x - left, y - top, x + w + right, y + h + bottom};
}

Rect window_client_rect(const Window* window) {
    if (!window) return Rect{0, 0, 0, 0};
    int w, h;
    SDL_GetWindowSize(window->sdl, &w, &h);
    return Rect{0, 0, w, h};
}

Point window_client_to_screen(const Window* window, Point p) {
    if (!window) return p;
    int x, y;
    SDL_GetWindowPosition(window->sdl, &x, &y);
    return Point{x + p.x, y + p.y};
}

void window_move(Window* window, int x, int y) {
    if (!window) return;
    int top, left, bottom, right;
    borders(window, &top, &left, &bottom, &right);
    SDL_SetWindowPosition(window->sdl, x + left, y + top);
}

void window_set_client_size(Window* window, int width, int height) {
    if (window && width > 0 && height > 0) SDL_SetWindowSize(window->sdl, width, height);
}

PointerShape window_cursor(const Window* window) { return window ? window->cursor : PointerShape::arrow; }

uint64_t window_x11_id(const Window* window) {
    if (!window) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window->sdl, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return static_cast<uint64_t>(info.info.x11.window);
}

void window_set_user_data(Window* window, void* data) {
    if (window) window->user_data = data;
}

void* window_user_data(const Window* window) { return window ? window->user_data : nullptr; }

// ---- Drawing -----------------------------------------------------------------------------------

bool window_begin_drawing(Window* window) {
    if (!window || !window->renderer) return false;
    int w, h;
    if (SDL_GetRendererOutputSize(window->renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        SDL_GetWindowSize(window->sdl, &w, &h);
    if (!window->canvas || window->canvas_width != w || window->canvas_height != h) {
        if (window->canvas) SDL_DestroyTexture(window->canvas);
        window->canvas = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_ARGB8888,
                                           SDL_TEXTUREACCESS_TARGET, w, h);
        if (!window->canvas) return false;
        window->canvas_width = w;
        window->canvas_height = h;
        SDL_SetRenderTarget(window->renderer, window->canvas);
        SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
        SDL_RenderClear(window->renderer);
        return true;
    }
    return SDL_SetRenderTarget(window->renderer, window->canvas) == 0;
}

void window_end_drawing(Window* window) {
    if (window && window->renderer) SDL_SetRenderTarget(window->renderer, nullptr);
}

namespace {
// Canvas and overlays into the renderer's current target.
void compose(Window* window) {
    SDL_SetRenderDrawColor(window->renderer, 0, 0, 0, 255);
    SDL_RenderClear(window->renderer);
    if (window->canvas) SDL_RenderCopy(window->renderer, window->canvas, nullptr, nullptr);
    Point origin = window_client_to_screen(window, Point{0, 0});
    for (int i = 0; i < window->overlay_count; ++i)
        overlay_draw(window->overlays[i], window->renderer, origin.x, origin.y);
}
}  // namespace

bool window_present(Window* window) {
    if (!window || !window->renderer) return false;
    if (!window_begin_drawing(window)) return false;  // makes sure the canvas exists
    window_end_drawing(window);
    compose(window);
    SDL_RenderPresent(window->renderer);
    return true;
}

void window_invalidate(Window* window) {
    if (!window) return;
    WindowEvent m{};
    m.message = WindowMessage::paint;
    m.window = window;
    push(m);
}

bool window_read_pixels(Window* window, uint32_t* out, int width, int height) {
    if (!window || !window->renderer || !out || width <= 0 || height <= 0) return false;
    if (!window_begin_drawing(window)) return false;
    window_end_drawing(window);
    if (width != window->canvas_width || height != window->canvas_height) return false;
    SDL_Texture* target = SDL_CreateTexture(window->renderer, SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_TARGET, width, height);
    if (!target) return false;
    SDL_SetRenderTarget(window->renderer, target);
    compose(window);
    bool ok = SDL_RenderReadPixels(window->renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out,
                                   width * 4) == 0;
    SDL_SetRenderTarget(window->renderer, nullptr);
    SDL_DestroyTexture(target);
    for (int i = 0; ok && i < width * height; ++i) out[i] &= 0x00FFFFFFu;
    return ok;
}

// ---- Message pump ------------------------------------------------------------------------------

bool window_peek_event(WindowEvent* event) {
    if (!event) return false;
    if (pop(event)) return true;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        translate(e);
        if (pop(event)) return true;
    }
    return false;
}

bool window_wait_event(WindowEvent* event, int timeout_ms) {
    if (!event) return false;
    if (window_peek_event(event)) return true;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    Uint32 start = SDL_GetTicks();
    for (;;) {
        int left = -1;
        if (timeout_ms >= 0) {
            Uint32 passed = SDL_GetTicks() - start;
            if (passed >= static_cast<Uint32>(timeout_ms)) return false;
            left = timeout_ms - static_cast<int>(passed);
        }
        SDL_Event e;
        int got = left < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, left);
        if (!got) return pop(event);
        translate(e);
        if (pop(event)) return true;
    }
}

void window_post_quit() {
    WindowEvent m{};
    m.message = WindowMessage::quit;
    push(m);
}

}  // namespace kivo::platform
