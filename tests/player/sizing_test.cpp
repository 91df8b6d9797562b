// The scale rule, full screen keeping the shape and the automatic doubling.
#include <gtest/gtest.h>

#include <string>

#include "display/display_buffer.h"
#include "player/sizing.h"

namespace kivo {
namespace {

TEST(ScaleRule, EachRequestForm) {
    const struct {
        Rational requested;
        uint32_t movie;
        int32_t screen;
        int32_t size;
        uint32_t flags;
    } cases[] = {
        {{0, 0}, 320, 1024, 320, 0},                         // not asked
        {{640, 0}, 320, 1024, 320, 0},                       // no denominator
        {{320, 1}, 320, 1024, 320, 0},                       // its own size
        {{640, 1}, 320, 1024, 640, BUFSCALE_X_INT_STRETCH},  // whole factor
        {{480, 1}, 320, 1024, 480, BUFSCALE_X_STRETCH},      // any factor
        {{160, 1}, 320, 1024, 160, BUFSCALE_X_INT_SHRINK},
        {{200, 1}, 320, 1024, 200, BUFSCALE_X_SHRINK},
        {{1001, 2}, 320, 1024, 500, BUFSCALE_X_STRETCH},  // N / D truncated
        {{-1, 1}, 320, 1024, 1024, BUFSCALE_X_STRETCH},   // the screen's size
        {{-1, 1}, 256, 1024, 1024, BUFSCALE_X_INT_STRETCH},
        {{-2, 1}, 320, 1024, 640, BUFSCALE_X_INT_STRETCH},  // a factor
        {{-3, 2}, 320, 1024, 480, BUFSCALE_X_STRETCH},
        {{-1, 2}, 320, 1024, 160, BUFSCALE_X_INT_SHRINK},
        {{-2147483647 - 1, 1}, 320, 1024, 2147483647, BUFSCALE_X_INT_STRETCH},  // no overflow: clamped
    };
    for (const auto& c : cases) {
        ScaledDimension d = scale_dimension(c.requested, c.movie, c.screen, SCALE_UNIT_X);
        EXPECT_EQ(d.size, c.size) << c.requested.numerator << "/" << c.requested.denominator;
        EXPECT_EQ(d.buffer_flags, c.flags) << c.requested.numerator << "/" << c.requested.denominator;
    }
    // The height's unit gives the vertical bits.
    EXPECT_EQ(scale_dimension({480, 1}, 240, 768, SCALE_UNIT_Y).buffer_flags, BUFSCALE_Y_INT_STRETCH);
    EXPECT_EQ(scale_dimension({100, 1}, 240, 768, SCALE_UNIT_Y).buffer_flags, BUFSCALE_Y_SHRINK);
}

TEST(ScaleRule, FullScreenKeepsTheMoviesShape) {
    PlayerSettings s;
    s.width = {-1, 1};
    s.height = {-1, 1};
    s.screen_width = 1280;
    s.screen_height = 1024;
    PictureSize p = resolve_picture_size(s, 720, 576);
    EXPECT_EQ(p.width, 1280);
    EXPECT_EQ(p.height, 1024);
    s.screen_width = 1024;
    s.screen_height = 768;
    p = resolve_picture_size(s, 720, 576);
    EXPECT_EQ(p.width, 960);
    EXPECT_EQ(p.height, 768);
    EXPECT_EQ(p.buffer_flags, BUFSCALE_X_STRETCH | BUFSCALE_Y_STRETCH);
    // A screen narrower than the shape: full width, height by the shape.
    s.screen_width = 800;
    s.screen_height = 768;
    p = resolve_picture_size(s, 720, 576);
    EXPECT_EQ(p.width, 800);
    EXPECT_EQ(p.height, 640);
    // Only both at -1 keep the shape; one alone takes the screen's dimension.
    s.height = {0, 0};
    p = resolve_picture_size(s, 720, 576);
    EXPECT_EQ(p.width, 800);
    EXPECT_EQ(p.height, 576);
}

TEST(AutomaticDoubling, HeightWidthOrBothDoubledExactly) {
    EXPECT_EQ(automatic_doubling_mode(320, 240, 320, 480), 1u);
    EXPECT_EQ(automatic_doubling_mode(320, 240, 640, 240), 3u);
    EXPECT_EQ(automatic_doubling_mode(320, 240, 640, 480), 4u);
    EXPECT_EQ(automatic_doubling_mode(320, 240, 320, 240), 0u);
    EXPECT_EQ(automatic_doubling_mode(320, 240, 960, 720), 0u);  // three times: the buffer stretches
    EXPECT_EQ(automatic_doubling_mode(320, 240, 640, 360), 0u);
    EXPECT_EQ(automatic_doubling_mode(0, 240, 0, 480), 0u);

    // /H480 on a 320 x 240 movie: the width stays the movie's, so the copy-out doubles the height.
    PlayerSettings s;
    s.height = {480, 1};
    s.screen_width = 1024;
    s.screen_height = 768;
    PictureSize p = resolve_picture_size(s, 320, 240);
    EXPECT_EQ(automatic_doubling_mode(320, 240, p.width, p.height), 1u);
}

TEST(FitKeepingShape, LargestCentredRectangleOfTheShape) {
    const struct {
        int32_t shape_width, shape_height, area_x, area_y, area_width, area_height;
        PictureRect fit;
    } cases[] = {
        {64, 48, 0, 0, 800, 600, {0, 0, 800, 600}},       // same shape: fills it
        {96, 48, 0, 0, 800, 600, {0, 100, 800, 400}},     // wider: bars above and below
        {320, 240, 0, 0, 500, 200, {117, 0, 266, 200}},   // taller: bars left and right, truncated
        {320, 240, 0, 30, 800, 570, {20, 30, 760, 570}},  // an area below a band
        {320, 240, 0, 0, 320, 240, {0, 0, 320, 240}},     // its own size
        {10000, 1, 0, 0, 100, 100, {0, 49, 100, 1}},      // never thinner than a pixel
        {0, 0, 5, 5, 30, 20, {5, 5, 30, 20}},             // no shape: the whole area
        {64, 48, 0, 0, 0, -4, {0, 0, 1, 1}},              // no area: one pixel
    };
    for (const auto& c : cases) {
        const PictureRect r =
            fit_keeping_shape(c.shape_width, c.shape_height, c.area_x, c.area_y, c.area_width, c.area_height);
        SCOPED_TRACE(std::to_string(c.shape_width) + "x" + std::to_string(c.shape_height) + " in " +
                     std::to_string(c.area_width) + "x" + std::to_string(c.area_height));
        EXPECT_EQ(r.x, c.fit.x);
        EXPECT_EQ(r.y, c.fit.y);
        EXPECT_EQ(r.width, c.fit.width);
        EXPECT_EQ(r.height, c.fit.height);
    }
}

}  // namespace
}  // namespace kivo
