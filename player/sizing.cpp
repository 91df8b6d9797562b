/*
 * Picture sizes are worked out here in 64-bit integers and narrowed by clamping, with no state
 * kept between calls. resolve_picture_size first turns a request for full screen in both
 * directions into plain pixel sizes, then passes width and height separately through
 * scale_dimension and merges their flags.
 */
#include "player/sizing.h"

#include <limits>

namespace kivo {
namespace {

// Out-of-range values stick at the nearest limit; a plain cast would turn a huge size negative.
int32_t clamp_to_int32(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

ScaledDimension scale_dimension(Rational requested, uint32_t movie, int32_t screen, uint32_t unit) {
    const int64_t n = requested.numerator, d = requested.denominator;
    // Either part being 0 means the movie's own size, and returning here keeps d out of the
    // divisions below.
    if (n == 0 || d == 0) return ScaledDimension{clamp_to_int32(movie), 0};
    int64_t v;
    // Positive ratios are pixels, negative ones multiples of the movie: 640/1 gives 640, -3/2 of
    // 320 gives 480. Only exactly -1/1 means the screen; -2/2 gives the movie's size.
    if (n > 0)
        v = n / d;
    else if (n == -1 && d == 1)
        v = screen;
    else
        v = static_cast<int64_t>(movie) * (-n) / d;
    // Whole factors are tested first, as they also satisfy the plain comparisons. For a movie of
    // 320: 640 gives unit * 8, 480 unit * 4, 160 unit * 2, 200 unit * 1, and 320 none.
    const int64_t m = movie;
    uint32_t flags = 0;
    if (m != 0 && v != m && v % m == 0)
        flags = unit * 8;
    else if (v != 0 && v != m && m % v == 0)
        flags = unit * 2;
    else if (v > m)
        flags = unit * 4;
    else if (v < m)
        flags = unit * 1;
    return ScaledDimension{clamp_to_int32(v), flags};
}

void full_screen_keeping_shape(uint32_t movie_width, uint32_t movie_height, int32_t screen_width,
                               int32_t screen_height, int32_t* width, int32_t* height) {
    if (movie_width == 0 || movie_height == 0) {
        *width = screen_width;
        *height = screen_height;
        return;
    }
    // e is the width at full screen height. 1920x800 on 1024x768 gives 1843, too wide, so the
    // width becomes 1024 and the height 426.
    const int64_t e = int64_t{movie_width} * screen_height / movie_height;
    if (screen_width < e) {
        *width = screen_width;
        *height = clamp_to_int32(int64_t{movie_height} * screen_width / movie_width);
    } else {
        *width = clamp_to_int32(e);
        *height = screen_height;
    }
}

PictureSize resolve_picture_size(const PlayerSettings& s, uint32_t movie_width, uint32_t movie_height) {
    Rational w = s.width, h = s.height;
    // With only one of the two at -1/1, that dimension alone takes the screen's size and the shape
    // is not kept.
    if (w == Rational{-1, 1} && h == Rational{-1, 1}) {
        int32_t fw, fh;
        full_screen_keeping_shape(movie_width, movie_height, s.screen_width, s.screen_height, &fw, &fh);
        w = Rational{fw, 1};
        h = Rational{fh, 1};
    }
    ScaledDimension x = scale_dimension(w, movie_width, s.screen_width, SCALE_UNIT_X);
    ScaledDimension y = scale_dimension(h, movie_height, s.screen_height, SCALE_UNIT_Y);
    return PictureSize{x.size, y.size, x.buffer_flags | y.buffer_flags};
}

uint32_t automatic_doubling_mode(uint32_t movie_width, uint32_t movie_height, int32_t width, int32_t height) {
    // A zero dimension would count as both same and doubled, since 0 == 2 * 0.
    if (movie_width == 0 || movie_height == 0) return 0;
    const int64_t mw = movie_width, mh = movie_height;
    const bool same_width = width == mw, same_height = height == mh;
    const bool double_width = width == 2 * mw, double_height = height == 2 * mh;
    if (same_width && double_height) return 1;
    if (double_width && same_height) return 3;
    if (double_width && double_height) return 4;
    return 0;
}

PictureRect fit_keeping_shape(int32_t shape_width, int32_t shape_height, int32_t area_x, int32_t area_y,
                              int32_t area_width, int32_t area_height) {
    const int64_t aw = area_width > 1 ? area_width : 1, ah = area_height > 1 ? area_height : 1;
    int64_t w = aw, h = ah;
    if (shape_width > 0 && shape_height > 0) {
        // Full width is tried first. A 4:3 shape in 1000x600 would need height 750, so it becomes
        // 800x600, placed 100 pixels in.
        h = aw * shape_height / shape_width;
        if (h > ah) {
            h = ah;
            w = ah * shape_width / shape_height;
        }
        if (w < 1) w = 1;
        if (h < 1) h = 1;
    }
    return PictureRect{clamp_to_int32(area_x + (aw - w) / 2), clamp_to_int32(area_y + (ah - h) / 2),
                       clamp_to_int32(w), clamp_to_int32(h)};
}

}  // namespace kivo
