/*
 * Computes pictures and sound from formulas alone, with no state kept between calls, so frames can
 * be made in any order. Each picture is a function from pixel position to an Rgb colour, which
 * paint calls once per pixel before storing luma and averaged chroma. What looks random comes from
 * hash3 over coordinates, a frame number or a fixed constant, and so repeats exactly. demo_picture
 * splices rows of two finished clips together, while synthetic_melody builds its samples directly
 * from the time of each sample.
 */
#include "encoder/synthetic_content.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo::encoder {
namespace {

struct Rgb {
    double r, g, b;
};

// Rounds first and clamps after, so 254.6 becomes 255 and -3 becomes 0. The long literals match
// what lround returns, as std::clamp needs one common type.
uint8_t byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Writes an RGB picture (one colour per pixel through a function) as studio-range 4:2:0.
template <typename ColourAt>
void paint(Picture& p, ColourAt colour_at) {
    const int w = p.width, h = p.height, cw = p.chroma_width();
    // Chroma is summed unrounded and divided at the end. n counts the pixels behind each sample,
    // because at an odd right or bottom edge a sample covers 2 pixels or 1, not 4.
    std::vector<double> cb(p.cb.size(), 0), cr(p.cr.size(), 0), n(p.cb.size(), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Rgb c = colour_at(x, y);
            p.luma[static_cast<size_t>(y) * w + x] =
                byte(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255);
            const size_t i = static_cast<size_t>(y / 2) * cw + x / 2;
            // The weights of each chroma sum add up to 0, so a grey pixel gives 128 whatever its
            // brightness; the luma weights add up to 219, so white gives 235.
            cb[i] += 128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255;
            cr[i] += 128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255;
            n[i] += 1;
        }
    }
    for (size_t i = 0; i < cb.size(); ++i) {
        p.cb[i] = byte(cb[i] / n[i]);
        p.cr[i] = byte(cr[i] / n[i]);
    }
}

// Each step can be undone, so distinct inputs keep distinct results; 0 maps to 0.
uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// A hash of three small integers (cell or pixel coordinates and a frame), in unsigned arithmetic.
uint32_t hash3(int a, int b, int c) {
    return hash(static_cast<uint32_t>(a) * 0x9E3779B1u +
                hash(static_cast<uint32_t>(b) * 0x85EBCA77u + static_cast<uint32_t>(c)));
}

// shift is in pixels. Red and blue stay within 25.5 to 229.5 and green within 51 to 204, which
// leaves room for the 15.5 of grain that NOISE adds without clipping.
Rgb gradient_colour(int x, int y, int w, int h, double shift) {
    const double u = (x + shift) / w, v = double(y) / h;
    return {255 * (0.5 + 0.4 * std::sin(2.5 * u + 0.3)), 255 * (0.2 + 0.6 * v),
            255 * (0.5 + 0.4 * std::cos(1.7 * u + v))};
}

// Soft anti-aliased coverage of a disc.
double disc(double x, double y, double cx, double cy, double radius) {
    // The edge is one pixel wide: for radius 11 the coverage is 1 up to distance 10.5, 0.5 at 11
    // and 0 from 11.5 on.
    const double d = std::hypot(x - cx, y - cy);
    return std::clamp(radius + 0.5 - d, 0.0, 1.0);
}

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Glyph-like strokes: a fixed pseudo-random pattern of bars in 6 x 8 cells.
bool glyph_ink(int x, int y) {
    if (x < 0 || y < 0) {
        return false;
    }
    // Cells repeat every 7 by 11 pixels with ink only in the first 5 by 8, which leaves gaps
    // between glyphs and lines. Every sixth line of cells stays blank.
    const int cell_x = x / 7, cell_y = y / 11, in_x = x % 7, in_y = y % 11;
    if (in_x >= 5 || in_y >= 8 || cell_y % 6 == 5) {
        return false;
    }
    // The low three bits decide on a space, about one cell in eight; the next five each switch one
    // bar on, so the two choices do not interfere.
    const uint32_t shape = hash3(cell_x, cell_y, 0);
    if ((shape & 7) == 0) {
        return false;  // a space
    }
    const bool vertical_left = shape & 8, vertical_right = shape & 16, top = shape & 32, middle = shape & 64,
               bottom = shape & 128;
    return (vertical_left && in_x == 0) || (vertical_right && in_x == 4) || (top && in_y == 0) ||
           (middle && in_y == 3) || (bottom && in_y == 7);
}

}  // namespace

Picture synthetic_picture(SyntheticClip clip, int width, int height, int frame) {
    Picture p;
    p.allocate(width, height, clip == SyntheticClip::ALPHA_RAMP);
    const double t = frame;
    switch (clip) {
        case SyntheticClip::GRADIENT:
            paint(p, [&](int x, int y) { return gradient_colour(x, y, width, height, 2.0 * t); });
            break;
        case SyntheticClip::MOVING_SHAPES:
        case SyntheticClip::ALPHA_RAMP: {
            const double cx1 = width * 0.3 + 3 * t, cy1 = height * 0.4 + 1.5 * t;
            const double cx2 = width * 0.7 - 2 * t, cy2 = height * 0.6;
            const double bx = width * 0.1 + 2.5 * t, by = height * 0.15 + t;
            paint(p, [&](int x, int y) {
                Rgb c{40.0 + 60.0 * y / height, 60, 90.0 + 50.0 * x / width};
                if (x >= bx && x < bx + width * 0.2 && y >= by && y < by + height * 0.2) {
                    c = {230, 200, 40};
                }
                c = mix(c, {220, 60, 50}, disc(x, y, cx1, cy1, height * 0.18));
                c = mix(c, {240, 240, 240}, disc(x, y, cx2, cy2, height * 0.12));
                return c;
            });
            if (clip == SyntheticClip::ALPHA_RAMP) {
                for (int y = 0; y < height; ++y) {
                    for (int x = 0; x < width; ++x) {
                        // Alpha uses the full 0 to 255: a width of 5 gives 0, 64, 128, 191, 255.
                        // The max avoids dividing by zero when the width is 1.
                        p.alpha[static_cast<size_t>(y) * width + x] =
                            byte(255.0 * x / std::max(1, width - 1));
                    }
                }
            }
            break;
        }
        case SyntheticClip::NOISE:
            paint(p, [&](int x, int y) {
                const Rgb base = gradient_colour(x, y, width, height, 0);
                const double grain = double(hash3(frame, y, x) & 31) - 15.5;
                return Rgb{base.r + grain, base.g + grain, base.b + grain};
            });
            break;
        case SyntheticClip::TEXT:
            paint(p, [&](int x, int y) {
                return glyph_ink(x + 2 * frame, y) ? Rgb{10, 10, 30} : Rgb{245, 245, 235};
            });
            break;
        case SyntheticClip::MOSAIC:
            paint(p, [&](int x, int y) {
                const bool big = x < width / 2;
                // The left half moves by one whole 2 x 2 square per frame, so its squares stay on
                // the chroma grid. The right half does not depend on the frame and stands still.
                const uint32_t h = big ? hash3(y / 2, (x + 2 * frame) / 2, 1) : hash3(y, x, 2);
                return Rgb{double(h & 255), double((h >> 8) & 255), double((h >> 16) & 255)};
            });
            break;
        case SyntheticClip::FLAT: {
            const int phase = frame / 5;
            paint(p, [&](int x, int y) {
                // Numbers a grid of 3 by 2 areas from 0 to 5. Only area 4, the bottom middle,
                // takes the phase into its hash, so it alone changes, every 5 frames.
                const int area = (x * 3 / std::max(1, width)) + 3 * (y * 2 / std::max(1, height));
                const uint32_t h = hash3(area, area == 4 ? phase : 0, 3);
                return Rgb{double(h & 255), double((h >> 8) & 255), double((h >> 16) & 255)};
            });
            break;
        }
    }
    return p;
}

std::vector<int16_t> synthetic_melody(uint32_t sample_rate, int channels, double seconds) {
    const size_t frames = static_cast<size_t>(sample_rate * seconds);
    std::vector<int16_t> out(frames * static_cast<size_t>(channels));
    const double notes[] = {261.63, 329.63, 392.00, 523.25, 392.00, 329.63, 293.66, 349.23};
    const double note_length = 0.375;
    for (size_t i = 0; i < frames; ++i) {
        const double time = double(i) / sample_rate;
        const int note = static_cast<int>(time / note_length);
        const double local = time - note * note_length;
        const double f = notes[note % 8];
        // Each note rises from silence over 25 ms, then decays to about a third by its end at
        // 0.375 s.
        const double envelope = std::min(1.0, local * 40) * std::exp(-3.0 * local);
        const double tone = envelope * (std::sin(2 * std::numbers::pi * f * time) +
                                        0.3 * std::sin(4 * std::numbers::pi * f * time));
        // pan swings between 0.1 and 0.9 once in 4 seconds. With tone at most 1.3, the louder side
        // peaks below 12000 * 1.3 * 0.9 = 14040, well inside 16 bits.
        const double pan = 0.5 + 0.4 * std::sin(2 * std::numbers::pi * 0.25 * time);
        if (channels == 1) {
            out[i] = static_cast<int16_t>(9000 * tone);
        } else {
            out[2 * i] = static_cast<int16_t>(12000 * tone * (1 - pan));
            out[2 * i + 1] = static_cast<int16_t>(12000 * tone * pan);
        }
    }
    return out;
}

Picture demo_picture(int width, int height, int frame) {
    Picture p = synthetic_picture(SyntheticClip::MOVING_SHAPES, width, height, frame);
    const Picture text = synthetic_picture(SyntheticClip::TEXT, width, height, frame);
    const int band = height - height / 5;
    for (int y = band; y < height; ++y) {
        std::copy_n(text.luma.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                    p.luma.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    const int cw = p.chroma_width();
    // Chroma rows cover two luma rows, so the band starts at half the height. With height 108,
    // band is 87 and chroma row 43 also colours luma row 86, just above the text.
    for (int y = band / 2; y < p.chroma_height(); ++y) {
        std::copy_n(text.cb.begin() + static_cast<std::ptrdiff_t>(y) * cw, cw,
                    p.cb.begin() + static_cast<std::ptrdiff_t>(y) * cw);
        std::copy_n(text.cr.begin() + static_cast<std::ptrdiff_t>(y) * cw, cw,
                    p.cr.begin() + static_cast<std::ptrdiff_t>(y) * cw);
    }
    return p;
}

Picture end_picture() {
    constexpr int W = 224, H = 252;
    Picture p;
    p.allocate(W, H, false);
    // A night sky with a rising film reel: a dark gradient, a ring of sprocket holes around a
    // bright hub, and a band of stars.
    paint(p, [&](int x, int y) {
        Rgb c{12.0 + 30.0 * y / H, 16.0 + 20.0 * y / H, 48.0 + 70.0 * y / H};
        if ((hash3(y, x, 4) % 97) == 0 && y < 90) {
            c = {230, 230, 255};
        }
        const double cx = W / 2.0, cy = H * 0.55;
        const double r = std::hypot(x - cx, y - cy);
        // The difference of two disc coverages leaves a ring from radius 70 to 78: at r = 75 it is
        // 1 - 0, at r = 60 it is 1 - 1.
        c = mix(c, {200, 170, 60}, std::clamp(78.5 - r, 0.0, 1.0) - std::clamp(70.5 - r, 0.0, 1.0));
        c = mix(c, {60, 50, 40}, std::clamp(70.5 - r, 0.0, 1.0));
        for (int k = 0; k < 6; ++k) {
            const double a = k * std::numbers::pi / 3 + 0.3;
            // Holes must be drawn after the reel's face, since later mixes cover earlier ones.
            // Centres 42 out with radius 15 span 27 to 57, clear of both hub and rim.
            c = mix(c, {12, 16, 48}, disc(x, y, cx + 42 * std::cos(a), cy + 42 * std::sin(a), 15));
        }
        c = mix(c, {250, 220, 120}, disc(x, y, cx, cy, 11));
        // The base the reel stands on.
        if (y > H - 28) {
            c = mix(c, {90, 30, 30}, 0.8);
        }
        return c;
    });
    return p;
}

}  // namespace kivo::encoder
