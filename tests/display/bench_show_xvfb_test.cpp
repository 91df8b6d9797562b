// `kivo bench --show` on a real X server: for every blit style the server offers, a screenshot of
// the window shows the picture that `kivo decode --png` makes of the same movie.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/generated_movie.h"
#include "support/run_command.h"
#include "support/xvfb_server.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::read_whole_file;
using test_support::run_bounded;
using test_support::shell;
using test_support::TemporaryDirectory;

struct Rgb {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // R, G, B
};

// A binary PPM (P6, 8-bit) as `convert` writes it.
bool read_ppm(const std::string& bytes, Rgb* picture) {
    size_t at = 0;
    auto token = [&]() {
        while (at < bytes.size()) {
            if (bytes[at] == '#') {
                while (at < bytes.size() && bytes[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(bytes[at]))) {
                ++at;
            } else {
                break;
            }
        }
        const size_t start = at;
        while (at < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
        return bytes.substr(start, at - start);
    };
    if (token() != "P6") return false;
    const std::string w = token(), h = token(), max = token();
    if (w.empty() || h.empty() || max != "255") return false;
    ++at;  // the one white-space byte before the pixels
    picture->width = static_cast<uint32_t>(std::stoul(w));
    picture->height = static_cast<uint32_t>(std::stoul(h));
    const size_t size = size_t{picture->width} * picture->height * 3;
    if (bytes.size() < at + size) return false;
    picture->pixels.assign(bytes.begin() + static_cast<long>(at),
                           bytes.begin() + static_cast<long>(at + size));
    return true;
}

// The window `kivo bench` opened on the display, or "".
std::string bench_window(const std::string& display, const std::string& scratch) {
    const std::string ids = scratch + "/ids";
    if (!shell("DISPLAY=" + display + " timeout 60 xdotool search --onlyvisible --name '^kivo bench: ' > " +
               ids + " 2>/dev/null")) {
        return "";
    }
    std::string text = read_whole_file(ids);
    const size_t end = text.find('\n');
    return end == std::string::npos ? "" : text.substr(0, end);
}

bool screenshot(const std::string& display, const std::string& window, const std::string& scratch,
                Rgb* shot) {
    const std::string ppm = scratch + "/shot.ppm";
    if (!shell("timeout 60 xwd -silent -display " + display + " -id " + window + " > " + scratch +
               "/shot.xwd 2>/dev/null && timeout 60 convert xwd:" + scratch + "/shot.xwd ppm:" + ppm +
               " 2>/dev/null")) {
        return false;
    }
    return read_ppm(read_whole_file(ppm), shot);
}

// "" when the shot's top-left corner holds the whole picture, each channel within `tolerance`.
std::string compare(const Rgb& shot, const test_support::PngPicture& expected, int tolerance) {
    if (shot.width < expected.width || shot.height < expected.height) {
        return "window " + std::to_string(shot.width) + " x " + std::to_string(shot.height) + " is too small";
    }
    int worst = 0;
    size_t worst_at = 0;
    for (uint32_t y = 0; y < expected.height; ++y) {
        for (uint32_t x = 0; x < expected.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int want = expected.pixels[(size_t{y} * expected.width + x) * 3 + c];
                const int got = shot.pixels[(size_t{y} * shot.width + x) * 3 + c];
                if (std::abs(want - got) > worst) {
                    worst = std::abs(want - got);
                    worst_at = size_t{y} * expected.width + x;
                }
            }
        }
    }
    if (worst <= tolerance) return "";
    return "pixel (" + std::to_string(worst_at % expected.width) + ", " +
           std::to_string(worst_at / expected.width) + ") is off by " + std::to_string(worst);
}

struct Style {
    int number;
    bool yuv;  // the server converts the picture to RGB itself, rounding its own way
};

TEST(BenchShowXvfb, EveryStyleShowsWhatDecodePngGives) {
    test_support::XvfbServer server;
    std::string why;
    if (!server.start(640, 480, 24, &why)) GTEST_SKIP() << why;
    if (!shell(
            "command -v xwd >/dev/null && command -v xdotool >/dev/null && command -v convert >/dev/null")) {
        GTEST_SKIP() << "xwd, xdotool or convert is not installed";
    }
    TemporaryDirectory dir;
    // Three frames of the same 4 x 4 coloured blocks, one a second: three seconds in which to find
    // the window and see the picture, on a loaded machine too.
    test_support::GeneratedMovie m;
    m.width = 64;
    m.height = 48;
    m.frames = 3;
    m.rate_numerator = 1;
    m.pixel = [](uint32_t, int plane, uint32_t x, uint32_t y) {
        const uint32_t block = plane == 0 ? (y / 12) * 4 + x / 16 : (y / 6) * 4 + x / 8;
        if (plane == 0) return static_cast<uint8_t>(30 + block * 13);
        return static_cast<uint8_t>(plane == 1 ? 40 + block * 12 : 220 - block * 11);
    };
    m.encode_options = {"--quality", "100"};
    ASSERT_EQ(test_support::make_movie(m, dir.file("blocks.kvo")), "");
    test_support::GeneratedMovie doubled = m;
    doubled.encode_options = {"--quality", "100", "--scale", "4"};
    ASSERT_EQ(test_support::make_movie(doubled, dir.file("doubled.kvo")), "");

    struct Case {
        const char* movie;
        Style style;
    };
    const Case cases[] = {
        {"blocks.kvo", {0, false}}, {"blocks.kvo", {1, false}},  {"blocks.kvo", {2, false}},
        {"blocks.kvo", {3, true}},  {"blocks.kvo", {4, true}},   {"blocks.kvo", {5, true}},
        {"blocks.kvo", {6, true}},  {"blocks.kvo", {7, true}},   {"blocks.kvo", {8, true}},
        {"blocks.kvo", {9, false}}, {"blocks.kvo", {10, false}}, {"doubled.kvo", {2, false}},
    };
    // The X and D-Bus libraries keep allocations until the process ends, which the leak check of a
    // sanitizer build would report as the tool's; the tool's own leaks are checked where it runs
    // on the headless drivers.
    const std::vector<std::string> environment = {"DISPLAY=" + server.display(), "SDL_VIDEODRIVER=x11",
                                                  "SDL_AUDIODRIVER=dummy",
                                                  "ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1"};
    int compared = 0;
    for (const Case& c : cases) {
        const std::string name = std::string(c.movie) + " style " + std::to_string(c.style.number);
        SCOPED_TRACE(name);
        const std::string png = dir.file(std::string(c.movie) + ".png");
        auto decoded =
            run_bounded(60, built_program("kivo"), {"decode", dir.file(c.movie), "--frame", "0", "-o", png});
        ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
        test_support::PngPicture expected;
        ASSERT_TRUE(test_support::read_png(png, &expected));

        test_support::CommandResult shown;
        std::atomic<bool> done{false};
        std::thread bench([&] {
            shown = run_bounded(240, built_program("kivo"),
                                {"bench", dir.file(c.movie), "--realtime", "--show", "--style",
                                 std::to_string(c.style.number), "--quiet"},
                                environment);
            done = true;
        });
        std::string window, failure = "no window was seen";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done && window.empty() && std::chrono::steady_clock::now() < deadline) {
            window = bench_window(server.display(), dir.path);
        }
        // Shots until one matches while the picture is on screen (the server may draw late).
        while (!window.empty() && !done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Rgb shot;
            // A shot fails once the window is gone; what an earlier one showed is the finding.
            if (!screenshot(server.display(), window, dir.path, &shot)) {
                if (failure == "no window was seen") failure = "no screenshot";
                continue;
            }
            failure = compare(shot, expected, c.style.yuv ? 8 : 0);
            if (failure.empty()) break;
        }
        bench.join();
        if (shown.exit_code == 1 && shown.out.empty()) {
            std::printf("%s: not offered here (%s)\n", name.c_str(), shown.err.c_str());
            continue;
        }
        ASSERT_EQ(shown.exit_code, 0) << shown.err;
        EXPECT_EQ(failure, "");
        EXPECT_NE(shown.out.find("\nTotal frames played: 3\n"), std::string::npos) << shown.out;
        ++compared;
    }
    EXPECT_GE(compared, 1) << "no style could show the movie";
}

}  // namespace
}  // namespace kivo
