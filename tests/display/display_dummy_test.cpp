// Display buffers on the headless video driver: every style opens and shows frames (read back from
// the renderer), failures carry their messages, and the buffer's state follows lock, unlock,
// placement and sharing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/surface_types.h"
#include "display/display_buffer.h"
#include "display/display_connection.h"
#include "picture.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace kivo {
namespace {

// Fills the existing elements of out and does not size it, so the caller must pass a vector that
// already holds at least width * height pixels. It is also handed to test::show_and_compare as the
// way to read the window.
bool read_back(platform::Window* window, int width, int height, std::vector<uint32_t>& out) {
    return platform::window_read_pixels(window, out.data(), width, height);
}

// Runs with no window open, so that the child process starts the video system afresh.
TEST(DisplayWithoutVideo, NoStyleOpens) {
    // In a child process whose video system cannot start.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary again for the child, so the environment change,
    // the reset globals and the failed opens never reach the other tests. buffer_error_text is one
    // text shared by all opens, so each strcmp has to come right after its own open; the && chain
    // fixes that order. The chain folds into one exit code, so a failure shows up as code 1
    // without telling which condition broke.
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
            dd_connection = DisplayConnection{};
            screen_metrics = ScreenMetrics{};
            bool ok = buffer_open(nullptr, 320, 240, BLIT_RGB_VIDEO) == nullptr &&
                      std::strcmp(buffer_error_text, "DirectDraw is not available") == 0 &&
                      buffer_open(nullptr, 320, 240, BLIT_YUY2_OVERLAY) == nullptr &&
                      std::strcmp(buffer_error_text, "DirectDraw is not available") == 0 &&
                      buffer_open(nullptr, 320, 240, BLIT_AUTOMATIC) == nullptr &&
                      std::strcmp(buffer_error_text, "256 color mode not supported.") == 0 &&
                      dd_connection.unavailable && dd_connection.shares == 0 && gdi_mode.shares == 0;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Gives each test a fresh window whose client area is 320 x 240 with its corner placed at (100,
// 50). The tests below rely on these numbers, for example in dest_x, in the address of a primary
// lock and in the size read back, so a change here has to be carried into them.
class DummyDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        // An unset variable skips as well. GTEST_SKIP returns from SetUp and keeps the test body
        // from running, because expected values such as a screen width of 1024 belong to the
        // headless display.
        if (!driver || std::strcmp(driver, "dummy") != 0) GTEST_SKIP() << "needs SDL_VIDEODRIVER=dummy";
        platform::WindowOptions options;
        options.title = "display test";
        options.x = 100;
        options.y = 50;
        options.client_width = 320;
        options.client_height = 240;
        window = platform::window_create(options);
        ASSERT_NE(window, nullptr) << platform::video_error();
    }
    // Runs even when SetUp skipped or failed, and then passes on a null window, as it does after a
    // test that has destroyed the window itself and cleared the pointer.
    void TearDown() override { platform::window_destroy(window); }
    platform::Window* window = nullptr;
};

// The failures are expectations, not assertions, so one broken style is reported with its flags
// and size and the remaining rows still run.
TEST_F(DummyDisplay, EveryStyleShowsThePicture) {
    struct Case {
        uint32_t flags;
        int dest_width, dest_height;
    } cases[] = {
        {BLIT_AUTOMATIC, 0, 0},
        {BLIT_PRIMARY, 0, 0},
        {BLIT_DIB, 0, 0},
        {BLIT_YV12_OVERLAY, 0, 0},
        {BLIT_YUY2_OVERLAY, 0, 0},
        {BLIT_UYVY_OVERLAY, 0, 0},
        {BLIT_YV12_OFFSCREEN, 0, 0},
        {BLIT_YUY2_OFFSCREEN, 0, 0},
        {BLIT_UYVY_OFFSCREEN, 0, 0},
        {BLIT_RGB_VIDEO, 0, 0},
        {BLIT_RGB_SYSTEM, 0, 0},
        // Stretched: whole factors and any factor, with the needs asked at open.
        {BLIT_DIB, 128, 96},
        {BLIT_DIB | BUFSCALE_X_STRETCH | BUFSCALE_Y_STRETCH, 100, 75},
        {BLIT_YV12_OVERLAY | BUFSCALE_X_INT_STRETCH | BUFSCALE_Y_INT_STRETCH, 128, 96},
        {BLIT_YUY2_OFFSCREEN | BUFSCALE_X_STRETCH | BUFSCALE_Y_STRETCH, 100, 75},
        {BLIT_RGB_VIDEO | BUFSCALE_X_INT_STRETCH | BUFSCALE_Y_INT_STRETCH, 128, 96},
        {BLIT_RGB_SYSTEM, 96, 72},
    };
    platform::window_destroy(window);  // each case makes its own window
    // Cleared so that TearDown does not destroy the same window a second time.
    window = nullptr;
    for (const Case& c : cases) {
        std::string failure = test::show_and_compare(c.flags, c.dest_width, c.dest_height, read_back, 6);
        EXPECT_EQ(failure, "") << "open flags 0x" << std::hex << c.flags << std::dec << " to " << c.dest_width
                               << " x " << c.dest_height;
    }
    // Both share counts must be back at zero after all the cases; a style that kept its share on
    // close would show up here.
    EXPECT_EQ(dd_connection.shares, 0);
    EXPECT_EQ(gdi_mode.shares, 0);
}

// The table pins what each style sets at open. Overlays and the primary surface carry
// COPY_NO_DIRTY_RECTS, the DIB is neither overlay nor offscreen, and only the primary draws
// directly to the screen. Its scale_caps of 0 fits with its refusal of every scaled size in
// RefusalsCarryTheirMessages.
TEST_F(DummyDisplay, SurfaceTypesAndFlagsOfEachStyle) {
    struct Case {
        uint32_t style, flags;
        int is_overlay, is_offscreen, direct;
        uint32_t caps;
    } cases[] = {
        {BLIT_PRIMARY, SURFACE_BGRX32 | COPY_NO_DIRTY_RECTS, 0, 0, 1, 0},
        {BLIT_DIB, SURFACE_BGRX32, 0, 0, 0, 0xFF000000},
        {BLIT_YV12_OVERLAY, SURFACE_YV12 | COPY_NO_DIRTY_RECTS, 1, 0, 0, 0xFF000000},
        {BLIT_YUY2_OVERLAY, SURFACE_YUY2 | COPY_NO_DIRTY_RECTS, 1, 0, 0, 0xFF000000},
        {BLIT_UYVY_OVERLAY, SURFACE_UYVY | COPY_NO_DIRTY_RECTS, 1, 0, 0, 0xFF000000},
        {BLIT_YV12_OFFSCREEN, SURFACE_YV12, 0, 1, 0, 0xFF000000},
        {BLIT_YUY2_OFFSCREEN, SURFACE_YUY2, 0, 1, 0, 0xFF000000},
        {BLIT_UYVY_OFFSCREEN, SURFACE_UYVY, 0, 1, 0, 0xFF000000},
        {BLIT_RGB_VIDEO, SURFACE_BGRX32, 0, 1, 0, 0xFF000000},
        {BLIT_RGB_SYSTEM, SURFACE_BGRX32, 0, 1, 0, 0xFF000000},
    };
    for (const Case& c : cases) {
        DisplayBuffer* b = buffer_open(window, 320, 240, c.style);
        ASSERT_NE(b, nullptr) << c.style << ": " << buffer_error_text;
        // Open leaves COPY_ALL from the placement until the first unlock.
        EXPECT_EQ(b->flags, c.flags | COPY_ALL) << c.style;
        EXPECT_EQ(b->is_overlay, c.is_overlay) << c.style;
        EXPECT_EQ(b->is_offscreen, c.is_offscreen) << c.style;
        EXPECT_EQ(b->direct_to_screen, c.direct) << c.style;
        EXPECT_EQ(b->scale_caps, c.caps) << c.style;
        // The destination is kept in screen coordinates: with no offset set it equals the client
        // corner chosen in SetUp.
        EXPECT_EQ(b->dest_x, 100);
        EXPECT_EQ(b->dest_y, 50);
        // window_width is the outer width, so the frame is added to the 320 client pixels.
        EXPECT_EQ(b->window_width, 320 + b->frame_width);
        EXPECT_EQ(b->screen_width, 1024);
        EXPECT_EQ(b->screen_depth, 32);
        // A buffer holds exactly one of two shares: the DIB style takes the mode change share and
        // every other style takes the DirectDraw share. Close has to give back the one that was
        // taken.
        EXPECT_EQ(b->holds_directdraw, c.style != BLIT_DIB);
        EXPECT_EQ(b->holds_mode_change, c.style == BLIT_DIB);
        // pixels and pitch are valid only between a successful lock and its unlock, which resets
        // both. The first unlock also drops COPY_ALL, so the flags differ before and after this
        // block.
        ASSERT_EQ(buffer_lock(b), 1);
        EXPECT_NE(b->pixels, nullptr);
        // The pitch may be larger than the visible row, so code that walks rows must step by pitch
        // and not by width times pixel size.
        EXPECT_GE(b->pitch, 320 * surface_bytes_per_pixel(b->flags));
        buffer_unlock(b);
        EXPECT_EQ(b->pixels, nullptr);
        EXPECT_EQ(b->pitch, 0);
        EXPECT_EQ(b->flags & COPY_ALL, 0u);
        buffer_close(b);
    }
    EXPECT_EQ(overlay_key_colour, 0x010001u);
    EXPECT_EQ(dd_connection.shares, 0);
}

TEST_F(DummyDisplay, RefusalsCarryTheirMessages) {
    // A marker text planted in advance shows that the size check returns before the error text is
    // touched; an open that cleared or replaced it would fail the comparison below.
    std::strcpy(buffer_error_text, "earlier");
    EXPECT_EQ(buffer_open(window, 0, 240, BLIT_DIB), nullptr);
    EXPECT_EQ(buffer_open(window, 320, 0, BLIT_RGB_VIDEO), nullptr);
    EXPECT_STREQ(buffer_error_text, "earlier");  // no message for an empty size

    // The primary surface cannot scale, so asking for any scaling fails it.
    for (uint32_t need : {BUFSCALE_X_INT_STRETCH, BUFSCALE_Y_SHRINK}) {
        // One need is a horizontal stretch and the other a vertical shrink, so both axes and both
        // directions are covered by two opens.
        EXPECT_EQ(buffer_open(window, 320, 240, BLIT_PRIMARY | need), nullptr);
        EXPECT_STREQ(buffer_error_text, "No capable blitting style available.");
    }
    // The bare style value 11 ends in the same text as an unmet scaling need, so the message alone
    // does not tell the two cases apart.
    EXPECT_EQ(buffer_open(window, 320, 240, 11), nullptr);
    EXPECT_STREQ(buffer_error_text, "No capable blitting style available.");
    // None of the refused opens may leave a share behind, or the connection would outlive its last
    // buffer.
    EXPECT_EQ(dd_connection.shares, 0);

    // A successful open starts with an empty text.
    DisplayBuffer* b = buffer_open(window, 320, 240, BLIT_RGB_VIDEO);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(buffer_error_text, "");
    EXPECT_EQ(buffer_set_scale(b, 640, 480), 1);
    buffer_close(b);

    b = buffer_open(window, 320, 240, BLIT_PRIMARY);
    ASSERT_NE(b, nullptr);
    // Double and half size are both refused, while the buffer's own size is accepted afterwards. A
    // refusal therefore returns 0 and leaves the buffer usable.
    EXPECT_EQ(buffer_set_scale(b, 640, 480), 0);
    EXPECT_EQ(buffer_set_scale(b, 160, 120), 0);
    EXPECT_EQ(buffer_set_scale(b, 320, 240), 1);
    EXPECT_STREQ(buffer_style_name(b), "DirectDraw primary surface");
    buffer_close(b);
}

TEST_F(DummyDisplay, LockRefusedWhileMinimised) {
    DisplayBuffer* b = buffer_open(window, 320, 240, BLIT_RGB_VIDEO);
    ASSERT_NE(b, nullptr);
    b->minimized = 1;  // as buffer_set_offset records an iconic window
    // A refused lock hands out no pixels and is not paired with an unlock.
    EXPECT_EQ(buffer_lock(b), 0);
    EXPECT_EQ(b->pixels, nullptr);
    buffer_set_offset(b, 0, 0);  // the window is not iconic: the state is read again
    EXPECT_EQ(b->minimized, 0);
    EXPECT_EQ(buffer_lock(b), 1);
    buffer_unlock(b);
    buffer_close(b);

    // The DIB style has no surface to lose and locks anyway.
    b = buffer_open(window, 320, 240, BLIT_DIB);
    ASSERT_NE(b, nullptr);
    b->minimized = 1;
    EXPECT_EQ(buffer_lock(b), 1);
    // The DIB lock gives out the buffer's own memory with its own pitch, with no surface in
    // between, which is why the minimised state does not matter here.
    EXPECT_EQ(b->pixels, b->dib_pixels);
    EXPECT_EQ(b->pitch, b->dib_pitch);
    buffer_unlock(b);
    buffer_close(b);
}

TEST_F(DummyDisplay, PrimaryLockPointsAtTheWindowAndStaysOnScreen) {
    DisplayBuffer* b = buffer_open(window, 320, 240, BLIT_PRIMARY);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(buffer_lock(b), 1);
    auto* surface_start = static_cast<uint8_t*>(b->locked_memory);
    // locked_memory is the start of the whole screen surface, so the window's place has to be
    // added: 100 pixels of 4 bytes make 400 bytes across, and 50 rows of pitch go down.
    EXPECT_EQ(b->pixels, surface_start + 100 * 4 + 50 * b->pitch);
    buffer_unlock(b);
    // A picture reaching past the screen's edge is not written.
    platform::window_move(window, 900, 50);
    // Moving the window does not by itself go through the buffer, so the offset call works out the
    // placement again. The picture would now span x 900 to 1220 on a screen 1024 wide, and the
    // lock must fail.
    buffer_set_offset(b, 0, 0);
    EXPECT_EQ(buffer_lock(b), 0);
    // The new placement asks for a full copy, and with no successful lock there is no unlock to
    // clear that request.
    EXPECT_NE(b->flags & COPY_ALL, 0u);
    buffer_close(b);
}

TEST_F(DummyDisplay, ClearFillsTheSurfaceWithItsBlack) {
    for (uint32_t style :
         {BLIT_YUY2_OFFSCREEN, BLIT_UYVY_OVERLAY, BLIT_YV12_OFFSCREEN, BLIT_RGB_SYSTEM, BLIT_DIB}) {
        // The odd width of 5 makes the row ends matter: packed formats need 10 bytes a row, while
        // a YV12 luma row ends after 5.
        DisplayBuffer* b = buffer_open(window, 5, 4, style);
        ASSERT_NE(b, nullptr) << style;
        ASSERT_EQ(buffer_lock(b), 1);
        // Fills the first 10 bytes of each row with a value that is black in none of the formats,
        // so a byte that clear misses stands out.
        for (int y = 0; y < 4; ++y) std::memset(b->pixels + y * b->pitch, 0x5A, 10);
        buffer_unlock(b);
        // Clear is called between locks, not inside one, and the next lock must show its result.
        ASSERT_EQ(buffer_clear(b), 1);
        ASSERT_EQ(buffer_lock(b), 1);
        uint32_t type = b->flags & COPY_SURFACE_MASK;
        for (int y = 0; y < 4; ++y) {
            const uint8_t* row = b->pixels + y * b->pitch;
            for (int i = 0; i < 10; ++i) {
                // Black in YUY2 is luma 0 at even bytes and neutral chroma 0x80 at odd ones; UYVY
                // has them the other way round. YV12 uses luma 16 and clears only the 5 visible
                // bytes, so bytes 5 to 9 must still hold 0x5A. For the 32-bit formats every byte
                // is 0.
                int want = type == SURFACE_YUY2   ? (i % 2 ? 0x80 : 0)
                           : type == SURFACE_UYVY ? (i % 2 ? 0 : 0x80)
                           : type == SURFACE_YV12 ? (i < 5 ? 16 : 0x5A)
                                                  : 0;
                EXPECT_EQ(row[i], want) << style << " row " << y << " byte " << i;
            }
        }
        if (type == SURFACE_YV12) {
            // The chroma planes follow the 4 luma rows directly and use half the pitch. Each plane
            // has 4 / 2 = 2 rows, so the two planes together are checked as one run of 4 rows,
            // with 5 / 2 = 2 samples in each.
            const uint8_t* chroma = b->pixels + 4 * b->pitch;
            for (int y = 0; y < 4; ++y)
                for (int i = 0; i < 2; ++i) EXPECT_EQ(chroma[y * (b->pitch / 2) + i], 128) << y << "," << i;
        }
        buffer_unlock(b);
        buffer_close(b);
    }
}

// Only the blitted rectangle changes on screen.
TEST_F(DummyDisplay, BlitOfOneRectangleUpdatesOnlyThatArea) {
    for (uint32_t style : {BLIT_DIB, BLIT_RGB_VIDEO, BLIT_RGB_SYSTEM, BLIT_YUY2_OFFSCREEN}) {
        DisplayBuffer* b = buffer_open(window, 64, 48, style);
        ASSERT_NE(b, nullptr) << style;
        // Doubles both axes, so buffer pixel (x, y) lands at client (8 + 2x, 4 + 2y) once the
        // offset below is set.
        ASSERT_EQ(buffer_set_scale(b, 128, 96), 1);
        buffer_set_offset(b, 8, 4);
        ASSERT_EQ(buffer_lock(b), 1);
        test::write_picture(b->flags, b->pixels, b->pitch, 64, 48, 0);
        buffer_unlock(b);
        // A null rectangle with a count of 1 draws the whole buffer, which puts picture 0 on
        // screen as the background for the later checks.
        buffer_blit(b, nullptr, 1);
        ASSERT_EQ(buffer_lock(b), 1);
        // Picture 1 replaces the entire buffer, not just the rectangle blitted later. The buffer
        // and the screen then differ everywhere outside that rectangle, so copying too much
        // becomes visible.
        test::write_picture(b->flags, b->pixels, b->pitch, 64, 48, 1);
        buffer_unlock(b);
        buffer_blit(b, nullptr, 0);  // a count of 0 draws nothing, even without rectangles
        BufferRect changed{16, 12, 16, 12};
        buffer_blit(b, &changed, 1);
        std::vector<uint32_t> shown(320 * 240);
        ASSERT_TRUE(platform::window_read_pixels(window, shown.data(), 320, 240));
        auto colour_at = [&](int x, int y) { return shown[static_cast<size_t>(y) * 320 + x]; };
        // Packs the expected colour with red in bits 16 to 23, matching the layout of the pixels
        // read back.
        auto want = [&](int variant, int x, int y) {
            test::Rgb c = test::expected_colour(b->flags, x, y, variant);
            return static_cast<uint32_t>(c.r << 16 | c.g << 8 | c.b);
        };
        // Compares the three colour bytes one by one and allows a difference of 6 in each, since
        // the YUV styles do not reproduce RGB exactly. The top byte is ignored.
        auto near = [&](uint32_t a, uint32_t e) {
            for (int s = 0; s < 24; s += 8)
                if (std::abs(static_cast<int>(a >> s & 0xFF) - static_cast<int>(e >> s & 0xFF)) > 6)
                    return false;
            return true;
        };
        // Inside the changed block (buffer 16..31 x 12..23 -> client 8+32.. x 4+24..) and outside it.
        EXPECT_TRUE(near(colour_at(8 + 48, 4 + 36), want(1, 24, 18))) << style;
        // Client distance from the offset, halved, gives the buffer pixel: 16 / 2 = 8 and 12 / 2 =
        // 6. That lies outside the blitted block, so picture 0 must still show although the buffer
        // now holds picture 1 there.
        EXPECT_TRUE(near(colour_at(8 + 16, 4 + 12), want(0, 8, 6))) << style;
        EXPECT_TRUE(near(colour_at(8 + 100, 4 + 80), want(0, 50, 40))) << style;
        // Outside the destination the window stays black.
        EXPECT_EQ(colour_at(4, 2), 0u) << style;
        // The destination ends at x 8 + 128 = 136 and y 4 + 96 = 100, so (138, 102) lies just past
        // its corner.
        EXPECT_EQ(colour_at(8 + 130, 4 + 98), 0u) << style;
        buffer_close(b);
    }
}

// A bright, saturated colour that the conversion to RGB must clip, not wrap: Y 212, U 208, V 66
// (RGB 130, 248, 255 once clipped). Every pixel shows it, the last row and the columns past the
// last whole run of 32 as well.
TEST_F(DummyDisplay, PackedYuvShowsEveryRowAndColumn) {
    // 72 is two runs of 32 plus 8, so columns 64 to 71 are the ones left over after the whole
    // runs.
    const int width = 72, height = 50;
    for (uint32_t style : {BLIT_YUY2_OVERLAY, BLIT_UYVY_OVERLAY, BLIT_YUY2_OFFSCREEN, BLIT_UYVY_OFFSCREEN}) {
        DisplayBuffer* b = buffer_open(window, width, height, style);
        ASSERT_NE(b, nullptr) << style;
        buffer_set_offset(b, 0, 0);
        ASSERT_EQ(buffer_lock(b), 1);
        // The byte order comes from the flags of the opened buffer, so one loop serves the overlay
        // and the offscreen styles alike.
        const bool yuy2 = (b->flags & COPY_SURFACE_MASK) == SURFACE_YUY2;
        for (int y = 0; y < height; ++y) {
            uint8_t* row = b->pixels + static_cast<ptrdiff_t>(y) * b->pitch;
            for (int x = 0; x < width; x += 2) {
                const uint8_t pair[4] = {212, 208, 212, 66};  // Y U Y V
                // In UYVY each chroma byte comes before its luma, so the swapped order writes 208,
                // 212, 66, 212. Four bytes cover two pixels, which is why x steps by 2 and the
                // group starts at byte 2 * x.
                const int order[4] = {0, 1, 2, 3}, swapped[4] = {1, 0, 3, 2};
                for (int i = 0; i < 4; ++i) row[2 * x + i] = pair[yuy2 ? order[i] : swapped[i]];
            }
        }
        buffer_unlock(b);
        buffer_blit(b, nullptr, 1);
        std::vector<uint32_t> shown(320 * 240);
        ASSERT_TRUE(platform::window_read_pixels(window, shown.data(), 320, 240));
        int wrong = 0, first_x = -1, first_y = -1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t c = shown[static_cast<size_t>(y) * 320 + x];
                const int r = static_cast<int>(c >> 16 & 0xFF), g = static_cast<int>(c >> 8 & 0xFF),
                          bl = static_cast<int>(c & 0xFF);
                // Blue is checked from one side because it sits at the limit: with the usual
                // video-range weights it comes to about 389, which clips to 255 but would wrap to
                // about 133.
                if (std::abs(r - 130) <= 6 && std::abs(g - 248) <= 6 && bl >= 249) continue;
                // Counts the bad pixels and remembers the first, so a broken style gives one
                // message with a position instead of up to 3600.
                if (wrong++ == 0) first_x = x, first_y = y;
            }
        }
        EXPECT_EQ(wrong, 0) << "style " << style << ", first at (" << first_x << ", " << first_y << ")";
        buffer_close(b);
    }
}

TEST_F(DummyDisplay, BuffersShareOneConnection) {
    DisplayBuffer* first = buffer_open(window, 320, 240, BLIT_RGB_VIDEO);
    DisplayBuffer* second = buffer_open(window, 160, 120, BLIT_YUY2_OVERLAY);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(dd_connection.shares, 2);
    // Remembered so that the check after the first close can tell a surviving primary surface from
    // one that was released and made again.
    platform::DisplaySurface* primary = dd_connection.primary;
    // The buffer that set up the connection closes first, while the second still needs it; the
    // shares must keep the connection alive whatever the order of closing.
    buffer_close(first);
    EXPECT_EQ(dd_connection.shares, 1);
    EXPECT_EQ(dd_connection.primary, primary);
    ASSERT_EQ(buffer_lock(second), 1);
    buffer_unlock(second);
    // The overlay counts as shown once it has been locked and unlocked, before the first blit.
    EXPECT_EQ(second->overlay_shown, 1);
    buffer_blit(second, nullptr, 1);
    buffer_close(second);
    EXPECT_EQ(dd_connection.shares, 0);
    // Only the last close releases the primary surface and clears the pointer.
    EXPECT_EQ(dd_connection.primary, nullptr);
}

TEST_F(DummyDisplay, FullScreenModesThroughEitherPath) {
    platform::DisplayMode modes[8];
    ASSERT_GE(platform::screen_display_modes(modes, 8), 1);
    const platform::DisplayMode mode = modes[0];

    // Exclusive: depth code 3 tries 32 first, which the headless display offers.
    buffer_request_mode(mode.width, mode.height, 3);
    // The mode request is global state that has to be set before the open; BUFFER_FULLSCREEN makes
    // this open apply it.
    DisplayBuffer* b = buffer_open(window, 320, 240, BLIT_RGB_VIDEO | BUFFER_FULLSCREEN);
    ASSERT_NE(b, nullptr) << buffer_error_text;
    EXPECT_EQ(requested_mode.width, 0);  // consumed
    platform::Rect client = platform::window_client_rect(window);
    EXPECT_EQ(client.right, mode.width);
    EXPECT_EQ(client.bottom, mode.height);
    buffer_close(b);
    // Closing the buffer also ends the display mode and gives the window its 320 pixel client
    // width back.
    EXPECT_EQ(platform::window_client_rect(window).right, 320);

    // Through the window manager: 16 bits is not offered, the size alone is.
    buffer_request_mode(mode.width, mode.height, 16);
    b = buffer_open(window, 320, 240, BLIT_DIB | BUFFER_FULLSCREEN);
    ASSERT_NE(b, nullptr) << buffer_error_text;
    // The DIB style changes the mode through gdi_mode, which has its own share count. Its last
    // close must restore the screen, as checked below.
    EXPECT_TRUE(gdi_mode.in_effect);
    EXPECT_EQ(gdi_mode.shares, 1);
    EXPECT_EQ(platform::window_client_rect(window).right, mode.width);
    buffer_close(b);
    EXPECT_FALSE(gdi_mode.in_effect);
    EXPECT_EQ(platform::window_client_rect(window).right, 320);

    // Without BUFFER_FULLSCREEN the request waits for a later open.
    buffer_request_mode(mode.width, mode.height, 32);
    b = buffer_open(window, 320, 240, BLIT_RGB_SYSTEM);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(requested_mode.width, 0);  // consumed by the connection setup, unapplied
    EXPECT_EQ(platform::window_client_rect(window).right, 320);
    buffer_close(b);
}

TEST_F(DummyDisplay, DesktopFullScreenCoversTheScreenAndGivesThePlaceBack) {
    // Taken before the switch, because the window must return to this exact place and not only to
    // its old size.
    const platform::Point corner = platform::window_client_to_screen(window, platform::Point{0, 0});
    ASSERT_TRUE(platform::window_set_full_screen(window, true));
    EXPECT_TRUE(platform::window_is_full_screen(window));
    // Desktop full screen and a changed display mode are separate states: the window covers the
    // screen while the mode stays as it was.
    EXPECT_FALSE(platform::window_in_display_mode(window));
    platform::Rect client = platform::window_client_rect(window);
    EXPECT_EQ(client.right, platform::screen_width());
    EXPECT_EQ(client.bottom, platform::screen_height());
    // A buffer drawn full screen reaches every pixel of it.
    DisplayBuffer* b = buffer_open(window, 320, 240, BLIT_DIB);
    ASSERT_NE(b, nullptr) << buffer_error_text;
    ASSERT_EQ(buffer_set_scale(b, client.right, client.bottom), 1);
    ASSERT_EQ(buffer_lock(b), 1);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) std::memcpy(b->pixels + y * b->pitch + x * 4, "\x10\x20\x30\x00", 4);
    buffer_unlock(b);
    buffer_blit(b, nullptr, 1);
    // Sized here for the whole screen because read_back writes into the vector without growing it.
    std::vector<uint32_t> shown(size_t(client.right) * client.bottom);
    ASSERT_TRUE(read_back(window, client.right, client.bottom, shown));
    // The first and last elements are the top left and bottom right pixels, so a picture that
    // falls short on either axis misses one of them.
    EXPECT_EQ(shown.front(), 0x302010u);
    EXPECT_EQ(shown.back(), 0x302010u);
    buffer_close(b);

    ASSERT_TRUE(platform::window_set_full_screen(window, false));
    EXPECT_FALSE(platform::window_is_full_screen(window));
    client = platform::window_client_rect(window);
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    const platform::Point back = platform::window_client_to_screen(window, platform::Point{0, 0});
    EXPECT_EQ(back.x, corner.x);
    EXPECT_EQ(back.y, corner.y);
}

TEST_F(DummyDisplay, NoDesktopFullScreenWhileADisplayModeHoldsTheScreen) {
    platform::DisplayMode modes[8];
    ASSERT_GE(platform::screen_display_modes(modes, 8), 1);
    ASSERT_TRUE(platform::screen_change_mode(window, modes[0].width, modes[0].height, 0));
    EXPECT_TRUE(platform::window_in_display_mode(window));
    // The request is refused while the changed mode is active, and the refusal must not mark the
    // window as full screen.
    EXPECT_FALSE(platform::window_set_full_screen(window, true));
    EXPECT_FALSE(platform::window_is_full_screen(window));
    platform::screen_restore_mode(window);
    EXPECT_FALSE(platform::window_in_display_mode(window));
    EXPECT_EQ(platform::window_client_rect(window).right, 320);
    // A desktop full screen that was on gives way to a display mode and is off after it.
    ASSERT_TRUE(platform::window_set_full_screen(window, true));
    ASSERT_TRUE(platform::screen_change_mode(window, modes[0].width, modes[0].height, 0));
    EXPECT_FALSE(platform::window_is_full_screen(window));
    platform::screen_restore_mode(window);
    // The window returns to its 320 pixel width and not to the size of the screen, so the windowed
    // size has to be kept through both switches.
    EXPECT_EQ(platform::window_client_rect(window).right, 320);
}

TEST_F(DummyDisplay, MessagesForTheWindowProcedure) {
    platform::WindowEvent event;
    // Empties the queue first, since events left over from making the window would otherwise come
    // out ahead of the two expected ones.
    while (platform::window_peek_event(&event)) {
    }
    platform::window_invalidate(window);
    // Posted after the invalidate, and the waits below expect the paint first, so quit must not
    // overtake it.
    platform::window_post_quit();
    ASSERT_TRUE(platform::window_wait_event(&event, 100));
    EXPECT_EQ(event.message, platform::WindowMessage::paint);
    EXPECT_EQ(event.window, window);
    ASSERT_TRUE(platform::window_wait_event(&event, 100));
    EXPECT_EQ(event.message, platform::WindowMessage::quit);
    // With both events taken the wait gives up and returns false, which also shows that the paint
    // is delivered once and not repeated.
    EXPECT_FALSE(platform::window_wait_event(&event, 20));
}

}  // namespace
}  // namespace kivo
