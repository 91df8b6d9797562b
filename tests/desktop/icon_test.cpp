// The icon is the end picture's film reel.
#include <gtest/gtest.h>

#include <cmath>

#include "desktop/reel_icon.h"
#include "encoder/synthetic_content.h"

namespace kivo {
namespace {

TEST(ReelIcon, IsTheEndPicturesReel) {
    const encoder::Picture end = encoder::end_picture();
    const double cx = end.width / 2.0, cy = end.height * 0.55;
    int compared = 0;
    for (int y = 0; y < end.height; ++y) {
        for (int x = 0; x < end.width; ++x) {
            // Inside the rim, leaving out the face's soft edge, where stars of the sky show through.
            const double r = std::hypot(x - cx, y - cy);
            if (r > 77 || (r > 69.5 && r < 71.5)) continue;
            // The end picture's sky behind the reel.
            const desktop::ReelColour sky{12.0 + 30.0 * y / end.height, 16.0 + 20.0 * y / end.height,
                                          48.0 + 70.0 * y / end.height};
            const desktop::ReelColour c = desktop::reel_colour(x, y, cx, cy, 1, sky);
            const double luma = 16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255;
            ASSERT_NEAR(end.luma[static_cast<size_t>(y) * end.width + x], luma, 1.0) << x << "," << y;
            compared++;
        }
    }
    EXPECT_GT(compared, 15000);
}

TEST(ReelIcon, OpaqueReelOnATransparentGround) {
    for (uint32_t size : {48u, 256u}) {
        const std::vector<uint8_t> rgba = desktop::reel_icon_rgba(size);
        ASSERT_EQ(rgba.size(), size_t{size} * size * 4);
        auto alpha = [&](uint32_t x, uint32_t y) { return rgba[(size_t{y} * size + x) * 4 + 3]; };
        EXPECT_EQ(alpha(0, 0), 0);
        EXPECT_EQ(alpha(size - 1, size - 1), 0);
        EXPECT_EQ(alpha(size / 2, size / 2), 255);
        EXPECT_EQ(alpha(size / 2, size / 16), 255);  // the rim reaches almost to the edge
        // The hub is the brightest part.
        const uint8_t* hub = &rgba[(size_t{size / 2} * size + size / 2) * 4];
        EXPECT_GT(hub[0], 240);
    }
    const std::string svg = desktop::reel_icon_svg();
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

}  // namespace
}  // namespace kivo
