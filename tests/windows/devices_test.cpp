// The Windows back end on the system's devices: the window and its messages, GDI drawing, the DIB
// section, DirectDraw surfaces, waveOut and DirectSound. scripts/test_windows.sh runs them under Wine
// with a display and a sound server of its own and sets KIVO_WINDOWS_DEVICES=1; elsewhere they skip.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/display_surface.h"
#include "platform/input_injection.h"
#include "platform/screen.h"
#include "platform/sound_buffer.h"
#include "platform/text_line.h"
#include "platform/wave_device.h"
#include "platform/window.h"
#include "platform/window_paint.h"

namespace kivo::platform {
namespace {

// Only the exact string "1" turns the tests on; an unset variable, an empty one or "yes" leaves
// them skipped.
bool devices_present() {
    const char* v = std::getenv("KIVO_WINDOWS_DEVICES");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper it
// would leave only the helper. It goes first in a test body, before a TestWindow is constructed,
// so a skipped test touches no device.
#define REQUIRE_DEVICES() \
    if (!devices_present()) GTEST_SKIP() << "needs the display and sound server of scripts/test_windows.sh"

// Waits until `done` holds, pumping the window's messages; false when it never does within the
// (generous) limit, which only a fault reaches.
template <typename Done>
bool wait_until(Done done, int limit_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    // The condition is tested before the clock, so one that already holds succeeds without
    // pumping, and after the last sleep it gets one more try before the limit counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        WindowEvent e;
        // Events taken here are dropped; a caller that wants to keep events collects them inside
        // `done`, as the message test does.
        while (window_peek_event(&e)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Owns one window for the length of a test; the destructor also runs when an ASSERT leaves the
// test early. The pointer can be null after construction, so each test checks it first.
struct TestWindow {
    Window* window = nullptr;
    // The tests index pixels with a row length of 160, so changing the default width means
    // changing those indexes too.
    explicit TestWindow(int width = 160, int height = 120) {
        WindowOptions options;
        options.title = "Kivo test";
        options.x = 40;
        options.y = 40;
        options.client_width = width;
        options.client_height = height;
        options.style = WINDOW_VISIBLE | WINDOW_BORDERLESS;
        window = window_create(options);
    }
    ~TestWindow() { window_destroy(window); }
    // What is on screen once the system has drawn it.
    std::vector<uint32_t> pixels() const {
        // Pixels come row by row with the client width as the row length: (x, y) is at y * right +
        // x.
        const Rect r = window_client_rect(window);
        std::vector<uint32_t> out(static_cast<size_t>(r.right) * static_cast<size_t>(r.bottom));
        window_present(window);
        // ASSERT macros need a function returning void, so a failed read is only recorded here and
        // the test goes on with the vector as it is.
        EXPECT_TRUE(window_read_pixels(window, out.data(), r.right, r.bottom));
        return out;
    }
};

TEST(WindowsWindow, MessagesComeFromTheWindowProcedure) {
    REQUIRE_DEVICES();
    TestWindow w;
    ASSERT_NE(w.window, nullptr);
    EXPECT_EQ(window_client_rect(w.window).right, 160);
    EXPECT_EQ(window_client_rect(w.window).bottom, 120);
    // Drain what showing the window brought.
    WindowEvent e;
    // A message left over from showing the window would land in the first `take` and shift the
    // expected positions.
    while (window_peek_event(&e)) {
    }
    // Takes messages until `count` have come (or the limit passes).
    auto take = [](size_t count) {
        std::vector<WindowEvent> got;
        // The result is ignored on purpose of the size check after each call: a timeout gives a
        // short list. Each pass empties the queue, so the list can also exceed `count`, and the
        // exact size check catches that as well.
        wait_until([&] {
            WindowEvent one;
            while (window_peek_event(&one)) got.push_back(one);
            return got.size() >= count;
        });
        return got;
    };
    // One injected key yields three messages: key down, character and key up.
    ASSERT_TRUE(inject_input(w.window, InjectedInput::key_a));
    std::vector<WindowEvent> got = take(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, WindowMessage::key_down);
    EXPECT_EQ(got[0].key, KEY_A);
    EXPECT_EQ(got[0].window, w.window);
    // The character is made from the key by the loop's translation, next to the key's release.
    const bool char_first = got[1].message == WindowMessage::character;
    // Both references point into `got` and are dead once it is assigned again for the click. If
    // neither message is a character, index 2 is taken as one and the check below fails.
    const WindowEvent& character = got[char_first ? 1 : 2];
    const WindowEvent& release = got[char_first ? 2 : 1];
    EXPECT_EQ(character.message, WindowMessage::character);
    EXPECT_EQ(character.character, static_cast<uint32_t>('a'));
    EXPECT_EQ(release.message, WindowMessage::key_up);
    EXPECT_EQ(release.key, KEY_A);

    // Two different coordinates, so that swapped x and y would show.
    ASSERT_TRUE(inject_input(w.window, InjectedInput::left_click, 12, 34));
    got = take(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, WindowMessage::button_down);
    EXPECT_EQ(got[0].button, BUTTON_LEFT);
    EXPECT_EQ(got[0].x, 12);
    EXPECT_EQ(got[0].y, 34);
    EXPECT_EQ(got[1].message, WindowMessage::button_up);

    window_post_quit();
    ASSERT_TRUE(window_wait_event(&e, 5000));
    // Steps over other messages until the quit comes or a wait returns false.
    while (e.message != WindowMessage::quit && window_wait_event(&e, 5000)) {
    }
    EXPECT_EQ(e.message, WindowMessage::quit);
}

TEST(WindowsWindow, FillAndTextDrawOnTheClientArea) {
    REQUIRE_DEVICES();
    TestWindow w;
    ASSERT_NE(w.window, nullptr);
    ASSERT_TRUE(wait_until([&] { return window_is_visible(w.window); }));
    const Rect keep{10, 10, 20, 20};
    ASSERT_TRUE(window_fill(w.window, 0x00204080, &keep));
    // Drawn after the fill, which covers these rows too; in the other order the fill would paint
    // over the text.
    ASSERT_TRUE(text_line_draw(w.window, "Kivo 25 fps", Rect{0, 100, 160, 120}, 80, 102, 0x00FFFF00, 0));
    std::vector<uint32_t> p = w.pixels();
    // Index 5 * 160 + 5 is the point (5, 5), outside the kept rectangle; (15, 15) below lies
    // inside it.
    EXPECT_EQ(p[5 * 160 + 5], 0x00204080u);
    EXPECT_NE(p[15 * 160 + 15], 0x00204080u);  // the excluded rectangle is left alone
    // Only exact yellow counts, so blended glyph edges are left out. The low bound avoids tying
    // the test to one font.
    int yellow = 0;
    for (int y = 100; y < 120; y++) {
        for (int x = 0; x < 160; x++)
            yellow += p[static_cast<size_t>(y) * 160 + static_cast<size_t>(x)] == 0x00FFFF00u;
    }
    EXPECT_GT(yellow, 20) << "no text was drawn";
    // The band is filled with the background colour beyond the text.
    EXPECT_EQ(p[100 * 160 + 1], 0u);
    EXPECT_EQ(p[119 * 160 + 158], 0u);
    int width = 0, height = 0;
    EXPECT_TRUE(text_line_measure("Kivo 25 fps", &width, &height));
    EXPECT_GT(width, 20);
    EXPECT_GT(height, 5);
}

TEST(WindowsDib, StretchesTheBitmapIntoTheWindow) {
    REQUIRE_DEVICES();
    TestWindow w;
    ASSERT_NE(w.window, nullptr);
    ASSERT_TRUE(wait_until([&] { return window_is_visible(w.window); }));
    BitmapHeader header{};
    header.size = sizeof header;
    header.width = 4;
    // With a positive height the first row in memory would be the bottom one, and the two rows of
    // colours would appear swapped.
    header.height = -2;  // top-down
    header.planes = 1;
    header.bit_count = 32;
    header.compression = BITMAP_RGB;
    void* bits = nullptr;
    Bitmap* bitmap = bitmap_create(w.window, &header, nullptr, &bits);
    ASSERT_NE(bitmap, nullptr);
    auto* px = static_cast<uint32_t*>(bits);
    // Eight different values, so exchanged pixels, rows or colour channels would show.
    const uint32_t colours[8] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF,
                                 0x00102030, 0x00405060, 0x00708090, 0x00A0B0C0};
    // Four pixels of 32 bits make 16 bytes a row with no padding, so the 32 bytes can be copied in
    // one go.
    std::memcpy(px, colours, sizeof colours);
    ASSERT_TRUE(bitmap_stretch_to_window(bitmap, w.window, 0, 0, 160, 120, 0, 0, 4, 2));
    std::vector<uint32_t> p = w.pixels();
    // Each source pixel covers a 40 x 60 block; its centre shows the pixel exactly.
    for (int i = 0; i < 8; i++) {
        // For i = 5, x is 1 * 40 + 20 = 60 and y is 1 * 60 + 30 = 90, well away from the block's
        // edges.
        const int x = (i % 4) * 40 + 20, y = (i / 4) * 60 + 30;
        EXPECT_EQ(p[static_cast<size_t>(y) * 160 + static_cast<size_t>(x)], colours[i]) << "pixel " << i;
    }
    bitmap_destroy(bitmap);
}

TEST(WindowsDirectDraw, PrimaryAndOffscreenSurfacesReachTheScreen) {
    REQUIRE_DEVICES();
    TestWindow w;
    ASSERT_NE(w.window, nullptr);
    ASSERT_TRUE(wait_until([&] { return window_is_visible(w.window); }));
    DisplayDevice* device = display_device_create();
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(display_device_set_cooperation(device, w.window, false));
    DisplaySurface* primary = display_device_create_primary(device);
    ASSERT_NE(primary, nullptr);
    const PixelFormat format = display_surface_pixel_format(primary);
    EXPECT_EQ(format.flags & PIXEL_FORMAT_RGB, PIXEL_FORMAT_RGB);
    ASSERT_EQ(static_cast<int>(format.bit_count), screen_bits());
    void* pixels = nullptr;
    int pitch = 0;
    ASSERT_EQ(display_surface_lock(primary, &pixels, &pitch), DisplayResult::ok);
    // The pitch is in bytes and may exceed the visible row: 1024 pixels of 32 bits need at least
    // 4096.
    EXPECT_GE(pitch, screen_width() * static_cast<int>(format.bit_count) / 8);
    // DirectDraw refuses to blit to a locked surface, so the lock must end before the blit below.
    display_surface_unlock(primary);

    DisplayClipper* clipper = display_device_create_clipper(device);
    ASSERT_NE(clipper, nullptr);
    // The clipper confines blits on the primary to the window's visible part; without it they
    // could draw over other windows.
    display_clipper_set_window(clipper, w.window);
    display_surface_set_clipper(primary, clipper);
    DisplaySurface* offscreen = display_device_create_offscreen(device, 2, 1, 0, SurfaceMemory::system);
    ASSERT_NE(offscreen, nullptr);
    // Checked before the lock, because the writes below are four bytes per pixel and would overrun
    // a row of a narrower format.
    ASSERT_EQ(format.bit_count, 32u) << "the test paints 32-bit pixels";
    ASSERT_EQ(display_surface_lock(offscreen, &pixels, &pitch), DisplayResult::ok);
    // The surface has a single row, so the pitch plays no part in these two writes.
    static_cast<uint32_t*>(pixels)[0] = 0x00C08040;
    static_cast<uint32_t*>(pixels)[1] = 0x00204060;
    display_surface_unlock(offscreen);
    // The primary surface spans the screen, so the target is in screen coordinates. A client
    // origin at (40, 40) gives the rectangle 40, 40, 200, 160.
    const Point origin = window_client_to_screen(w.window, Point{0, 0});
    const Rect to{origin.x, origin.y, origin.x + 160, origin.y + 120};
    ASSERT_TRUE(display_surface_blit(primary, &to, offscreen, nullptr));
    std::vector<uint32_t> p;
    // The system shows the primary's new content when it next presents it.
    EXPECT_TRUE(wait_until(
        [&] {
            // `p` keeps the last picture read, so the checks after the wait look at the same one,
            // and a timeout still reports the colour found.
            p = w.pixels();
            return p[60 * 160 + 40] == 0x00C08040u;
        },
        3000));
    EXPECT_EQ(p[60 * 160 + 40], 0x00C08040u);
    // The two source pixels stretch over 80 columns each; columns 40 and 120 are the middles of
    // the halves.
    EXPECT_EQ(p[60 * 160 + 120], 0x00204060u);

    display_surface_release(offscreen);
    display_clipper_release(clipper);
    display_surface_release(primary);
    display_device_release(device);
}

// Builds 16-bit stereo frames, low byte first, with the same value in both channels. Frame 100
// holds 3700, or 0x0E74, stored as 74 0E 74 0E. The value wraps at 65536: frame 1772 would be
// 65564 and becomes 28, which makes a sawtooth.
std::vector<uint8_t> ramp_samples(size_t frames) {
    std::vector<uint8_t> bytes(frames * 4);
    for (size_t i = 0; i < frames; i++) {
        const auto v = static_cast<uint16_t>(i * 37);
        bytes[i * 4] = bytes[i * 4 + 2] = static_cast<uint8_t>(v);
        bytes[i * 4 + 1] = bytes[i * 4 + 3] = static_cast<uint8_t>(v >> 8);
    }
    return bytes;
}

TEST(WindowsWaveOut, PlaysQueuedBuffersAndMarksThemDone) {
    REQUIRE_DEVICES();
    const WaveFormat format = pcm_wave_format(44100, 16, 2);
    WaveDevice* device = nullptr;
    ASSERT_EQ(system_wave_out().open(&device, &format), WAVE_OK);
    // Each buffer is 4410 frames, 100 ms or 17640 bytes. The headers point into these vectors, so
    // they must not be resized or destroyed while the device may play them.
    std::vector<uint8_t> a = ramp_samples(4410), b = ramp_samples(4410);
    WaveHeader first{a.data(), static_cast<uint32_t>(a.size()), 0, 0, 0, 0};
    WaveHeader second{b.data(), static_cast<uint32_t>(b.size()), 0, 0, 0, 0};
    // Must come before the preparation, since it checks that an unprepared header is refused.
    EXPECT_EQ(system_wave_out().write(device, &first), WAVE_ERROR_NOT_PREPARED);
    ASSERT_EQ(system_wave_out().prepare_header(device, &first), WAVE_OK);
    ASSERT_EQ(system_wave_out().prepare_header(device, &second), WAVE_OK);
    ASSERT_EQ(system_wave_out().write(device, &first), WAVE_OK);
    ASSERT_EQ(system_wave_out().write(device, &second), WAVE_OK);
    // About 200 ms of sound has just been queued, so the close is refused and the device stays
    // open for the steps below.
    EXPECT_EQ(system_wave_out().close(device), WAVE_ERROR_STILL_PLAYING);
    ASSERT_TRUE(wait_until([&] { return wave_header_done(&first) && wave_header_done(&second); }));
    EXPECT_GE(wave_device_bytes_played(device), a.size());
    // A reset hands back a header still queued.
    ASSERT_EQ(system_wave_out().write(device, &first), WAVE_OK);
    ASSERT_EQ(system_wave_out().reset(device), WAVE_OK);
    EXPECT_TRUE(wait_until([&] { return wave_header_done(&first); }));
    // Headers are unprepared only once done and before the close, which now succeeds because
    // nothing is queued.
    EXPECT_EQ(system_wave_out().unprepare_header(device, &first), WAVE_OK);
    EXPECT_EQ(system_wave_out().unprepare_header(device, &second), WAVE_OK);
    EXPECT_EQ(system_wave_out().close(device), WAVE_OK);
}

TEST(WindowsDirectSound, LoopingBufferPlaysRoundAndRound) {
    REQUIRE_DEVICES();
    SoundDevice* device = nullptr;
    ASSERT_EQ(sound_device_create(&device), SOUND_OK);
    ASSERT_NE(device, nullptr);
    // DirectSound wants a cooperative level before it plays. Results here are checked as >= 0
    // because success codes are not negative.
    EXPECT_GE(device->operations->set_cooperative_level(device, nullptr, SOUND_LEVEL_PRIORITY), 0);
    SoundDeviceCaps caps{};
    // DirectSound reads the size field to recognise the structure, so it is set before the call.
    caps.size = sizeof caps;
    EXPECT_GE(device->operations->get_caps(device, &caps), 0);
    const WaveFormat format = pcm_wave_format(44100, 16, 2);
    // This is 17640 bytes, a whole number of 4-byte frames.
    const uint32_t size = 44100 * 4 / 10;  // 100 ms: it wraps many times while the test watches
    // The volume flag is what permits set_volume below, and global focus keeps the buffer audible
    // whichever window is active.
    SoundBufferDesc desc{sizeof desc,
                         SOUND_BUFFER_CTRL_VOLUME | SOUND_BUFFER_CTRL_PAN | SOUND_BUFFER_GLOBAL_FOCUS |
                             SOUND_BUFFER_GET_CURRENT_POSITION2,
                         size, 0, &format};
    SoundBuffer* buffer = nullptr;
    ASSERT_GE(device->operations->create_buffer(device, &desc, &buffer), 0);
    ASSERT_NE(buffer, nullptr);
    void *first = nullptr, *second = nullptr;
    uint32_t first_bytes = 0, second_bytes = 0;
    // A lock across the end comes in two regions.
    ASSERT_GE(
        buffer->operations->lock(buffer, size - 400, 800, &first, &first_bytes, &second, &second_bytes, 0),
        0);
    // The lock starts at 17240: 400 bytes reach the end at 17640 and the other 400 start again at
    // offset 0.
    EXPECT_EQ(first_bytes, 400u);
    EXPECT_EQ(second_bytes, 400u);
    std::memset(first, 0, first_bytes);
    std::memset(second, 0, second_bytes);
    // Unlock takes back the same two pointers with the number of bytes written to each.
    ASSERT_GE(buffer->operations->unlock(buffer, first, first_bytes, second, second_bytes), 0);
    EXPECT_GE(buffer->operations->set_volume(buffer, -600), 0);
    ASSERT_GE(buffer->operations->play(buffer, 0, 0, SOUND_PLAY_LOOPING), 0);
    uint32_t status = 0;
    ASSERT_GE(buffer->operations->get_status(buffer, &status), 0);
    // Both bits must be set; other status bits are masked out.
    EXPECT_EQ(status & (SOUND_STATUS_PLAYING | SOUND_STATUS_LOOPING),
              SOUND_STATUS_PLAYING | SOUND_STATUS_LOOPING);
    // The play cursor moves, and comes round past the start again.
    uint32_t last = 0, wraps = 0;
    EXPECT_TRUE(wait_until([&] {
        uint32_t play = 0, write = 0;
        buffer->operations->get_current_position(buffer, &play, &write);
        // A position lower than the last one means the cursor has passed the end, as from 17000 to
        // 600. Polls come about every 5 ms against a 100 ms round; a late poll can miss a wrap,
        // which only lengthens the wait.
        if (play < last) wraps++;
        last = play;
        return wraps >= 2;
    }));
    EXPECT_GE(buffer->operations->stop(buffer), 0);
    WaveFormat back{};
    ASSERT_GE(buffer->operations->get_format(buffer, &back), 0);
    EXPECT_EQ(back.samples_per_second, 44100u);
    EXPECT_EQ(back.channels, 2u);
    buffer->operations->release(buffer);
    // The buffer goes before its device; release returns the references left, so 0 shows that
    // nothing still holds the device.
    EXPECT_EQ(device->operations->release(device), 0u);
}

}  // namespace
}  // namespace kivo::platform
