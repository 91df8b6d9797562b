// The on-screen display's drawing into every surface type, the picture it gives back, and the
// arithmetic of its bar and texts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "convert/surface_types.h"
#include "player/osd.h"
#include "player/osd_draw.h"

namespace kivo {
namespace {

constexpr int GUARD = 64;  // bytes before and after the surface that nothing may touch

// A surface of a type over random bytes, with guard bytes around it.
struct TestSurface {
    TestSurface(uint32_t type, int32_t width, int32_t height) {
        const int bytes = surface_bytes_per_pixel(type);
        pitch = width * bytes + 12;  // rows longer than the picture, as locked surfaces have
        size_t size = static_cast<size_t>(pitch) * height;
        if (type == SURFACE_YV12) size += 2 * static_cast<size_t>(pitch / 2) * (height / 2);
        memory.resize(size + 2 * GUARD);
        std::mt19937 random(type * 7919 + static_cast<uint32_t>(width));
        for (uint8_t& b : memory) b = static_cast<uint8_t>(random());
        surface = OsdSurface{memory.data() + GUARD, pitch, width, height, type};
    }
    int32_t pitch;
    std::vector<uint8_t> memory;
    OsdSurface surface;
};

// Offset of pixel (x, y) of each plane the type has: the pixel's own bytes, then its chroma.
std::vector<size_t> pixel_offsets(const TestSurface& t, int32_t x, int32_t y) {
    const uint32_t type = t.surface.type;
    const int bytes = surface_bytes_per_pixel(type);
    std::vector<size_t> at;
    const size_t row = GUARD + static_cast<size_t>(y) * t.pitch;
    for (int i = 0; i < bytes; ++i) at.push_back(row + static_cast<size_t>(x) * bytes + i);
    if (type == SURFACE_YV12 && x / 2 < t.surface.width / 2 && y / 2 < t.surface.height / 2) {
        const size_t v = GUARD + static_cast<size_t>(t.pitch) * t.surface.height;
        const size_t u = v + static_cast<size_t>(t.pitch / 2) * (t.surface.height / 2);
        const size_t chroma = static_cast<size_t>(y / 2) * (t.pitch / 2) + x / 2;
        at.push_back(v + chroma);
        at.push_back(u + chroma);
    }
    return at;
}

struct GreyCase {
    uint32_t type;
    // The bytes of pixel (x, y) at grey 128 and at 255, in the order pixel_offsets lists them; for the
    // packed YUV types at an even x (the pixel's luma and the pair's first chroma byte).
    std::vector<uint8_t> mid, white;
};

// Worked out by hand from each type's channel layout (video-range luma 16 to 235, neutral chroma).
const GreyCase kGreyCases[] = {
    {SURFACE_PAL8, {0xA4}, {0xFF}},  // r3 g3 b2 from bit 0
    {SURFACE_BGR24, {0x80, 0x80, 0x80}, {0xFF, 0xFF, 0xFF}},
    {SURFACE_RGB24, {0x80, 0x80, 0x80}, {0xFF, 0xFF, 0xFF}},
    {SURFACE_BGRX32, {0x80, 0x80, 0x80, 0x00}, {0xFF, 0xFF, 0xFF, 0x00}},
    {SURFACE_RGBX32, {0x80, 0x80, 0x80, 0x00}, {0xFF, 0xFF, 0xFF, 0x00}},
    {SURFACE_BGRA32, {0x80, 0x80, 0x80, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},  // opaque
    {SURFACE_RGBA32, {0x80, 0x80, 0x80, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
    {SURFACE_ARGB4444, {0x88, 0xF8}, {0xFF, 0xFF}},
    {SURFACE_ARGB1555, {0x10, 0xC2}, {0xFF, 0xFF}},
    {SURFACE_RGB555, {0x10, 0x42}, {0xFF, 0x7F}},
    {SURFACE_RGB565, {0x10, 0x84}, {0xFF, 0xFF}},
    {SURFACE_RGB655, {0x10, 0x82}, {0xFF, 0xFF}},  // r6 at 10, g5 at 5, b5
    {SURFACE_RGB664, {0x08, 0x82}, {0xFF, 0xFF}},  // r6 at 10, g6 at 4, b4
    {SURFACE_YUY2, {0x7E, 0x80}, {0xEB, 0x80}},
    {SURFACE_UYVY, {0x80, 0x7E}, {0x80, 0xEB}},
    {SURFACE_YV12, {0x7E, 0x80, 0x80}, {0xEB, 0x80, 0x80}},
};

std::vector<uint8_t> bytes_at(const TestSurface& t, int32_t x, int32_t y) {
    std::vector<uint8_t> out;
    for (size_t at : pixel_offsets(t, x, y)) out.push_back(t.memory[at]);
    return out;
}

// Every byte a rectangle's pixels own (their planes' bytes), as offsets into the memory.
std::vector<bool> owned_bytes(const TestSurface& t, const OsdRect& r) {
    std::vector<bool> owned(t.memory.size(), false);
    for (int32_t y = r.y; y < r.y + r.height; ++y)
        for (int32_t x = r.x; x < r.x + r.width; ++x)
            for (size_t at : pixel_offsets(t, x, y)) owned[at] = true;
    return owned;
}

TEST(OsdDraw, GreyHasItsFormInEveryTypeAndTouchesNothingElse) {
    for (const GreyCase& c : kGreyCases) {
        SCOPED_TRACE(surface_descriptor(c.type).name);
        // An odd rectangle reaching past the right and bottom edges of an odd-sized surface.
        TestSurface t(c.type, 37, 23);
        const std::vector<uint8_t> before = t.memory;
        const OsdRect fitted = osd_fit_rect(t.surface, OsdRect{31, 17, 40, 40});
        const bool yuv = c.type >= SURFACE_YUY2;
        EXPECT_EQ(fitted.x, yuv ? 30 : 31);
        EXPECT_EQ(fitted.y, c.type == SURFACE_YV12 ? 16 : 17);
        EXPECT_EQ(fitted.x + fitted.width, 37);
        EXPECT_EQ(fitted.y + fitted.height, 23);

        OsdSavedRegion saved;
        saved.save(t.surface, OsdRect{31, 17, 40, 40});
        osd_fill_grey(t.surface, OsdRect{31, 17, 40, 40}, 128);
        EXPECT_EQ(bytes_at(t, 32, 18), c.mid);
        osd_fill_grey(t.surface, OsdRect{31, 17, 40, 40}, 255);
        EXPECT_EQ(bytes_at(t, 32, 18), c.white);
        const std::vector<bool> owned = owned_bytes(t, fitted);
        size_t outside_changed = 0;
        for (size_t i = 0; i < t.memory.size(); ++i)
            if (!owned[i] && t.memory[i] != before[i]) ++outside_changed;
        EXPECT_EQ(outside_changed, 0u);

        ASSERT_TRUE(saved.restore(t.surface));
        EXPECT_EQ(t.memory, before) << "the picture under the display comes back exactly";
    }
}

TEST(OsdDraw, RectanglesOutsideTheSurfaceDrawNothing) {
    for (const OsdRect r : {OsdRect{-50, 0, 40, 10}, OsdRect{0, 30, 10, 10}, OsdRect{5, 5, 0, 9},
                            OsdRect{0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFF0, 0x7FFFFFF0}}) {
        TestSurface t(SURFACE_YV12, 20, 20);
        const std::vector<uint8_t> before = t.memory;
        EXPECT_TRUE(osd_rect_empty(osd_fit_rect(t.surface, r)));
        osd_fill_grey(t.surface, r, 255);
        OsdSavedRegion saved;
        saved.save(t.surface, r);
        EXPECT_FALSE(saved.kept());
        EXPECT_EQ(t.memory, before);
    }
    // A rectangle from a negative corner is cut at the edge.
    TestSurface t(SURFACE_BGRX32, 20, 20);
    const OsdRect cut = osd_fit_rect(t.surface, OsdRect{-5, -3, 10, 10});
    EXPECT_EQ(cut.x, 0);
    EXPECT_EQ(cut.y, 0);
    EXPECT_EQ(cut.width, 5);
    EXPECT_EQ(cut.height, 7);
}

TEST(OsdDraw, SavedPictureGoesBackOnlyToASurfaceLikeItsOwn) {
    TestSurface t(SURFACE_RGB565, 16, 16);
    OsdSavedRegion saved;
    EXPECT_FALSE(saved.restore(t.surface)) << "nothing kept yet";
    saved.save(t.surface, OsdRect{2, 2, 4, 4});
    for (const OsdSurface other : {OsdSurface{t.surface.pixels, t.pitch, 15, 16, SURFACE_RGB565},
                                   OsdSurface{t.surface.pixels, t.pitch, 16, 16, SURFACE_RGB555}}) {
        const std::vector<uint8_t> before = t.memory;
        EXPECT_FALSE(saved.restore(other));
        EXPECT_EQ(t.memory, before);
    }
    EXPECT_TRUE(saved.restore(t.surface));
}

TEST(OsdDraw, MaskBlendsFromTheBoxToTheTextByCoverageInsideTheClip) {
    TestSurface t(SURFACE_BGRX32, 12, 8);
    const TestSurface untouched = t;
    OsdMask mask;
    mask.width = 3;
    mask.height = 2;
    mask.coverage = {0, 128, 255, 255, 255, 255};
    // The clip leaves the mask's last column out.
    osd_draw_mask(t.surface, OsdRect{0, 0, 5, 8}, mask, 3, 4, 40, 240);
    EXPECT_EQ(bytes_at(t, 3, 4), (std::vector<uint8_t>{40, 40, 40, 0}));
    EXPECT_EQ(bytes_at(t, 4, 4), (std::vector<uint8_t>{140, 140, 140, 0}));
    EXPECT_EQ(bytes_at(t, 4, 5), (std::vector<uint8_t>{240, 240, 240, 0}));
    EXPECT_EQ(bytes_at(t, 5, 4), bytes_at(untouched, 5, 4));
    EXPECT_EQ(bytes_at(t, 2, 4), bytes_at(untouched, 2, 4));
    // A mask shorter than its size says draws nothing.
    mask.coverage.resize(5);
    const std::vector<uint8_t> drawn = t.memory;
    osd_draw_mask(t.surface, OsdRect{0, 0, 12, 8}, mask, 0, 0, 0, 255);
    EXPECT_EQ(t.memory, drawn);
}

TEST(OsdBar, PressedPointsAndTheFillAgree) {
    const struct {
        int64_t x, width;
        uint32_t frames, expected;
    } cases[] = {
        {0, 240, 150, 1},     {-3, 240, 150, 1},     {60, 240, 150, 38}, {239, 240, 150, 150},
        {240, 240, 150, 150}, {5000, 240, 150, 150}, {0, 0, 150, 1},     {10, 240, 0, 0},
        {119, 240, 2, 1},     {120, 240, 2, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(osd_bar_frame(c.x, c.width, c.frames), c.expected) << c.x << " of " << c.width;
    // The last pixel a frame fills is a press on that frame, wherever the bar is wider than the movie.
    for (const int32_t width : {150, 240, 1921})
        for (uint32_t f = 1; f <= 150; ++f)
            ASSERT_EQ(osd_bar_frame(osd_bar_fill(f, 150, width) - 1, width, 150), f) << width;
    EXPECT_EQ(osd_bar_fill(150, 150, 240), 240);
    EXPECT_EQ(osd_bar_fill(500, 150, 240), 240);
    EXPECT_EQ(osd_bar_fill(1, 0, 240), 0);
    // A movie of a million frames on a wide bar does not overflow.
    EXPECT_EQ(osd_bar_fill(1000000, 1000000, 0x7FFFFFFF), 0x7FFFFFFF);
}

TEST(OsdText, RatesAndLevelsAsPeopleReadThem) {
    EXPECT_EQ(osd_rate_text(25, 1), "25");
    EXPECT_EQ(osd_rate_text(25, 2), "12.5");
    EXPECT_EQ(osd_rate_text(30000, 1001), "29.97 (30000/1001)");
    EXPECT_EQ(osd_rate_text(1, 3), "0.333 (1/3)");
    EXPECT_EQ(osd_rate_text(0, 1), "as fast as possible");
    EXPECT_EQ(osd_volume_text(0, false, -6000), "Volume: 100% (0.0 dB)");
    EXPECT_EQ(osd_volume_text(-200, false, -6000), "Volume: 79% (-2.0 dB)");
    EXPECT_EQ(osd_volume_text(-6000, false, -6000), "Volume: 0% (-60.0 dB)");
    EXPECT_EQ(osd_volume_text(-6200, false, -6000), "Volume: 0%");
    EXPECT_EQ(osd_volume_text(-200, true, -6000), "Muted");
}

}  // namespace
}  // namespace kivo
