#pragma once
// One line of text drawn into a window: measured and drawn in a proportional sans-serif font found
// on the system at run time.
#include <cstdint>

#include "platform/window.h"

namespace kivo::platform {

// Size of the text in pixels as text_line_draw would draw it. When no font can be loaded the
// size is an estimate (7 pixels a character, 14 high) and false is returned.
bool text_line_measure(const char* text, int* width, int* height);

// Fills band (client coordinates) with background and draws the text over it in the foreground
// colour, its top centre at (centre_x, top). Colours are 0x00RRGGBB. Shown at the next present.
// False when the window cannot draw or no font could be loaded (the band is filled anyway).
bool text_line_draw(Window* window, const char* text, Rect band, int centre_x, int top, uint32_t foreground,
                    uint32_t background);

}  // namespace kivo::platform
