#pragma once
// One line of text drawn into a window: measured and drawn in a proportional sans-serif font found
// on the system at run time.
#include <cstdint>
#include <vector>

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

// The text as a coverage mask, as text_line_draw would draw it: width x height bytes row after row,
// 0 where the background shows to 255 where the text covers the pixel wholly. False (and an empty
// mask) when no font could be loaded or the text is empty.
bool text_line_render_mask(const char* text, std::vector<uint8_t>* coverage, int* width, int* height);

}  // namespace kivo::platform
