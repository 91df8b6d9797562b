#pragma once
// The program's icon: the film reel of the player's end picture, drawn with the same figures at any
// size, on a transparent ground.
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::desktop {

struct ReelColour {
    double r, g, b;
};

// The colour of the reel at (x, y), with the reel's centre at (cx, cy), `pixel` reel units to a
// pixel (1: the end picture's own size) and `under` the colour the reel is drawn over.
ReelColour reel_colour(double x, double y, double cx, double cy, double pixel, ReelColour under);

// How much of the pixel at (x, y) the reel covers, 0 to 1, figured as reel_colour does.
double reel_coverage(double x, double y, double cx, double cy, double pixel);

// The icon as `size` x `size` RGBA pixels, rows of 4 x size bytes.
std::vector<uint8_t> reel_icon_rgba(uint32_t size);

// The icon as an SVG document.
std::string reel_icon_svg();

}  // namespace kivo::desktop
