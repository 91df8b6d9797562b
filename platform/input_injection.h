#pragma once
// Input made by the program itself and delivered through the ordinary event pump, as if the user
// had given it: the player's scripted-input test hook uses it.
#include <cstdint>

#include "platform/window.h"

namespace kivo::platform {

enum class InjectedInput {
    key_escape,
    key_return,
    key_space,   // with its character
    key_period,  // with its character
    key_a,       // with its character
    key_q,       // with its character
    key_9,
    key_0,
    key_m,  // with their characters
    wheel_up,
    wheel_down,
    key_left,
    key_right,
    key_up,
    key_down,
    key_home,
    key_end,
    key_page_up,
    key_page_down,
    left_click,    // press and release at (x, y)
    double_click,  // two clicks at (x, y), the second counted as a double click
    mouse_move,    // to (x, y)
    focus_lost,
    focus_gained,
    key_i,  // with its character
};

// Queues the input for the window; false when the event queue refused it.
bool inject_input(Window* window, InjectedInput input, int x = 0, int y = 0);
// A key by its name as the system names keys ("F", "F11", "Left"), with its character when it has
// one; false for a name the system does not know.
bool inject_key(Window* window, const char* name);

}  // namespace kivo::platform
