#pragma once
// Drawing straight into a window's client area, outside any display buffer: filling areas with a
// colour (the player's black background and paints).
#include <cstdint>

#include "platform/window.h"

namespace kivo::platform {

// Fills the client area with the colour (0x00RRGGBB), leaving out `excluded` when it is given.
// Shown at the next present.
bool window_fill(Window* window, uint32_t colour, const Rect* excluded);

}  // namespace kivo::platform
