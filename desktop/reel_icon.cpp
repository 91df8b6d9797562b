/*
 * Draws a film reel by computing, for a point, how much of a pixel each round shape covers and
 * blending the colours from the rim inwards to the hub. The pixel icon samples that drawing once
 * per pixel centre and keeps the outer coverage as alpha, while the SVG lists the same circles as
 * text. Both take their radii and colours from the constants below, so a change there alters both.
 * Nothing is kept between calls.
 */
#include "desktop/reel_icon.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace kivo::desktop {
namespace {

// The reel of the end picture (encoder/synthetic_content.cpp), in its pixels: a gold rim, a dark
// face with six sprocket holes showing the night sky, and a bright hub. The desktop test holds the
// two drawings together.
constexpr double RIM_OUTER = 78.5;
constexpr double RIM_INNER = 70.5;
constexpr double HOLE_DISTANCE = 42;
constexpr double HOLE_RADIUS = 15;
constexpr double HOLE_ANGLE = 0.3;
constexpr double HUB_RADIUS = 11;
constexpr ReelColour RIM{200, 170, 60};
constexpr ReelColour FACE{60, 50, 40};
constexpr ReelColour HOLE{12, 16, 48};
constexpr ReelColour HUB{250, 220, 120};

// Linear blend: t = 0 gives a and t = 1 gives b. t is not clamped here, so callers pass values
// from 0 to 1.
ReelColour mix(ReelColour a, ReelColour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double edge(double inside, double pixel) { return std::clamp(inside / pixel, 0.0, 1.0); }

// The added half unit puts a point lying exactly on the radius at half coverage when pixel is 1.
double disc(double x, double y, double cx, double cy, double radius, double pixel) {
    return edge(radius + 0.5 - std::hypot(x - cx, y - cy), pixel);
}

uint8_t byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Hole k sits k * 60 degrees around the centre, turned by HOLE_ANGLE radians, so k runs from 0 to
// 5.
double hole_x(int k) { return HOLE_DISTANCE * std::cos(k * std::numbers::pi / 3 + HOLE_ANGLE); }
double hole_y(int k) { return HOLE_DISTANCE * std::sin(k * std::numbers::pi / 3 + HOLE_ANGLE); }

}  // namespace

double reel_coverage(double x, double y, double cx, double cy, double pixel) {
    return edge(RIM_OUTER - std::hypot(x - cx, y - cy), pixel);
}

// Layers are painted from the outside in, and later ones cover earlier ones. The rim is a ring
// made from the difference of two discs: at r = 74.5 and pixel 1 that is 1 - 0, full rim, while at
// r = 60 it is 1 - 1, none, and the face takes over.
ReelColour reel_colour(double x, double y, double cx, double cy, double pixel, ReelColour under) {
    const double r = std::hypot(x - cx, y - cy);
    ReelColour c = mix(under, RIM, edge(RIM_OUTER - r, pixel) - edge(RIM_INNER - r, pixel));
    c = mix(c, FACE, edge(RIM_INNER - r, pixel));
    for (int k = 0; k < 6; ++k)
        c = mix(c, HOLE, disc(x, y, cx + hole_x(k), cy + hole_y(k), HOLE_RADIUS, pixel));
    return mix(c, HUB, disc(x, y, cx, cy, HUB_RADIUS, pixel));
}

std::vector<uint8_t> reel_icon_rgba(uint32_t size) {
    // The rim touches the picture's edges but for a pixel's margin.
    const double pixel = (2 * RIM_OUTER + 2) / size;
    // Zero-filled, so the pixels skipped below stay fully transparent.
    std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            // Samples at the pixel's centre, measured from the middle of the picture. At size 48 a
            // pixel is 159 / 48 = 3.3125 units, so column 0 lies at -23.5 * 3.3125, about -77.8.
            const double rx = (x + 0.5 - size / 2.0) * pixel, ry = (y + 0.5 - size / 2.0) * pixel;
            const double alpha = reel_coverage(rx, ry, 0, 0, pixel);
            if (alpha <= 0) continue;
            // Over the rim's own colour, so that the antialiased outer edge fades by alpha alone.
            const ReelColour c = reel_colour(rx, ry, 0, 0, pixel, RIM);
            uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = byte(c.r);
            p[1] = byte(c.g);
            p[2] = byte(c.b);
            p[3] = byte(255 * alpha);
        }
    }
    return rgba;
}

std::string reel_icon_svg() {
    auto colour = [](ReelColour c) {
        char text[16];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(c.r), byte(c.g), byte(c.b));
        return std::string(text);
    };
    auto circle = [](double x, double y, double r, const std::string& fill) {
        char text[128];
        std::snprintf(text, sizeof text, "  <circle cx=\"%.3f\" cy=\"%.3f\" r=\"%.3f\" fill=\"%s\"/>\n", x, y,
                      r, fill.c_str());
        return std::string(text);
    };
    // One unit of margin around the rim gives a viewBox of -79.5 -79.5 159.0 159.0, the same
    // extent the pixel icon spans.
    const double half = RIM_OUTER + 1;
    char head[256];
    std::snprintf(head, sizeof head,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"%.1f "
                  "%.1f %.1f %.1f\">\n",
                  -half, -half, 2 * half, 2 * half);
    std::string svg = head;
    // SVG paints in document order, so the circles must run from rim to hub. Holes and hub get the
    // half unit that disc() adds.
    svg += circle(0, 0, RIM_OUTER, colour(RIM));
    svg += circle(0, 0, RIM_INNER, colour(FACE));
    for (int k = 0; k < 6; ++k) svg += circle(hole_x(k), hole_y(k), HOLE_RADIUS + 0.5, colour(HOLE));
    svg += circle(0, 0, HUB_RADIUS + 0.5, colour(HUB));
    svg += "</svg>\n";
    return svg;
}

}  // namespace kivo::desktop
