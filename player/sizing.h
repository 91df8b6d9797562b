#pragma once
// How big the picture is shown: the scale rule for one dimension, full screen keeping the movie's
// shape, and the doubling the copy-out does instead of the display buffer.
#include <cstdint>

#include "player/settings.h"

namespace kivo {

// Display-buffer scaling needs of the width (unit X) and of the height (unit Y): the unit times
// 8 is a whole-factor stretch, 4 a stretch, 2 a whole-factor shrink, 1 a shrink.
constexpr uint32_t SCALE_UNIT_X = 0x10000000;
constexpr uint32_t SCALE_UNIT_Y = 0x01000000;

struct ScaledDimension {
    int32_t size;
    uint32_t buffer_flags;  // scaling needs to OR into the display-buffer flags
};

// requested: /W or /H; movie: the movie's dimension; screen: the screen's.
ScaledDimension scale_dimension(Rational requested, uint32_t movie, int32_t screen, uint32_t unit);

// /W-1 /H-1: the largest size of the movie's shape that fits the screen, in pixels.
void full_screen_keeping_shape(uint32_t movie_width, uint32_t movie_height, int32_t screen_width,
                               int32_t screen_height, int32_t* width, int32_t* height);

struct PictureSize {
    int32_t width, height;
    uint32_t buffer_flags;
};

// The picture's size from the switches (both rules above).
PictureSize resolve_picture_size(const PlayerSettings& settings, uint32_t movie_width, uint32_t movie_height);

// When the movie has no scaling mode and the size is the movie's doubled in height, width or
// both: the scaling mode (1, 3 or 4) that makes the copy-out double it; 0 otherwise.
uint32_t automatic_doubling_mode(uint32_t movie_width, uint32_t movie_height, int32_t width, int32_t height);

// Where a picture of this shape goes in an area: as large as fits keeping its shape (at least one
// pixel each way), centred. A shape of no size fills the area.
struct PictureRect {
    int32_t x, y, width, height;
};
PictureRect fit_keeping_shape(int32_t shape_width, int32_t shape_height, int32_t area_x, int32_t area_y,
                              int32_t area_width, int32_t area_height);

}  // namespace kivo
