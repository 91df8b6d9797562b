#pragma once
// Pictures and sounds made by code: the clips the round-trip tests, the benchmarks and the demo
// movie are made of, and the built-in end picture.
#include <cstdint>
#include <vector>

#include "encoder/picture.h"

namespace kivo::encoder {

enum class SyntheticClip {
    GRADIENT,       // smooth colour gradients drifting sideways
    MOVING_SHAPES,  // discs and boxes moving over a soft background
    NOISE,          // fine grain over a gradient, new grain every frame
    TEXT,           // sharp black-on-white glyph strokes, scrolling
    FLAT,           // a few large flat areas that change colour now and then
    ALPHA_RAMP,     // shapes with an alpha plane ramping across the picture
    MOSAIC,         // random colours in 2 x 2 squares on the left half, single pixels on the right
};

// Frame `frame` (from 0) of a clip; ALPHA_RAMP pictures carry alpha, the others do not.
Picture synthetic_picture(SyntheticClip clip, int width, int height, int frame);

// Interleaved 16-bit sound: a melody of soft tones with a slow stereo drift.
std::vector<int16_t> synthetic_melody(uint32_t sample_rate, int channels, double seconds);

// A frame of the demo movie: moving shapes above a scrolling band of text.
Picture demo_picture(int width, int height, int frame);

// The player's end picture, 224 x 252.
Picture end_picture();

}  // namespace kivo::encoder
