// The display buffer's arithmetic on records and memory alone: surface types of pixel formats,
// DIB rows, scaling kinds, blit rectangles, alignment, black fills, depth walks and capability
// words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "convert/surface_types.h"
#include "display/display_buffer.h"
#include "display/display_connection.h"

namespace kivo {
namespace {

using platform::PixelFormat;

// An alpha mask of 0, the default, means that the format has no alpha bits.
PixelFormat rgb(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a = 0) {
    return PixelFormat{32, platform::PIXEL_FORMAT_RGB, 0, bits, r, g, b, a};
}
// The bit count and the masks stay 0, so the type has to be found from the code alone.
PixelFormat fourcc(uint32_t code) {
    return PixelFormat{32, platform::PIXEL_FORMAT_FOURCC, code, 0, 0, 0, 0, 0};
}

TEST(SurfaceTypeFromPixelFormat, EveryRow) {
    // A type of -1 means that no surface type fits. Near misses stand beside the matches: red
    // 0xFC00 with green 0x03E0 is RGB655, but with green 0x07E0 the two masks share the bit 0x0400
    // and there is no type.
    struct Case {
        PixelFormat format;
        int type;
    } cases[] = {
        {fourcc(platform::FOURCC_UYVY), SURFACE_UYVY},
        {fourcc(platform::FOURCC_YV12), SURFACE_YV12},
        {fourcc(platform::FOURCC_YUY2), SURFACE_YUY2},
        {fourcc(platform::fourcc_code('I', '4', '2', '0')), -1},
        {rgb(8, 0, 0, 0), SURFACE_PAL8},
        {rgb(24, 0xFF0000, 0xFF00, 0xFF), SURFACE_BGR24},
        {rgb(24, 0xFF, 0xFF00, 0xFF0000), SURFACE_RGB24},
        {rgb(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), SURFACE_BGRA32},
        {rgb(32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), SURFACE_RGBA32},
        {rgb(32, 0xFF0000, 0xFF00, 0xFF), SURFACE_BGRX32},
        {rgb(32, 0xFF, 0xFF00, 0xFF0000), SURFACE_RGBX32},
        {rgb(16, 0xF800, 0x07E0, 0x001F), SURFACE_RGB565},
        {rgb(16, 0x7C00, 0x03E0, 0x001F, 0x8000), SURFACE_ARGB1555},
        {rgb(16, 0x7C00, 0x03F0, 0x000F, 0x8000), -1},  // 1555 alpha with other masks: no type
        {rgb(16, 0x7C00, 0x03E0, 0x001F), SURFACE_RGB555},
        {rgb(16, 0x7C00, 0x03E0, 0x001F, 0x4000), SURFACE_RGB555},  // any other alpha
        {rgb(16, 0x7C00, 0x00F0, 0x001F), -1},
        {rgb(16, 0xFC00, 0x03E0, 0x001F), SURFACE_RGB655},
        {rgb(16, 0xFC00, 0x03F0, 0x000F), SURFACE_RGB664},
        {rgb(16, 0xFC00, 0x07E0, 0x001F), -1},
        {rgb(16, 0x0F00, 0x00F0, 0x000F, 0xF000), SURFACE_ARGB4444},
        {rgb(16, 0x0F00, 0x00F0, 0x000F), -1},
        {rgb(15, 0x001F, 0x03E0, 0x7C00), -1},
    };
    // std::hex comes after the bit count, so a failure prints the count in decimal and the masks
    // in hexadecimal.
    for (const Case& c : cases)
        EXPECT_EQ(surface_type_from_pixel_format(c.format), c.type)
            << "bits " << c.format.bit_count << " masks " << std::hex << c.format.red_mask << " "
            << c.format.green_mask << " " << c.format.blue_mask << " " << c.format.alpha_mask;
}

TEST(DibRows, WholeThirtyTwoByteUnits) {
    // 333 pixels of 2 bytes are 666 bytes, which round up to 672 = 21 * 32, and that is 336
    // pixels.
    EXPECT_EQ(dib_row_width(2, 333), 336);
    EXPECT_EQ(dib_row_pitch(336, 2), 672);
    // With 3 bytes a pixel the unit does not divide evenly: 333 pixels are 999 bytes, rounded to
    // 1024, which holds 341 whole pixels or 1023 bytes. The pitch must therefore be rounded up
    // again to 1024 and is not simply row width times bytes.
    struct Case {
        int bytes, width, row_width, pitch;
    } cases[] = {{4, 333, 336, 1344}, {3, 333, 341, 1024}, {2, 320, 320, 640}, {4, 1, 8, 32}, {3, 1, 10, 32}};
    for (const Case& c : cases) {
        int32_t row = dib_row_width(c.bytes, c.width);
        EXPECT_EQ(row, c.row_width) << c.bytes << " x " << c.width;
        EXPECT_EQ(dib_row_pitch(row, c.bytes), c.pitch) << c.bytes << " x " << c.width;
        EXPECT_GE(row, c.width);
    }
}

TEST(ScaleKind, FromDestinationAndBufferSize) {
    // The destination comes first, the buffer second. The ratio picks the kind: 640 / 320 = 2 is a
    // whole stretch, 480 / 320 = 1.5 is not; 320 / 160 = 2 is a whole shrink, 320 / 200 = 1.6 is
    // not. Equal sizes need no capability, hence 0.
    EXPECT_EQ(scale_kind_x(320, 320), 0u);
    EXPECT_EQ(scale_kind_x(640, 320), BUFSCALE_X_INT_STRETCH);
    EXPECT_EQ(scale_kind_x(480, 320), BUFSCALE_X_STRETCH);
    EXPECT_EQ(scale_kind_x(160, 320), BUFSCALE_X_INT_SHRINK);
    EXPECT_EQ(scale_kind_x(200, 320), BUFSCALE_X_SHRINK);
    EXPECT_EQ(scale_kind_y(480, 240), BUFSCALE_Y_INT_STRETCH);
    EXPECT_EQ(scale_kind_y(360, 240), BUFSCALE_Y_STRETCH);
    EXPECT_EQ(scale_kind_y(120, 240), BUFSCALE_Y_INT_SHRINK);
    EXPECT_EQ(scale_kind_y(100, 240), BUFSCALE_Y_SHRINK);
}

// A 320 x 240 buffer shown at its own size in the top-left corner of a 1024 x 768 screen. The
// fields not named here are zero, among them the destination's position and direct_to_screen, and
// the tests set what they need on top.
DisplayBuffer record(uint32_t caps) {
    DisplayBuffer b{};
    b.width = 320;
    b.height = 240;
    b.dest_width = 320;
    b.dest_height = 240;
    b.frame_width = 8;
    b.frame_height = 30;
    b.screen_width = 1024;
    b.screen_height = 768;
    b.scale_caps = caps;
    return b;
}

TEST(BufferSetScale, AcceptsOnlyKindsInTheCapabilityWord) {
    // The top byte holds the scaling bits of both directions, so this word allows every kind.
    DisplayBuffer all = record(0xFF000000);
    EXPECT_EQ(buffer_set_scale(&all, 640, 480), 1);
    EXPECT_EQ(all.dest_width, 640);
    // The window is the destination plus the frame: 640 + 8 = 648 and 480 + 30 = 510.
    EXPECT_EQ(all.window_width, 648);
    EXPECT_EQ(all.window_height, 510);
    // 1024 / 320 and 768 / 240 are both 3.2, so this needs the stretch at any factor and not only
    // the whole one.
    EXPECT_EQ(buffer_set_scale(&all, 0, 0), 1);  // the screen's size
    EXPECT_EQ(all.dest_width, 1024);
    EXPECT_EQ(all.dest_height, 768);

    // Whole-factor stretching only: 480 x 360 is refused in both directions, 640 x 360 in one.
    DisplayBuffer whole = record(BUFSCALE_X_INT_STRETCH | BUFSCALE_Y_INT_STRETCH);
    EXPECT_EQ(buffer_set_scale(&whole, 480, 360), 0);
    EXPECT_EQ(whole.dest_width, 320);
    EXPECT_EQ(whole.dest_height, 240);
    // The directions are judged apart. The width of 640 is a factor of 2 and is kept, the height
    // of 360 is 1.5 and is refused, and the call returns 0 for the two. A return of 0 therefore
    // does not mean that nothing changed; the window's width has followed to 648.
    EXPECT_EQ(buffer_set_scale(&whole, 640, 360), 0);
    EXPECT_EQ(whole.dest_width, 640);
    EXPECT_EQ(whole.dest_height, 240);
    EXPECT_EQ(whole.window_width, 648);

    // No scaling at all (the primary surface): only the buffer's own size.
    DisplayBuffer none = record(0);
    // The pair 0, 0 asks for the screen's size, which is a stretch by 3.2 and so is refused like
    // the others. The record is not reset between the calls, so each refusal has to leave it as it
    // was.
    for (auto [w, h] : {std::pair{640, 480}, {480, 360}, {160, 120}, {0, 0}}) {
        EXPECT_EQ(buffer_set_scale(&none, w, h), 0) << w << " x " << h;
        EXPECT_EQ(none.dest_width, 320);
        EXPECT_EQ(none.dest_height, 240);
    }
    // The buffer's own size has the scale kind 0 in both directions and passes even with an empty
    // capability word.
    EXPECT_EQ(buffer_set_scale(&none, 320, 240), 1);
    EXPECT_EQ(buffer_set_scale(&all, -640, 480), 0);  // a negative size is no size
    EXPECT_EQ(buffer_set_scale(nullptr, 320, 240), 0);
}

TEST(BlitArithmetic, OffscreenRectangleIsScaled) {
    DisplayBuffer b = record(0xFF000000);
    b.dest_width = 640;
    b.dest_height = 480;
    b.dest_x = 100;
    b.dest_y = 50;
    // The scale is 2 and the position is added after scaling: left 100 + 16 * 2 = 132, right 100 +
    // (16 + 16) * 2 = 164.
    platform::Rect d = offscreen_blit_destination(b, BufferRect{16, 16, 16, 16});
    EXPECT_EQ(d.left, 132);
    EXPECT_EQ(d.top, 82);
    EXPECT_EQ(d.right, 164);
    EXPECT_EQ(d.bottom, 114);
    // Truncating division of each edge: 480 / 320 of (1, 1, 3, 3) ends at 4 * 1.5 = 6, not at
    // 1 + 3 * 1.5 truncated twice.
    b.dest_width = 480;
    b.dest_height = 360;
    d = offscreen_blit_destination(b, BufferRect{1, 1, 3, 3});
    EXPECT_EQ(d.left, 101);
    EXPECT_EQ(d.top, 51);
    EXPECT_EQ(d.right, 106);
    EXPECT_EQ(d.bottom, 56);
    // Blocks that meet in the buffer meet on the screen at any scale: no column is left between.
    for (int32_t dest : {480, 700, 800, 211}) {
        // Width and height get the same value, but the buffer is 320 x 240, so the two directions
        // scale by different factors. 211 is a shrink in both.
        b.dest_width = dest;
        b.dest_height = dest;
        // The bound keeps the next block, which ends at `at` + 16, inside the buffer's height of
        // 240.
        for (int32_t at = 0; at + 16 <= 240; at += 8) {
            const platform::Rect a = offscreen_blit_destination(b, BufferRect{at, at, 8, 8});
            const platform::Rect next = offscreen_blit_destination(b, BufferRect{at + 8, at + 8, 8, 8});
            // Both sides scale the same buffer edge. At 700 the edge at 16 lands on 16 * 700 / 320
            // = 35 for the block that ends there and for the one that starts there.
            EXPECT_EQ(a.right, next.left) << dest << " at " << at;
            EXPECT_EQ(a.bottom, next.top) << dest << " at " << at;
        }
        // The block in the far corner ends at 320, 240 and must reach the destination's edge
        // exactly, with nothing lost to truncation.
        const platform::Rect last = offscreen_blit_destination(b, BufferRect{312, 232, 8, 8});
        EXPECT_EQ(last.right, b.dest_x + dest) << dest;
        EXPECT_EQ(last.bottom, b.dest_y + dest) << dest;
    }
}

TEST(BlitArithmetic, OverlayKeyAreaIsNotScaled) {
    DisplayBuffer b = record(0xFF000000);
    b.dest_width = 640;
    b.dest_height = 480;
    b.dest_x = 100;
    b.dest_y = 50;
    BufferRect r{16, 16, 16, 16};
    // The destination is twice the buffer, yet the rectangle is only moved: 100 + 16 = 116 to 100
    // + 32 = 132, still 16 wide.
    platform::Rect a = overlay_key_area(b, &r);
    EXPECT_EQ(a.left, 116);
    EXPECT_EQ(a.top, 66);
    EXPECT_EQ(a.right, 132);
    EXPECT_EQ(a.bottom, 82);
    // Without a rectangle the area is the whole destination, at its scaled size: 100 + 640 = 740
    // and 50 + 480 = 530.
    a = overlay_key_area(b, nullptr);
    EXPECT_EQ(a.left, 100);
    EXPECT_EQ(a.right, 740);
    EXPECT_EQ(a.bottom, 530);
}

TEST(BufferAlignOffset, RoundsTheClientStartUpByDisplayBytes) {
    // screen_metrics is shared by the whole program, so it is put back at the end. The checks in
    // between are EXPECT and not ASSERT, since an ASSERT that fails would return before that.
    ScreenMetrics saved = screen_metrics;
    DisplayBuffer b = record(0xFF000000);
    b.client_offset_x = 4;
    b.client_offset_y = 23;
    // What is rounded is x plus the client offset of 4. From x 13 the client starts at 17, which
    // goes up to 24 with 3 bytes (x 20), to 20 with 2 (x 16) and to 18 with 4 (x 14). Below zero
    // it still goes up: -9 + 4 = -5 becomes 0, so x is -4.
    struct Case {
        int bytes, x, aligned;
    } cases[] = {{3, 13, 20}, {2, 13, 16}, {4, 13, 14}, {4, 14, 14}, {1, 12, 12}, {3, -9, -4}};
    for (const Case& c : cases) {
        screen_metrics = ScreenMetrics{1024, 768, c.bytes * 8, c.bytes};
        int x = c.x, y = 7;
        EXPECT_EQ(buffer_align_offset(&b, &x, &y), 1);
        EXPECT_EQ(x, c.aligned) << c.bytes << " bytes, x " << c.x;
        EXPECT_EQ(y, 7);  // y is not rounded
    }
    // The primary-surface style keeps the picture on the screen.
    screen_metrics = ScreenMetrics{1024, 768, 32, 4};
    b.direct_to_screen = 1;
    int x = 900, y = 700;
    buffer_align_offset(&b, &x, &y);
    // The furthest x is 700: with the client offset of 4 and the picture's 320 it ends exactly at
    // 1024.
    EXPECT_EQ(x, 1024 - 320 - 4);
    EXPECT_EQ(y, 768 - 240 - 23);
    x = -50;
    y = -50;
    // Either pointer may be null, and the other coordinate is still brought in. At -4 and -23 the
    // client area starts at 0, 0, with the window's border and title off the screen.
    buffer_align_offset(&b, &x, nullptr);
    buffer_align_offset(&b, nullptr, &y);
    EXPECT_EQ(x, -4);
    EXPECT_EQ(y, -23);
    screen_metrics = saved;
}

// A surface with guard bytes after each row and after the last one.
struct Canvas {
    int pitch, rows;
    std::vector<uint8_t> bytes;
    // The 64 bytes past the last row catch a fill that runs on. 0xEE is none of the values that
    // the fills write (0, 16 and 128), so each stray write shows.
    Canvas(int pitch_, int rows_)
        : pitch(pitch_), rows(rows_), bytes(static_cast<size_t>(pitch_) * rows_ + 64, 0xEE) {}
    // The offset is in bytes from the start; callers multiply the row by the pitch themselves.
    uint8_t* at(int offset) { return bytes.data() + offset; }
};

TEST(FillBlack, EachTypeFillsItsOwnBlack) {
    // YUY2 and UYVY, odd width: 10 bytes a row ending 00 80 (80 00), the rest untouched.
    for (uint32_t type : {uint32_t{SURFACE_YUY2}, uint32_t{SURFACE_UYVY}}) {
        Canvas c(16, 3);
        // Five pixels of 2 bytes make 10 bytes a row. The last argument, 4 display bytes a pixel,
        // must not count for these types, or 20 bytes would be written and run into the next row.
        fill_black(type, c.at(0), c.pitch, 5, 3, 4);
        const uint8_t y2[] = {0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80};
        const uint8_t uy[] = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00};
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(std::memcmp(c.at(row * 16), type == SURFACE_YUY2 ? y2 : uy, 10), 0)
                << type << " row " << row;
            EXPECT_EQ(c.at(row * 16)[10], 0xEE);
        }
    }
    // YV12 4 x 4 at pitch 8: luma 16, then 2 x 2 rows of 2 bytes of 128 four bytes apart.
    {
        // 4 luma rows of 8 bytes, then two chroma planes of 2 rows at half the pitch: 32 + 2 * 2 *
        // 4 = 48 bytes, the canvas without its guard.
        Canvas c(8, 6);
        fill_black(SURFACE_YV12, c.at(0), 8, 4, 4, 4);
        for (int row = 0; row < 4; ++row) {
            // Luma black is 16 here, while the packed YUV types above are filled with luma 0.
            for (int i = 0; i < 4; ++i) EXPECT_EQ(c.at(row * 8)[i], 16);
            EXPECT_EQ(c.at(row * 8)[4], 0xEE);
        }
        const int expected_chroma[] = {128, 128, 0xEE, 0xEE};
        for (int row = 0; row < 4; ++row)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(c.at(32 + row * 4)[i], expected_chroma[i]) << row << "," << i;
        // Byte 48 is the first one after the second chroma plane.
        EXPECT_EQ(c.at(48)[0], 0xEE);
    }
    // RGB types: width x display bytes of zero; types with their own order or alpha: nothing.
    for (uint32_t type : {0u, 1u, 3u, 9u, 10u, 11u, 12u}) {
        Canvas c(16, 2);
        // 3 pixels of 4 display bytes are 12 bytes, so byte 12 is the first that must keep its
        // guard value.
        fill_black(type, c.at(0), 16, 3, 2, 4);
        for (int row = 0; row < 2; ++row) {
            for (int i = 0; i < 12; ++i) EXPECT_EQ(c.at(row * 16)[i], 0) << type;
            EXPECT_EQ(c.at(row * 16)[12], 0xEE) << type;
        }
    }
    for (uint32_t type : {2u, 4u, 5u, 6u, 7u, 8u}) {
        Canvas c(16, 2);
        fill_black(type, c.at(0), 16, 3, 2, 4);
        // The whole canvas is compared, so for these types the call writes nothing and the memory
        // keeps what it held.
        for (uint8_t v : c.bytes) EXPECT_EQ(v, 0xEE) << type;
    }
}

TEST(DepthCodes, WalkOrders) {
    int d[3];
    ASSERT_EQ(depth_code_depths(1, d), 3);
    EXPECT_EQ((std::vector<int>{d[0], d[1], d[2]}), (std::vector<int>{16, 32, 24}));
    ASSERT_EQ(depth_code_depths(2, d), 3);
    EXPECT_EQ((std::vector<int>{d[0], d[1], d[2]}), (std::vector<int>{32, 24, 16}));
    // The return value says how many entries count. This code gives two, so d[2] is not looked at.
    ASSERT_EQ(depth_code_depths(3, d), 2);
    EXPECT_EQ((std::vector<int>{d[0], d[1]}), (std::vector<int>{32, 24}));
    // A number that is a depth itself stands for that one depth.
    ASSERT_EQ(depth_code_depths(16, d), 1);
    EXPECT_EQ(d[0], 16);
    EXPECT_EQ(depth_code_depths(0, d), 0);
}

// A display that accepts some depths and then reports a fixed depth.
struct FakeDisplay {
    std::vector<int> accepted;  // depths it sets (0: the size alone)
    // A value other than 0 plays a display that accepts a mode and then shows another depth.
    int reports = 0;            // what it reads back after a set (0: the depth set)
    int current = 0;
    // The calls in the order they came, refused ones too; the tests compare this text.
    std::string log;
    explicit FakeDisplay(std::vector<int> accepts, int reads_back = 0)
        : accepted(std::move(accepts)), reports(reads_back) {}
    // ModeSetter takes plain functions and a context pointer, so these are static and get the
    // object back from `c`.
    static bool set(void* c, int, int, int bits) {
        auto* f = static_cast<FakeDisplay*>(c);
        f->log += "set" + std::to_string(bits) + " ";
        for (int a : f->accepted)
            if (a == bits) {
                f->current = f->reports ? f->reports : bits;
                return true;
            }
        return false;
    }
    static int bits(void* c) { return static_cast<FakeDisplay*>(c)->current; }
    // Only logged: `current` keeps the depth of the last set that was accepted.
    static void undo(void* c) { static_cast<FakeDisplay*>(c)->log += "undo "; }
    // The setter holds a pointer to this object, so it must not outlive it.
    ModeSetter setter() { return ModeSetter{this, set, bits, undo}; }
};

TEST(DepthWalks, ExclusiveGoesOnUntilTheDepthAskedIsReported) {
    FakeDisplay lying{{16, 32, 24}, 32};  // accepts 16 but reports 32 afterwards
    walk_exclusive_depths(lying.setter(), RequestedMode{640, 480, 1});
    // Code 1 asks for 16, 32, 24. The set of 16 succeeds but 32 is read back, so the walk goes on;
    // 32 then matches and 24 is not tried.
    EXPECT_EQ(lying.log, "set16 set32 ");

    FakeDisplay stubborn{{16, 32, 24}, 8};
    walk_exclusive_depths(stubborn.setter(), RequestedMode{640, 480, 1});
    // No depth ever matches the 8 read back, so all three are tried, and this walk neither undoes
    // a set nor falls back to the size alone.
    EXPECT_EQ(stubborn.log, "set16 set32 set24 ");

    FakeDisplay only16{{16}};
    walk_exclusive_depths(only16.setter(), RequestedMode{640, 480, 2});
    EXPECT_EQ(only16.log, "set32 set24 set16 ");
}

TEST(DepthWalks, WindowManagerUndoesWrongDepthsAndFallsBackToTheSize) {
    FakeDisplay only16{{16, 0}};
    EXPECT_TRUE(walk_window_manager_depths(only16.setter(), RequestedMode{640, 480, 3}));
    // Code 3 asks only for 32 and 24, so the 16 that this display would take is never offered. A
    // refused set changed nothing and needs no undo. Depth 0 sets the size alone.
    EXPECT_EQ(only16.log, "set32 set24 set0 ");

    FakeDisplay lying{{32, 24, 0}, 16};
    EXPECT_TRUE(walk_window_manager_depths(lying.setter(), RequestedMode{640, 480, 3}));
    // Each accepted set that reads back 16 is undone before the next try. The last one, for the
    // size alone, is kept whatever depth is read back.
    EXPECT_EQ(lying.log, "set32 undo set24 undo set0 ");

    FakeDisplay exact{{24}};
    EXPECT_TRUE(walk_window_manager_depths(exact.setter(), RequestedMode{640, 480, 3}));
    // 24 is read back as asked, so the walk ends there without an undo and without the try at the
    // size alone.
    EXPECT_EQ(exact.log, "set32 set24 ");

    FakeDisplay nothing{std::vector<int>{}};
    EXPECT_FALSE(walk_window_manager_depths(nothing.setter(), RequestedMode{640, 480, 24}));
    // A plain depth gives a list of one, then the size alone; with both refused the walk returns
    // false.
    EXPECT_EQ(nothing.log, "set24 set0 ");
}

TEST(CapabilityWords, MappedFromEffectBits) {
    // Stretching or shrinking at any factor sets two bits and the whole-factor form only the upper
    // one, as in 0xC0000000 and 0x80000000. A display that can do any factor is therefore marked
    // for whole factors too. Overlay effects must leave the blit word at 0, and blit effects the
    // overlay word.
    struct Case {
        uint32_t fx, overlay, blit;
    } cases[] = {
        {platform::FX_OVERLAY_STRETCH_X, 0xC0000000, 0},
        {platform::FX_OVERLAY_STRETCH_X_INTEGER, 0x80000000, 0},
        {platform::FX_OVERLAY_SHRINK_X, 0x30000000, 0},
        {platform::FX_OVERLAY_SHRINK_X_INTEGER, 0x20000000, 0},
        {platform::FX_OVERLAY_STRETCH_Y, 0x0C000000, 0},
        {platform::FX_OVERLAY_STRETCH_Y_INTEGER, 0x08000000, 0},
        {platform::FX_OVERLAY_SHRINK_Y, 0x03000000, 0},
        {platform::FX_OVERLAY_SHRINK_Y_INTEGER, 0x02000000, 0},
        {platform::FX_BLT_STRETCH_X, 0, 0xC0000000},
        {platform::FX_BLT_STRETCH_X_INTEGER, 0, 0x80000000},
        {platform::FX_BLT_SHRINK_X, 0, 0x30000000},
        {platform::FX_BLT_SHRINK_X_INTEGER, 0, 0x20000000},
        {platform::FX_BLT_STRETCH_Y, 0, 0x0C000000},
        {platform::FX_BLT_STRETCH_Y_INTEGER, 0, 0x08000000},
        {platform::FX_BLT_SHRINK_Y, 0, 0x03000000},
        {platform::FX_BLT_SHRINK_Y_INTEGER, 0, 0x02000000},
    };
    for (const Case& c : cases) {
        uint32_t overlay = 0, blit = 0;
        scale_caps_from_fx(c.fx, &overlay, &blit);
        EXPECT_EQ(overlay, c.overlay) << std::hex << c.fx;
        EXPECT_EQ(blit, c.blit) << std::hex << c.fx;
    }
    // The words only gain bits.
    uint32_t overlay = 0x01000000, blit = 0;
    // 0x01000000 was there before and stays: with 0xC0000000 added the word is 0xC1000000. A
    // caller that wants only the new bits has to start from 0.
    scale_caps_from_fx(platform::FX_OVERLAY_STRETCH_X, &overlay, &blit);
    EXPECT_EQ(overlay, 0xC1000000u);
}

TEST(OverlayKeyColour, FromThePrimaryFormat) {
    // With 8 bits there are no masks to work from, and the key is the fixed value 253.
    EXPECT_EQ(key_colour_of(rgb(8, 0, 0, 0)), 253u);
    // The key is the lowest bit of the red mask plus the lowest bit of the blue one, with green at
    // 0: 0x0800 + 0x0001 = 0x0801. With red 0x7C00 the lowest bit is 0x0400, hence 0x0401 below.
    EXPECT_EQ(key_colour_of(rgb(16, 0xF800, 0x07E0, 0x001F)), 0x0801u);
    EXPECT_EQ(key_colour_of(rgb(32, 0xFF0000, 0xFF00, 0xFF)), 0x010001u);
    EXPECT_EQ(key_colour_of(rgb(16, 0x7C00, 0x03E0, 0x001F)), 0x0401u);
}

TEST(StyleNames, ForEveryStyle) {
    // Indexed by the style number, so the order matters, and a new style needs its entry here
    // because the loop reads up to BLIT_STYLE_COUNT. The loop starts at 1; the entry at 0 only
    // keeps the numbers in step.
    const char* names[] = {"DIB Section",
                           "DirectDraw primary surface",
                           "DIB Section",
                           "DirectDraw YV12 overlay",
                           "DirectDraw YUY2 overlay",
                           "DirectDraw UYVY overlay",
                           "DirectDraw YV12 off-screen surface",
                           "DirectDraw YUY2 off-screen surface",
                           "DirectDraw UYVY off-screen surface",
                           "DirectDraw RGB off-screen video surface",
                           "DirectDraw RGB off-screen system surface"};
    for (uint32_t style = 1; style < BLIT_STYLE_COUNT; ++style) {
        DisplayBuffer b{};
        b.style = style;
        EXPECT_STREQ(buffer_style_name(&b), names[style]);
    }
    // A null buffer gives a null pointer and not an empty name, so a caller must check it before
    // printing.
    EXPECT_EQ(buffer_style_name(nullptr), nullptr);
}

}  // namespace
}  // namespace kivo
