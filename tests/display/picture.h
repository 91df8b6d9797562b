#pragma once
// A picture of known colours written straight into a locked display surface, and what the screen
// must show for it.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/display_buffer.h"
#include "platform/window.h"

namespace kivo::test {

struct Rgb {
    int r, g, b;
};

// 4 x 4 blocks of BLOCK_W x BLOCK_H pixels, each of its own colour; `variant` changes every colour.
constexpr int BLOCK_W = 16, BLOCK_H = 12;

// Writes the picture in the surface type's layout (RGB types 1, 3, 9, 10; YUV types 13, 14, 15).
void write_picture(uint32_t surface_type, uint8_t* pixels, int pitch, int width, int height, int variant);
// The colour the screen shows at buffer pixel (x, y).
Rgb expected_colour(uint32_t surface_type, int x, int y, int variant);
// YUV types go through the renderer's own conversion, which may round differently by a little.
bool is_yuv(uint32_t surface_type);

// The window's client area as 0x00RRGGBB words.
using Capture = std::function<bool(platform::Window*, int width, int height, std::vector<uint32_t>& out)>;

struct CompareResult {
    bool ok;
    std::string detail;
};
// Compares the shown client area (dest_width x dest_height at the window's client origin) with the
// picture scaled to it. Unscaled RGB must match exactly (after quantising both to `screen_bits`);
// YUV and stretched pictures within `tolerance`, stretched ones only away from block edges.
CompareResult compare_shown(const std::vector<uint32_t>& shown, int shown_width, const DisplayBuffer& buffer,
                            int variant, int tolerance, int screen_bits, bool stretched);

// Opens a 64 x 48 buffer with these open flags in a window at (40, 40), scaled to the destination
// size unless it is 0, shows frames of the picture and compares what `capture` sees; keeps showing
// and capturing, for servers that show late, until a match or half a minute has passed. Returns ""
// on a match, else what went wrong.
std::string show_and_compare(uint32_t open_flags, int dest_width, int dest_height, const Capture& capture,
                             int tolerance);

// Sleeps the test thread.
void sleep_ms(int ms);

}  // namespace kivo::test
