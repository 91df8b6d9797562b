/*
 * Decides whether messages belong on stderr and shows the SDL boxes when they do not. The
 * environment is read afresh on each call, and both box functions report a failure to show the
 * box, so that a caller can fall back to text.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/back_end.h"

namespace kivo::platform {
namespace {

bool env_is(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

// A variable set to the empty string counts as unset, so DISPLAY="" means no X display.
bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
}

Uint32 sdl_flags(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::ERROR:
            return SDL_MESSAGEBOX_ERROR;
        case MessageIcon::WARNING:
            return SDL_MESSAGEBOX_WARNING;
        default:
            return SDL_MESSAGEBOX_INFORMATION;
    }
}

}  // namespace

bool messages_to_stderr() {
    if (env_is("KIVO_MESSAGES", "stderr")) return true;
    // The headless drivers have no screen to put a box on.
    if (env_is("SDL_VIDEODRIVER", "dummy") || env_is("SDL_VIDEODRIVER", "offscreen")) return true;
    return !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY");
}

bool system_message_box(const char* title, const char* text, MessageIcon icon) {
    return SDL_ShowSimpleMessageBox(sdl_flags(icon), title, text, nullptr) == 0;
}

int system_question_box(const char* title, const char* text) {
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
    };
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = title;
    data.message = text;
    data.numbuttons = 2;
    data.buttons = buttons;
    // SDL stores the id of the chosen button here, or -1 when the box was closed without one;
    // everything but 1 ends up as No.
    int pressed = 0;
    if (SDL_ShowMessageBox(&data, &pressed) != 0) return SYSTEM_BOX_FAILED;
    return pressed == 1 ? 1 : 0;
}

}  // namespace kivo::platform
