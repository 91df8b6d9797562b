// The scale rule, full screen keeping the shape and the automatic doubling.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kivo
