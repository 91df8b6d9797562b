// Display buffers on a real X server: each style's picture, written into its locked surface, is
// what a screenshot of the window shows. The test starts its own Xvfb server and is skipped only when
// none can start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/display_buffer.h"
#include "display/display_connection.h"
#include "picture.h"
#include "platform/screen.h"
#include "platform/window.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;

// The title show_and_compare gives its windows.
constexpr const char* kWindowTitle = "display test";

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Joins the parts as text (the compiler's string-concatenation warnings misfire here).
template <typename... Parts>
std::string text(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

class XvfbServer {
  public:
    // Starts `Xvfb :N` on a free display number with a screen of this depth.
    bool start(int depth, std::string* why) {
        if (!run("command -v Xvfb >/dev/null 2>&1 && command -v xwd >/dev/null 2>&1 && command -v xdpyinfo "
                 ">/dev/null 2>&1")) {
            *why = "Xvfb, xwd or xdpyinfo is not installed";
            return false;
        }
        std::random_device random;
        int first = 200 + static_cast<int>(random() % 500);
        for (int attempt = 0; attempt < 8; ++attempt) {
            int n = first + attempt * 7;
            std::string socket = text("/tmp/.X11-unix/X", n);
            if (fs::exists(socket) || fs::exists(text("/tmp/.X", n, "-lock"))) continue;
            pid_file_ = fs::temp_directory_path() / text("kivo_xvfb_", n, ".pid");
            std::ostringstream command;
            command << "Xvfb :" << n << " -screen 0 800x600x" << depth
                    << " -nolisten tcp -noreset >/dev/null 2>&1 & echo $! > " << pid_file_.string();
            if (!run(command.str())) continue;
            std::ifstream(pid_file_) >> pid_;
            // A loaded machine may take a while to bring a server up.
            for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                 pid_ > 0 && std::chrono::steady_clock::now() < until;) {
                if (!run(text("kill -0 ", pid_, " 2>/dev/null"))) break;  // it gave up
                // Answering with the depth asked: this server, not another one on the same number.
                if (run(text("xdpyinfo -display :", n, " 2>/dev/null | grep -q 'depth of root window: *",
                             depth, " planes'"))) {
                    number_ = n;
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            stop();
        }
        *why = "no Xvfb server could start";
        return false;
    }
    void stop() {
        if (pid_ > 0) run(text("kill ", pid_, " 2>/dev/null"));
        pid_ = 0;
        if (!pid_file_.empty()) fs::remove(pid_file_);
        number_ = -1;
    }
    ~XvfbServer() { stop(); }
    std::string display() const { return text(":", number_); }

  private:
    int pid_ = 0;
    int number_ = -1;
    fs::path pid_file_;
};

// Expands a colour channel of `bits` bits to 8 bits by repeating its top bits.
uint32_t expand_channel(uint32_t value, uint32_t mask) {
    if (!mask) return 0;
    int shift = 0, bits = 0;
    while (!((mask >> shift) & 1)) ++shift;
    while ((mask >> (shift + bits)) & 1) ++bits;
    uint32_t c = (value & mask) >> shift;
    if (bits >= 8) return c >> (bits - 8);
    uint32_t out = 0;
    for (int filled = 0; filled < 8; filled += bits)
        out |= filled + bits <= 8 ? c << (8 - filled - bits) : c >> (filled + bits - 8);
    return out & 0xFF;
}

uint32_t big_endian(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A screenshot of the test's window (the X window dump format read as it is, with the visual's own
// masks), cut to its client area. The window is dumped itself, not the root: on a 16-bit screen
// the renderer's window has a visual of its own (DirectColor), and a dump of the root then comes
// out as a 24-bit composite through the window's colour map instead of the pixels it holds.
bool screenshot(const std::string& display, int width, int height, std::vector<uint32_t>& out) {
    fs::path file = fs::temp_directory_path() / text("kivo_shot", display, ".xwd");
    if (!run(text("timeout 60 xwd -name '", kWindowTitle, "' -silent -display ", display, " > ",
                  file.string(), " 2>/dev/null")))
        return false;
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    if (dump.size() < 100) return false;
    uint32_t header[25];
    for (int i = 0; i < 25; ++i) header[i] = big_endian(&dump[4 * static_cast<size_t>(i)]);
    uint32_t header_size = header[0], w = header[4], h = header[5], lsb_first = header[7] == 0,
             bpp = header[11], line = header[12], red = header[14], green = header[15], blue = header[16],
             ncolors = header[19];
    if (bpp != 16 && bpp != 24 && bpp != 32) return false;
    size_t image = static_cast<size_t>(header_size) + static_cast<size_t>(ncolors) * 12;
    if (image + static_cast<size_t>(line) * h > dump.size()) return false;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sx = x, sy = y;
            uint32_t v = 0;
            if (sx >= 0 && sy >= 0 && static_cast<uint32_t>(sx) < w && static_cast<uint32_t>(sy) < h) {
                const unsigned char* p =
                    &dump[image + static_cast<size_t>(sy) * line + static_cast<size_t>(sx) * (bpp / 8)];
                uint32_t raw = 0;
                for (uint32_t i = 0; i < bpp / 8; ++i)
                    raw |= static_cast<uint32_t>(p[lsb_first ? i : bpp / 8 - 1 - i]) << (8 * i);
                v = expand_channel(raw, red) << 16 | expand_channel(raw, green) << 8 |
                    expand_channel(raw, blue);
            }
            out[static_cast<size_t>(y) * width + x] = v;
        }
    }
    return true;
}

// Points the video system at a server for the test's duration.
class VideoEnvironment {
  public:
    explicit VideoEnvironment(const std::string& display) {
        save("SDL_VIDEODRIVER", driver_);
        save("DISPLAY", display_);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~VideoEnvironment() {
        restore("SDL_VIDEODRIVER", driver_);
        restore("DISPLAY", display_);
    }

  private:
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void save(const char* name, Saved& s) {
        const char* v = std::getenv(name);
        s.set = v != nullptr;
        if (v) s.value = v;
    }
    static void restore(const char* name, const Saved& s) {
        if (s.set)
            setenv(name, s.value.c_str(), 1);
        else
            unsetenv(name);
    }
    Saved driver_, display_;
};

struct Case {
    uint32_t flags;
    int dest_width, dest_height;
};

const Case kCases[] = {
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
    {BLIT_DIB, 128, 96},
    {BLIT_DIB | BUFSCALE_X_STRETCH | BUFSCALE_Y_STRETCH, 100, 75},
    {BLIT_UYVY_OVERLAY | BUFSCALE_X_STRETCH | BUFSCALE_Y_STRETCH, 100, 75},
    {BLIT_YV12_OFFSCREEN, 128, 96},
    {BLIT_RGB_VIDEO | BUFSCALE_X_INT_STRETCH | BUFSCALE_Y_INT_STRETCH, 128, 96},
    {BLIT_RGB_SYSTEM, 96, 72},
};

void check_every_style(int depth) {
    XvfbServer server;
    std::string why;
    if (!server.start(depth, &why)) GTEST_SKIP() << why;
    // The X session runs in a child process: the video system meets a driver other than the
    // suite's, and what the X libraries keep until the process ends stays out of the leak check.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            VideoEnvironment environment(server.display());
            auto capture = [&](platform::Window*, int w, int h, std::vector<uint32_t>& out) {
                return screenshot(server.display(), w, h, out);
            };
            int failures = 0;
            for (const Case& c : kCases) {
                std::string failure =
                    test::show_and_compare(c.flags, c.dest_width, c.dest_height, capture, 6);
                if (failure.empty()) continue;
                ++failures;
                std::fprintf(stderr, "%d-bit screen, open flags 0x%x to %d x %d: %s\n", depth, c.flags,
                             c.dest_width, c.dest_height, failure.c_str());
            }
            if (dd_connection.shares != 0) ++failures;
            std::fflush(stderr);
            std::_Exit(failures == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(XvfbDisplay, EveryStyleShowsThePictureOn24BitScreen) { check_every_style(24); }
TEST(XvfbDisplay, EveryStyleShowsThePictureOn16BitScreen) { check_every_style(16); }

}  // namespace
}  // namespace kivo
