// The player as a person sees it: on a real X server (Xvfb), a frame from the middle of the demo
// movie and the end picture on the screen are the frames the library decodes, and /Q writes its
// yellow line above the picture. Skipped, with the reason, where no Xvfb server can start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/copy_frame.h"
#include "convert/surface_types.h"
#include "engine/movie.h"
#include "base/open_flags.h"
#include "data/end_picture.h"
#include "engine/decode_workers.h"
#include "player_fixture.h"
#include "support/movie_builder.h"
#include "support/run_command.h"

namespace kivo {
namespace {

namespace fs = std::filesystem;
using test_support::TemporaryDirectory;

constexpr int SCREEN_WIDTH = 800, SCREEN_HEIGHT = 600;

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

class Xvfb {
  public:
    bool start(std::string* why) {
        if (!run("command -v Xvfb >/dev/null 2>&1 && command -v xwd >/dev/null 2>&1 && "
                 "command -v xdpyinfo >/dev/null 2>&1 && command -v convert >/dev/null 2>&1")) {
            *why = "Xvfb, xwd, xdpyinfo or ImageMagick's convert is not installed";
            return false;
        }
        std::random_device random;
        const int first = 300 + static_cast<int>(random() % 400);
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int n = first + attempt * 11;
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) ||
                fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
                continue;
            pid_file_ = fs::temp_directory_path() / ("kivo_player_xvfb_" + std::to_string(n));
            std::ostringstream command;
            command << "Xvfb :" << n << " -screen 0 " << SCREEN_WIDTH << "x" << SCREEN_HEIGHT
                    << "x24 -nolisten tcp -noreset >/dev/null 2>&1 & echo $! > " << pid_file_.string();
            if (!run(command.str())) continue;
            std::ifstream(pid_file_) >> pid_;
            // A loaded machine may take a while to bring a server up.
            for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                 pid_ > 0 && std::chrono::steady_clock::now() < until;) {
                if (!run("kill -0 " + std::to_string(pid_) + " 2>/dev/null")) break;
                if (run("xdpyinfo -display :" + std::to_string(n) + " >/dev/null 2>&1")) {
                    display_ = ":" + std::to_string(n);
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
        if (pid_ > 0) run("kill " + std::to_string(pid_) + " 2>/dev/null");
        pid_ = 0;
        if (!pid_file_.empty()) fs::remove(pid_file_);
    }
    ~Xvfb() { stop(); }
    const std::string& display() const { return display_; }

    // The whole screen as 0xRRGGBB words.
    bool screenshot(const std::string& scratch, std::vector<uint32_t>* pixels) const {
        const std::string raw = scratch + "/shot.rgb";
        if (!run("timeout 60 xwd -root -silent -display " + display_ +
                 " | timeout 60 convert xwd:- -depth 8 rgb:" + raw + " 2>/dev/null"))
            return false;
        const std::string bytes = test_support::read_whole_file(raw);
        if (bytes.size() != size_t{SCREEN_WIDTH} * SCREEN_HEIGHT * 3) return false;
        pixels->resize(size_t{SCREEN_WIDTH} * SCREEN_HEIGHT);
        for (size_t i = 0; i < pixels->size(); ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + 3 * i;
            (*pixels)[i] = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        }
        return true;
    }

  private:
    int pid_ = 0;
    std::string display_;
    fs::path pid_file_;
};

struct Frame {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
};

// Every frame of a movie image as the library decodes and converts it for a 32-bit screen.
std::vector<Frame> decode_all(const std::string& image) {
    std::vector<Frame> frames;
    const uint32_t none = 0xFFFFFFFFu;
    set_requested_tracks(&none, 1);
    set_rate_override(0, 0);
    MovieSource source;
    source.image = image.data();
    source.image_size = image.size();
    Movie* m = movie_open(source, OPEN_FROM_MEMORY | OPEN_TRACK_LIST | OPEN_RATE_OVERRIDE | OPEN_NEVER_SKIP);
    if (!m) return frames;
    start_decode_workers(1);
    decode_start(m);
    for (uint32_t f = 1; f <= m->frame_count; ++f) {
        decode_finish(m);
        Frame frame;
        frame.width = static_cast<int>(m->width);
        frame.height = static_cast<int>(m->height);
        std::vector<uint8_t> bgrx(size_t{m->width} * m->height * 4);
        copy_frame_to_buffer(m, bgrx.data(), static_cast<int32_t>(m->width * 4),
                             static_cast<int32_t>(m->height), m->width, m->height,
                             SURFACE_BGRX32 | COPY_ALL | COPY_NEVER_SKIP);
        frame.pixels.resize(size_t{m->width} * m->height);
        for (size_t i = 0; i < frame.pixels.size(); ++i)
            frame.pixels[i] = uint32_t{bgrx[4 * i + 2]} << 16 | uint32_t{bgrx[4 * i + 1]} << 8 | bgrx[4 * i];
        frames.push_back(std::move(frame));
        if (f == m->frame_count) break;
        movie_next_frame(m);
        decode_start(m);
    }
    movie_close(m);
    stop_workers();
    return frames;
}

// FNV-1a of a picture's bytes, as the player's trace gives it.
uint32_t picture_check(const unsigned char* bytes, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 16777619u;
    return h;
}

// Mean absolute channel difference between a frame and the screen at (x, y).
double difference(const Frame& frame, const std::vector<uint32_t>& screen, int x, int y) {
    uint64_t total = 0;
    for (int row = 0; row < frame.height; ++row) {
        for (int col = 0; col < frame.width; ++col) {
            const uint32_t a = frame.pixels[size_t(row) * frame.width + col];
            const uint32_t b = screen[size_t(y + row) * SCREEN_WIDTH + x + col];
            for (int shift = 0; shift < 24; shift += 8)
                total += static_cast<uint64_t>(std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
        }
    }
    return double(total) / (double(frame.width) * frame.height * 3);
}

bool is_yellow(uint32_t c) { return (c >> 16) > 180 && ((c >> 8) & 255) > 180 && (c & 255) < 90; }

// Polls until done() says yes or a minute has passed: what a loaded machine shows, it shows late.
template <typename Done>
bool eventually(Done done) {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The frame numbers of the "seek N" and "paused at N" lines of the trace, in order.
std::vector<int> trace_numbers(const std::string& trace_text, const std::string& prefix) {
    std::vector<int> numbers;
    std::istringstream lines(trace_text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(prefix, 0) == 0) numbers.push_back(std::atoi(line.c_str() + prefix.size()));
    return numbers;
}

class PlayerOnXvfb : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!server.start(&why)) GTEST_SKIP() << why;
    }

    // Starts the player in the background; its trace goes to dir/trace, the pid of the `timeout`
    // that bounds it to dir/pid. The script's files (file:NAME) are made in dir.
    void start_player(const std::vector<std::string>& arguments, const std::string& script, int seconds = 240,
                      const std::string& program = "", const std::string& extra_environment = "") {
        // The X11 video driver's libraries (the session bus, and modules it unloads again at the
        // end) keep blocks they never free, which the sanitizer builds' leak check would count
        // against the player. The leak check runs in the headless tests, where they are not loaded.
        std::string command =
            "(cd '" + dir.path + "' || exit; env DISPLAY=" + server.display() + " " + extra_environment +
            " ASAN_OPTIONS=detect_leaks=0" +
            " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy KIVO_MESSAGES=stderr XDG_CONFIG_HOME='" + dir.path +
            "' KIVO_PLAYER_TRACE='" + dir.file("trace") + "' KIVO_TEST_INPUT='" + script + "' timeout " +
            std::to_string(seconds) + " '" +
            (program.empty() ? test_support::built_program("ZivaRaro") : program) + "'";
        for (const std::string& a : arguments) command += " '" + a + "'";
        command += " >'" + dir.file("out") + "' 2>'" + dir.file("err") + "' & echo $! >'" + dir.file("pid") +
                   "'; wait $!; echo $? >'" + dir.file("code") + "') &";
        ASSERT_TRUE(run(command));
    }

    // Waits until a trace line begins with prefix.
    bool wait_for_trace(const std::string& prefix, int seconds = 120) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            std::istringstream lines(test_support::read_whole_file(dir.file("trace")));
            for (std::string line; std::getline(lines, line);)
                if (line.rfind(prefix, 0) == 0) return true;
            if (fs::exists(dir.file("code")) && !test_support::read_whole_file(dir.file("code")).empty())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits until a line beginning with then follows the last line beginning with first: the display
    // went after that message (a bar the pointer showed may have come and gone before it).
    bool wait_for_after(const std::string& first, const std::string& then) {
        bool found = false;
        eventually([&] {
            std::istringstream lines(test_support::read_whole_file(dir.file("trace")));
            bool seen_first = false;
            found = false;
            for (std::string line; std::getline(lines, line);) {
                if (line.rfind(first, 0) == 0) {
                    seen_first = true;
                    found = false;
                } else if (seen_first && line.rfind(then, 0) == 0) {
                    found = true;
                }
            }
            return found || !test_support::read_whole_file(dir.file("code")).empty();
        });
        return found;
    }

    // Waits until the trace holds count lines beginning with prefix; the last one's number.
    int wait_for_numbered(const std::string& prefix, size_t count) {
        std::vector<int> numbers;
        eventually([&] {
            numbers = trace_numbers(test_support::read_whole_file(dir.file("trace")), prefix);
            return numbers.size() >= count || !test_support::read_whole_file(dir.file("code")).empty();
        });
        return numbers.size() >= count ? numbers[count - 1] : -1;
    }

    // Tells the player's scripted input (file:NAME) to go on.
    void signal_player(const std::string& name) {
        ASSERT_TRUE(test_support::write_text_file(dir.file(name), ""));
    }

    int wait_for_exit() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        while (std::chrono::steady_clock::now() < until) {
            const std::string code = test_support::read_whole_file(dir.file("code"));
            if (!code.empty()) return std::atoi(code.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }

    Xvfb server;
    TemporaryDirectory dir;
};

TEST_F(PlayerOnXvfb, DemoFrameAndEndPictureAreWhatTheLibraryDecodes) {
    const std::string demo = test_support::read_whole_file(test_support::built_program("data/demo.kvo"));
    ASSERT_FALSE(demo.empty()) << "the demo movie is made by the build";
    fs::copy_file(test_support::built_program("data/demo.kvo"), dir.file("demo.kvo"));
    const std::vector<Frame> frames = decode_all(demo);
    ASSERT_EQ(frames.size(), 60u);
    const std::vector<Frame> picture = decode_all(
        std::string(reinterpret_cast<const char*>(data::end_picture_data()), data::end_picture_size()));
    ASSERT_EQ(picture.size(), 1u);

    // Paused in the middle until the test has seen the frame, then on to the end picture, which
    // stays up until the test has seen it too.
    start_player({"demo", "/X0", "/Y0", "/I2"}, "f30=space;file:resume=space", 240, "",
                 "KIVO_TEST_HOLD_END='" + dir.file("seen") + "'");
    ASSERT_TRUE(wait_for_trace("paused")) << test_support::read_whole_file(dir.file("err"));
    std::vector<uint32_t> screen;
    size_t best = 0;
    double best_difference = 1e9;
    eventually([&] {
        if (!server.screenshot(dir.path, &screen)) return false;
        best_difference = 1e9;
        for (size_t i = 0; i < frames.size(); ++i) {
            const double d = difference(frames[i], screen, 0, 0);
            if (d < best_difference) {
                best_difference = d;
                best = i;
            }
        }
        return best_difference == 0.0;
    });
    signal_player("resume");
    EXPECT_EQ(best_difference, 0.0) << "frame " << best + 1;
    EXPECT_GE(best + 1, 28u);

    ASSERT_TRUE(wait_for_trace("end picture")) << test_support::read_whole_file(dir.file("err"));
    // The player and this test each carry the picture; a build that stopped between relinking the
    // one and the other leaves two different pictures, which no comparison of pixels can explain.
    char expected[80];
    std::snprintf(expected, sizeof expected, "end picture %zu bytes, check %08x", data::end_picture_size(),
                  picture_check(data::end_picture_data(), data::end_picture_size()));
    ASSERT_NE(test_support::read_whole_file(dir.file("trace")).find(std::string(expected) + "\n"),
              std::string::npos)
        << "the player carries another end picture than this test: rebuild both\n"
        << test_support::read_whole_file(dir.file("trace"));
    // The demo's buffer is lower than the picture, so the window moved to centre it on the screen.
    const int x = (SCREEN_WIDTH - picture[0].width) / 2, y = (SCREEN_HEIGHT - picture[0].height) / 2;
    double shown = 1e9;
    eventually([&] {
        return server.screenshot(dir.path, &screen) && (shown = difference(picture[0], screen, x, y)) == 0.0;
    });
    signal_player("seen");
    EXPECT_EQ(shown, 0.0);
    EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
    // The paused frame came right after the 30th shown; frames a loaded machine skipped come on top.
    const std::string trace = test_support::read_whole_file(dir.file("trace"));
    const size_t exit_line = trace.find("exit 0 after ");
    ASSERT_NE(exit_line, std::string::npos) << trace;
    const int shown_frames = std::atoi(trace.c_str() + exit_line + 13);
    EXPECT_LE(best + 1, 34u + static_cast<size_t>(std::max(0, 61 - shown_frames))) << trace;
}

// Where a frame appears exactly on the screen, searching the top rows; false when nowhere.
bool find_frame(const Frame& frame, const std::vector<uint32_t>& screen, int max_y, int* x, int* y) {
    for (int top = 0; top <= max_y; ++top) {
        for (int left = 0; left + frame.width <= SCREEN_WIDTH; ++left) {
            bool same = true;
            for (int row = 0; row < frame.height && same; ++row)
                for (int col = 0; col < frame.width && same; ++col)
                    same = frame.pixels[size_t(row) * frame.width + col] ==
                           screen[size_t(top + row) * SCREEN_WIDTH + left + col];
            if (same) {
                *x = left;
                *y = top;
                return true;
            }
        }
    }
    return false;
}

TEST_F(PlayerOnXvfb, StatisticsLineIsYellowTextAboveThePicture) {
    const std::vector<uint8_t> movie = player_test::make_movie(player_test::TestMovie{.frames = 40});
    ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"), movie));
    const std::vector<Frame> frames = decode_all(std::string(movie.begin(), movie.end()));
    ASSERT_EQ(frames.size(), 40u);
    start_player({"m", "/Q", "/X0", "/Y0", "/I2"}, "f10=space;file:done=escape;end=escape");
    ASSERT_TRUE(wait_for_trace("paused")) << test_support::read_whole_file(dir.file("err"));
    std::vector<uint32_t> screen;
    // The paused frame, exactly, somewhere below the top.
    int x = -1, y = -1;
    const bool found = eventually([&] {
        if (!server.screenshot(dir.path, &screen)) return false;
        for (size_t f = 8; f < frames.size(); ++f)
            if (find_frame(frames[f], screen, 60, &x, &y)) return true;
        return false;
    });
    signal_player("done");
    ASSERT_TRUE(found) << "the paused frame is not on the screen";
    // Above it, the band: a whole line of yellow text and nothing else but black and its blend.
    ASSERT_GT(y, 8);
    int yellow = 0, left = SCREEN_WIDTH, right = 0;
    for (int row = 0; row < y; ++row) {
        for (int col = 0; col < SCREEN_WIDTH; ++col) {
            const uint32_t c = screen[size_t(row) * SCREEN_WIDTH + col];
            EXPECT_EQ(c & 0xFF, 0u) << "only yellow, its blend with black, or black in the band";
            if (is_yellow(c)) {
                ++yellow;
                left = std::min(left, col);
                right = std::max(right, col + 1);
            }
        }
    }
    EXPECT_GT(yellow, 200);
    EXPECT_GT(right - left, 300) << "a whole line of text";
    // The window grew to the line's width and the narrow picture sits centred under it.
    EXPECT_NEAR(x + 32, (left + right) / 2, 16);
    EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
}

TEST_F(PlayerOnXvfb, ScreenSaverPreviewPlaysInsideTheGivenWindow) {
    ASSERT_TRUE(run("command -v xlogo >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1"))
        << "xlogo and xwininfo come with x11-apps and x11-utils";
    fs::copy_file(test_support::built_program("data/demo.kvo"), dir.file("demo.kvo"));
    const std::string saver = dir.file("film.scr");
    auto made = test_support::run_command(
        test_support::built_program("kivo"),
        {"selfrun", test_support::built_program("ZivaRaro"), dir.file("demo.kvo"), "-o", saver});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // A stand-in for the display settings' preview area.
    ASSERT_TRUE(run("(DISPLAY=" + server.display() +
                    " timeout 300 xlogo -geometry 200x150+300+200 >/dev/null 2>&1 &)"));
    std::string id;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         id.empty() && std::chrono::steady_clock::now() < until;) {
        run("DISPLAY=" + server.display() +
            " xwininfo -root -tree 2>/dev/null | grep '\"xlogo\": (' | awk '{print $1}' > '" +
            dir.file("id") + "'");
        id = test_support::read_whole_file(dir.file("id"));
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(id.empty()) << "no preview window";
    const unsigned long window = std::stoul(id, nullptr, 16);

    // The preview ends with the display settings: here a terminate signal once the test has seen
    // the preview, sent by `timeout` as if its time were up.
    start_player({"/p", std::to_string(window)}, "", 240, saver);
    ASSERT_TRUE(wait_for_trace("open")) << test_support::read_whole_file(dir.file("err"));
    std::vector<uint32_t> screen;
    // The demo stretched over the whole preview area (its picture holds no black), nothing outside.
    int inside_black = 0, outside_lit = 0;
    eventually([&] {
        if (!server.screenshot(dir.path, &screen)) return false;
        inside_black = outside_lit = 0;
        for (int y = 0; y < SCREEN_HEIGHT; ++y) {
            for (int x = 0; x < SCREEN_WIDTH; ++x) {
                const uint32_t c = screen[size_t(y) * SCREEN_WIDTH + x];
                const bool inside = x >= 302 && x < 498 && y >= 202 && y < 348;
                const bool near = x >= 296 && x < 504 && y >= 196 && y < 354;
                if (inside && c == 0) ++inside_black;
                if (!near && c != 0) ++outside_lit;
            }
        }
        return inside_black < 200 && outside_lit == 0;
    });
    const int pid = std::atoi(test_support::read_whole_file(dir.file("pid")).c_str());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(run("kill -ALRM " + std::to_string(pid)));
    EXPECT_LT(inside_black, 200);
    EXPECT_EQ(outside_lit, 0);
    // timeout reports its own signal; the player itself ended its program in order.
    EXPECT_EQ(wait_for_exit(), 124) << test_support::read_whole_file(dir.file("err"));
    EXPECT_NE(test_support::read_whole_file(dir.file("trace")).find("exit 0"), std::string::npos);
}

class SeekOnXvfb : public PlayerOnXvfb {
  protected:
    // The screen shows frame n (1-based) exactly at the window's corner.
    void expect_screen_shows(const std::vector<Frame>& frames, int n) {
        ASSERT_GE(n, 1);
        ASSERT_LE(static_cast<size_t>(n), frames.size());
        std::vector<uint32_t> screen;
        double d = 1e9;
        eventually([&] {
            return server.screenshot(dir.path, &screen) &&
                   (d = difference(frames[n - 1], screen, 0, 0)) == 0.0;
        });
        EXPECT_EQ(d, 0.0) << "frame " << n;
    }

    // At 2 frames a second, 5 s are 10 frames and 60 s 120: a short movie covers every seek key.
    // Paused from the first frame on, each key lands on its frame and the screen shows it.
    void every_key_lands_on_its_frame(int keyint) {
        const std::vector<uint8_t> movie = player_test::make_movie(player_test::TestMovie{
            .frames = 150, .rate_numerator = 2, .rate_denominator = 1, .keyint = keyint});
        ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"), movie));
        const std::vector<Frame> frames = decode_all(std::string(movie.begin(), movie.end()));
        ASSERT_EQ(frames.size(), 150u);
        const bool keys = keyint == 10;  // key frames at 1, 11, 21, ...
        const struct {
            const char* key;
            int frame;
        } steps[] = {{"home", 1},
                     {"right", 11},
                     {"up", 131},
                     {"end", 150},
                     {"left", 140},
                     {"down", 20},
                     {"pgup", keys ? 11 : 1},
                     {"pgdn", keys ? 21 : 150},
                     {"right", keys ? 31 : 150}};
        std::string script = "f1=space";
        for (size_t i = 0; i < std::size(steps); ++i)
            script += ";file:k" + std::to_string(i) + "=" + steps[i].key;
        script += ";file:done=q";
        start_player({"m", "/X0", "/Y0", "/I2"}, script);
        ASSERT_TRUE(wait_for_trace("paused")) << test_support::read_whole_file(dir.file("err"));
        for (size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE(std::to_string(i) + " " + steps[i].key);
            signal_player("k" + std::to_string(i));
            EXPECT_EQ(wait_for_numbered("seek ", i + 1), steps[i].frame);
            expect_screen_shows(frames, steps[i].frame);
        }
        signal_player("done");
        EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
        const std::string trace = test_support::read_whole_file(dir.file("trace"));
        EXPECT_NE(trace.find("quit now"), std::string::npos);
        EXPECT_EQ(trace.find("end picture"), std::string::npos) << "q quits without the end picture";
    }
};

TEST_F(SeekOnXvfb, EveryKeyLandsOnItsFrameWithManyKeyFrames) { every_key_lands_on_its_frame(10); }

TEST_F(SeekOnXvfb, EveryKeyLandsOnItsFrameWithOneKeyFrame) { every_key_lands_on_its_frame(100000); }

// Playing, a seek goes on from the frame it landed on; --start opens there.
TEST_F(SeekOnXvfb, PlayingSeekAndStartGoOnFromTheirFrame) {
    const std::vector<uint8_t> movie = player_test::make_movie(
        player_test::TestMovie{.frames = 150, .rate_numerator = 2, .rate_denominator = 1});
    ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"), movie));
    const std::vector<Frame> frames = decode_all(std::string(movie.begin(), movie.end()));
    ASSERT_EQ(frames.size(), 150u);
    // Starts at 0:37.5 = frame 76; Home while playing; the pause shows where playing went on to.
    start_player({"--start=0:37.5", "m", "/X0", "/Y0", "/I2"}, "f1=home;file:p=space;file:done=q");
    EXPECT_EQ(wait_for_numbered("seek ", 1), 76);
    const int landed = wait_for_numbered("seek ", 2);
    EXPECT_EQ(landed, 1);
    signal_player("p");
    const int paused = wait_for_numbered("paused at ", 1);
    EXPECT_GE(paused, landed);
    expect_screen_shows(frames, paused);
    signal_player("done");
    EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
}

// ---- The on-screen display ---------------------------------------------------------------------

// What the display drew over a picture of width x height at the window's corner: the pixels that
// differ from what was there without it, their extent, the white ones among them (text), and the
// height of the black box down the column inside its left padding.
struct OverlaySeen {
    int changed = 0, white = 0, box_height = 0;
    int left = SCREEN_WIDTH, top = SCREEN_HEIGHT, right = 0, bottom = 0;
};

OverlaySeen overlay_seen(const std::vector<uint32_t>& screen, const std::vector<uint32_t>& without, int width,
                         int height) {
    OverlaySeen seen;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t c = screen[size_t(y) * SCREEN_WIDTH + x];
            if (c == without[size_t(y) * width + x]) continue;
            ++seen.changed;
            seen.left = std::min(seen.left, x);
            seen.top = std::min(seen.top, y);
            seen.right = std::max(seen.right, x + 1);
            seen.bottom = std::max(seen.bottom, y + 1);
            if ((c >> 16) > 200 && ((c >> 8) & 255) > 200 && (c & 255) > 200) ++seen.white;
        }
    }
    for (int y = 4;
         y < height && screen[size_t(y) * SCREEN_WIDTH + 5] == 0 && without[size_t(y) * width + 5] != 0; ++y)
        ++seen.box_height;
    return seen;
}

// The window's corner of a screenshot, width x height.
std::vector<uint32_t> corner(const std::vector<uint32_t>& screen, int width, int height) {
    std::vector<uint32_t> out;
    for (int y = 0; y < height; ++y)
        out.insert(out.end(), screen.begin() + y * SCREEN_WIDTH, screen.begin() + y * SCREEN_WIDTH + width);
    return out;
}

class OsdOnXvfb : public SeekOnXvfb {
  protected:
    static constexpr int WIDTH = 240, HEIGHT = 180;

    // A screenshot of the window's corner once done(corner) holds; false after a minute.
    template <typename Done>
    bool shot_when(std::vector<uint32_t>* shot, Done done) {
        std::vector<uint32_t> screen;
        return eventually([&] {
            if (!server.screenshot(dir.path, &screen)) return false;
            *shot = corner(screen, WIDTH, HEIGHT);
            return done(screen);
        });
    }
};

// Over the default blit style: the paused message, then the facts, each over the paused frame
// only, each gone again to leave exactly the decoded frame; a volume message goes when its time
// is up, no sooner.
TEST_F(OsdOnXvfb, MessagesShowOverThePictureAndLeaveTheDecodedFrame) {
    const std::vector<uint8_t> movie = player_test::make_movie(
        player_test::TestMovie{.frames = 60, .width = WIDTH, .height = HEIGHT, .rate_numerator = 25});
    ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"), movie));
    const std::vector<Frame> frames = decode_all(std::string(movie.begin(), movie.end()));
    ASSERT_EQ(frames.size(), 60u);
    start_player({"m", "/X0", "/Y0", "/I2"}, "f5=space;file:i=key:i;file:v=9;file:done=q", 240, "",
                 "KIVO_TEST_HOLD_OSD='" + dir.file("seen") + "'");
    const int paused = wait_for_numbered("paused at ", 1);
    ASSERT_GE(paused, 1) << test_support::read_whole_file(dir.file("err"));
    const std::vector<uint32_t>& picture = frames[size_t(paused) - 1].pixels;
    ASSERT_TRUE(wait_for_trace("osd show paused"));

    std::vector<uint32_t> shot;
    OverlaySeen seen;
    shot_when(&shot, [&](const std::vector<uint32_t>& screen) {
        seen = overlay_seen(screen, picture, WIDTH, HEIGHT);
        return seen.white > 30;
    });
    signal_player("seen1");
    EXPECT_GT(seen.white, 30) << "text in the message";
    EXPECT_GE(seen.left, 4);
    EXPECT_GE(seen.top, 4);
    EXPECT_LT(seen.right, WIDTH / 2) << "a short message in the corner, nothing elsewhere";
    EXPECT_LE(seen.bottom, 4 + seen.box_height);
    EXPECT_GT(seen.box_height, 20) << "two lines: Paused and the position";
    EXPECT_LT(seen.box_height, 60);

    ASSERT_TRUE(wait_for_after("osd show paused", "osd hidden"));
    expect_screen_shows(frames, paused);

    signal_player("i");
    ASSERT_TRUE(wait_for_trace("osd show facts"));
    shot_when(&shot, [&](const std::vector<uint32_t>& screen) {
        seen = overlay_seen(screen, picture, WIDTH, HEIGHT);
        return seen.box_height > 90;
    });
    signal_player("seen2");
    EXPECT_GT(seen.box_height, 90) << "the facts take many lines";
    EXPECT_GT(seen.white, 150);
    EXPECT_GE(seen.left, 4);
    EXPECT_GE(seen.top, 4);
    ASSERT_TRUE(wait_for_after("osd show facts", "osd hidden"));
    expect_screen_shows(frames, paused);

    // Not held: it goes by itself, after its time.
    signal_player("seen3");
    signal_player("v");
    ASSERT_TRUE(wait_for_trace("osd show volume"));
    ASSERT_TRUE(wait_for_after("osd show volume", "osd hidden after "));
    const std::vector<int> after =
        trace_numbers(test_support::read_whole_file(dir.file("trace")), "osd hidden after ");
    ASSERT_FALSE(after.empty());
    EXPECT_GE(after.back(), 1500);
    expect_screen_shows(frames, paused);
    signal_player("done");
    EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
}

// A press on the bar goes to the frame under it, once the pointer has shown the bar; before, the same
// press does nothing.
TEST_F(OsdOnXvfb, PressOnTheBarLandsOnTheFrameUnderIt) {
    const std::vector<uint8_t> movie = player_test::make_movie(player_test::TestMovie{
        .frames = 150, .width = WIDTH, .height = HEIGHT, .rate_numerator = 2, .rate_denominator = 1});
    ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"), movie));
    const std::vector<Frame> frames = decode_all(std::string(movie.begin(), movie.end()));
    ASSERT_EQ(frames.size(), 150u);
    // The move and the press share their trigger: the press comes while the bar is up.
    start_player({"m", "/X0", "/Y0", "/I2"},
                 "f1=space;file:a=click:60:178;file:c=move:60:170;file:c=click:60:178;file:done=q");
    ASSERT_TRUE(wait_for_trace("paused at ")) << test_support::read_whole_file(dir.file("err"));
    signal_player("a");
    ASSERT_TRUE(wait_for_trace("input file:a="));
    signal_player("c");
    // A quarter along a bar of 240 pixels over 150 frames: pixel 60 is in frame 38's stretch.
    EXPECT_EQ(wait_for_numbered("seek ", 1), 38);
    ASSERT_TRUE(wait_for_after("seek ", "osd hidden"));
    const std::string trace = test_support::read_whole_file(dir.file("trace"));
    EXPECT_EQ(trace_numbers(trace, "seek ").size(), 1u) << "the press without the bar seeks nowhere\n"
                                                        << trace;
    expect_screen_shows(frames, 38);
    signal_player("done");
    EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
}

// Every kind of surface shows the facts, and gives the picture back as it was.
TEST_F(OsdOnXvfb, EveryBlitStyleShowsTheDisplayAndTakesItAway) {
    const std::vector<uint8_t> movie = player_test::make_movie(
        player_test::TestMovie{.frames = 30, .width = WIDTH, .height = HEIGHT, .rate_numerator = 25});
    ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"), movie));
    for (const char* style : {"/B1", "/B3", "/B6", "/B7", "/B10"}) {
        SCOPED_TRACE(style);
        for (const char* name : {"trace", "code", "i", "seen1", "seen2", "done"}) fs::remove(dir.file(name));
        start_player({"m", "/X0", "/Y0", "/I2", style}, "f5=space;file:i=key:i;file:done=q", 240, "",
                     "KIVO_TEST_HOLD_OSD='" + dir.file("seen") + "'");
        ASSERT_TRUE(wait_for_trace("osd show paused")) << test_support::read_whole_file(dir.file("err"));
        signal_player("seen1");
        ASSERT_TRUE(wait_for_after("osd show paused", "osd hidden"));
        // Without the display: no black box in its corner any more.
        std::vector<uint32_t> before, during, after;
        ASSERT_TRUE(shot_when(&before, [](const std::vector<uint32_t>& screen) {
            int black = 0;
            for (int y = 4; y < 30; ++y) black += screen[size_t(y) * SCREEN_WIDTH + 5] == 0;
            return black < 20;
        }));
        signal_player("i");
        ASSERT_TRUE(wait_for_trace("osd show facts"));
        OverlaySeen seen;
        shot_when(&during, [&](const std::vector<uint32_t>& screen) {
            seen = overlay_seen(screen, before, WIDTH, HEIGHT);
            return seen.box_height > 90 && seen.white > 150;
        });
        signal_player("seen2");
        EXPECT_GT(seen.box_height, 90);
        EXPECT_GT(seen.white, 150);
        ASSERT_TRUE(wait_for_after("osd show facts", "osd hidden"));
        const bool same = shot_when(&after, [&](const std::vector<uint32_t>&) { return after == before; });
        EXPECT_TRUE(same) << "the picture is back as it was";
        signal_player("done");
        EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
    }
}

// The window as the user sizes it: full screen and back, a resized window, and a display mode that
// cannot be set. The movie is twice as wide as high, so that a fitted picture has bars.
class WindowOnXvfb : public PlayerOnXvfb {
  protected:
    void SetUp() override {
        PlayerOnXvfb::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(run("command -v xwininfo >/dev/null 2>&1")) << "xwininfo comes with x11-utils";
        const std::vector<uint8_t> movie = player_test::make_movie(
            player_test::TestMovie{.frames = 40, .width = 96, .height = 48, .rate_numerator = 10});
        ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"), movie));
        frames = decode_all(std::string(movie.begin(), movie.end()));
        ASSERT_EQ(frames.size(), 40u);
    }

    // The player window's outer geometry as the X server has it: "WxH+X+Y".
    std::string geometry() {
        run("DISPLAY=" + server.display() + " xwininfo -root -tree 2>/dev/null | grep '(\"ZivaRaro\"' | " +
            "awk '{print $(NF-1)}' > '" + dir.file("geometry") + "'");
        std::string g = test_support::read_whole_file(dir.file("geometry"));
        while (!g.empty() && (g.back() == '\n' || g.back() == ' ')) g.pop_back();
        return g;
    }

    bool geometry_becomes(const std::string& expected) {
        std::string g;
        const bool ok = eventually([&] { return (g = geometry()) == expected; });
        EXPECT_EQ(g, expected);
        return ok;
    }

    // The frame the trace last says the player paused at.
    int paused_frame(size_t pauses) {
        std::vector<int> numbers;
        eventually([&] {
            numbers = trace_numbers(test_support::read_whole_file(dir.file("trace")), "paused at ");
            return numbers.size() >= pauses;
        });
        return numbers.size() >= pauses ? numbers[pauses - 1] : -1;
    }

    // The screen shows frame n exactly at (x, y).
    void expect_exact(int n, int x, int y) {
        ASSERT_GE(n, 1);
        std::vector<uint32_t> screen;
        double d = 1e9;
        eventually([&] {
            return server.screenshot(dir.path, &screen) &&
                   (d = difference(frames[n - 1], screen, x, y)) == 0.0;
        });
        EXPECT_EQ(d, 0.0) << "frame " << n << " at " << x << "," << y;
    }

    // Inside the window area (0, 0, area_width, area_height): frame n stretched over the rectangle
    // (the nearest source pixel, within what the renderer's rounding moves), black around it.
    void expect_scaled(int n, int x, int y, int width, int height, int area_width, int area_height) {
        ASSERT_GE(n, 1);
        const Frame& f = frames[n - 1];
        std::vector<uint32_t> screen;
        double d = 1e9;
        int lit_outside = -1;
        eventually([&] {
            if (!server.screenshot(dir.path, &screen)) return false;
            uint64_t total = 0;
            lit_outside = 0;
            for (int row = 0; row < area_height; ++row) {
                for (int col = 0; col < area_width; ++col) {
                    const uint32_t c = screen[size_t(row) * SCREEN_WIDTH + col];
                    const bool inside = col >= x && col < x + width && row >= y && row < y + height;
                    if (!inside) {
                        lit_outside += c != 0;
                        continue;
                    }
                    const uint32_t e = f.pixels[size_t((row - y) * f.height / height) * f.width +
                                                size_t((col - x) * f.width / width)];
                    for (int shift = 0; shift < 24; shift += 8)
                        total += static_cast<uint64_t>(
                            std::abs(int((e >> shift) & 255) - int((c >> shift) & 255)));
                }
            }
            d = double(total) / (double(width) * height * 3);
            return lit_outside == 0 && d < 4.0;
        });
        EXPECT_EQ(lit_outside, 0) << "the bars are black";
        EXPECT_LT(d, 4.0) << "frame " << n << " stretched to " << width << "x" << height;
    }

    // Waits until count trace lines begin with prefix.
    bool wait_for_count(const std::string& prefix, size_t count) {
        return eventually([&] {
            std::istringstream lines(test_support::read_whole_file(dir.file("trace")));
            size_t found = 0;
            for (std::string line; std::getline(lines, line);) found += line.rfind(prefix, 0) == 0;
            return found >= count;
        });
    }

    std::vector<Frame> frames;
};

TEST_F(WindowOnXvfb, FullScreenKeysCoverTheScreenAndComeBack) {
    start_player({"m", "/X0", "/Y0", "/I2"},
                 "f1=space;file:on=key:F;file:off=key:F11;file:click=double-click;file:done=q");
    const int n = paused_frame(1);
    expect_exact(n, 0, 0);
    // 96 x 48 on an 800 x 600 screen: 800 x 400 with bars of 100 rows above and below.
    signal_player("on");
    ASSERT_TRUE(wait_for_trace("full screen on")) << test_support::read_whole_file(dir.file("err"));
    geometry_becomes("800x600+0+0");
    expect_scaled(n, 0, 100, 800, 400, SCREEN_WIDTH, SCREEN_HEIGHT);
    // Back at the movie's size, the screen is the decoded frame exactly.
    signal_player("off");
    ASSERT_TRUE(wait_for_trace("full screen off"));
    geometry_becomes("96x48+0+0");
    expect_exact(n, 0, 0);
    signal_player("click");
    ASSERT_TRUE(wait_for_count("full screen on", 2));
    geometry_becomes("800x600+0+0");
    signal_player("done");
    EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
}

TEST_F(WindowOnXvfb, FullScreenOptionStartsCoveringTheScreen) {
    start_player({"--fullscreen", "m", "/I2"}, "f1=space;file:done=q");
    const int n = paused_frame(1);
    geometry_becomes("800x600+0+0");
    expect_scaled(n, 0, 100, 800, 400, SCREEN_WIDTH, SCREEN_HEIGHT);
    signal_player("done");
    EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
}

TEST_F(WindowOnXvfb, ResizedWindowShowsThePictureScaledWithItsShape) {
    if (!run("command -v xdotool >/dev/null 2>&1")) GTEST_SKIP() << "xdotool is not installed";
    // Paused, resized by someone else, played on and paused again: both pictures fill the window's
    // width, with black bars above and below.
    start_player({"m", "/X0", "/Y0", "/I2"}, "f1=space;file:go=space;f6=space;file:done=q");
    const int first = paused_frame(1);
    expect_exact(first, 0, 0);
    const auto resize = [&](int w, int h) {
        return run("DISPLAY=" + server.display() + " xdotool search --class ZivaRaro windowsize %@ " +
                   std::to_string(w) + " " + std::to_string(h));
    };
    ASSERT_TRUE(resize(300, 300));
    ASSERT_TRUE(wait_for_trace("picture 300x150 at 0,75 in 300x300"))
        << test_support::read_whole_file(dir.file("trace"));
    expect_scaled(first, 0, 75, 300, 150, 300, 300);
    signal_player("go");
    const int second = paused_frame(2);
    EXPECT_GT(second, first);
    expect_scaled(second, 0, 75, 300, 150, 300, 300);
    // At the movie's own size again the picture is as placed.
    ASSERT_TRUE(resize(96, 48));
    ASSERT_TRUE(wait_for_trace("picture 96x48 at 0,0 in 96x48"));
    expect_exact(second, 0, 0);
    signal_player("done");
    EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
}

TEST_F(WindowOnXvfb, DisplayModeIsSetOrSaidToBeImpossible) {
    // The picture is centred on the screen as placed either way: 800 x 600 is the screen's own mode,
    // 1280 x 1024 is no mode of it.
    const int x = ((SCREEN_WIDTH - 96) / 2) & ~3, y = (SCREEN_HEIGHT - 48) / 2;
    const struct {
        const char* mode;
        std::string geometry;
        bool refused;
    } cases[] = {
        {"/D9", "800x600+0+0", false},
        {"/D13", "96x48+" + std::to_string(x) + "+" + std::to_string(y), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        fs::remove(dir.file("trace"));
        fs::remove(dir.file("code"));
        fs::remove(dir.file("done"));
        start_player({"m", c.mode, "/I2"}, "f1=space;file:done=q");
        const int n = paused_frame(1);
        geometry_becomes(c.geometry);
        expect_exact(n, x, y);
        signal_player("done");
        const int code = wait_for_exit();
        const std::string err = test_support::read_whole_file(dir.file("err"));
        EXPECT_EQ(code, 0) << err;
        EXPECT_EQ(err.find("the display mode 1280 x 1024 (/D13) cannot be set") != std::string::npos,
                  c.refused)
            << err;
    }
}

// Where the picture of the 96 x 48 movie is in a window laid out to fit it, and the points of the
// screen that show the middle of one of its pixels (the renderer's rounding cannot move those).
struct FittedPicture {
    int x, y, width, height;
    int screen_x(int buffer_x) const { return x + (2 * buffer_x + 1) * width / 192; }
    int screen_y(int buffer_y) const { return y + (2 * buffer_y + 1) * height / 96; }
};

bool near_grey(uint32_t c, int level) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((c >> shift) & 255) - level) > 3) return false;
    return true;
}

bool near_colour(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 3) return false;
    return true;
}

// A message box at the picture's top-left corner and the progress bar along its bottom, in buffer
// pixels: inside the box's margin, and the bar's filled and unfilled parts with 11 of 40 frames shown.
constexpr struct {
    int x, y;
    int level;  // what the display draws there
} OVERLAY_PROBES[] = {{5, 5, 0}, {10, 46, 232}, {80, 46, 72}};

// In full screen and in a window resized by the user the picture is scaled with bars: the press on
// the bar goes to the frame under the pointer, the display scales with the picture, and once it is
// gone the screen is the scaled frame exactly as it was before the display was ever drawn on it.
TEST_F(WindowOnXvfb, PressOnTheBarOfAFittedPictureLandsOnTheFrameUnderIt) {
    const struct {
        const char* name;
        const char* fit;  // the scripted action that lays the picture out anew
        FittedPicture picture;
        int area_width, area_height;
    } cases[] = {
        {"full screen", "key:F", {0, 100, 800, 400}, SCREEN_WIDTH, SCREEN_HEIGHT},
        {"resized", "resize:300:300", {0, 75, 300, 150}, 300, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* name : {"trace", "code", "fit", "h", "a", "b", "seen3", "done"})
            fs::remove(dir.file(name));
        const FittedPicture& p = c.picture;
        // A quarter along the bar is frame 11's stretch; its left end is frame 1's. The press is in
        // the bar's own rows.
        const std::string y = std::to_string(p.y + p.height - 4);
        const std::string quarter = std::to_string(p.x + p.width / 4);
        const std::string first = std::to_string(p.x + 1);
        // Messages 1, 2 and 4 (the pause, Home and the second press) go by themselves; the third
        // (the first press) stays until the test has seen it.
        for (const char* seen : {"seen1", "seen2", "seen4"}) signal_player(seen);
        start_player({"m", "/X0", "/Y0", "/I2"},
                     std::string("f1=space;file:fit=") + c.fit + ";file:h=home;file:a=move:" + quarter + ":" +
                         y + ";file:a=click:" + quarter + ":" + y + ";file:b=move:" + first + ":" + y +
                         ";file:b=click:" + first + ":" + y + ";file:done=q",
                     240, "", "KIVO_TEST_HOLD_OSD='" + dir.file("seen") + "'");
        ASSERT_GE(paused_frame(1), 1) << test_support::read_whole_file(dir.file("err"));
        signal_player("fit");
        char layout[80];
        std::snprintf(layout, sizeof layout, "picture %dx%d at %d,%d in %dx%d", p.width, p.height, p.x, p.y,
                      c.area_width, c.area_height);
        ASSERT_TRUE(wait_for_trace(layout)) << test_support::read_whole_file(dir.file("trace"));

        // The probes show the frame itself, and the frame is not what the display draws there.
        const auto shows_frame = [&](const std::vector<uint32_t>& screen, int n) {
            for (const auto& probe : OVERLAY_PROBES) {
                const uint32_t expected =
                    frames[size_t(n) - 1].pixels[size_t(probe.y) * 96 + size_t(probe.x)];
                if (!near_colour(
                        screen[size_t(p.screen_y(probe.y)) * SCREEN_WIDTH + size_t(p.screen_x(probe.x))],
                        expected))
                    return false;
            }
            return true;
        };
        for (int n : {1, 11})
            for (const auto& probe : OVERLAY_PROBES)
                ASSERT_FALSE(near_grey(frames[size_t(n) - 1].pixels[size_t(probe.y) * 96 + size_t(probe.x)],
                                       probe.level))
                    << "frame " << n << " at " << probe.x << "," << probe.y;

        signal_player("h");
        ASSERT_EQ(wait_for_numbered("seek ", 1), 1);
        ASSERT_TRUE(wait_for_after("seek ", "osd hidden"));
        std::vector<uint32_t> before;
        ASSERT_TRUE(
            eventually([&] { return server.screenshot(dir.path, &before) && shows_frame(before, 1); }));
        expect_scaled(1, p.x, p.y, p.width, p.height, c.area_width, c.area_height);

        signal_player("a");
        EXPECT_EQ(wait_for_numbered("seek ", 2), 11) << test_support::read_whole_file(dir.file("trace"));
        std::vector<uint32_t> screen;
        int drawn = 0;
        eventually([&] {
            if (!server.screenshot(dir.path, &screen)) return false;
            drawn = 0;
            for (const auto& probe : OVERLAY_PROBES)
                drawn += near_grey(
                    screen[size_t(p.screen_y(probe.y)) * SCREEN_WIDTH + size_t(p.screen_x(probe.x))],
                    probe.level);
            return drawn == static_cast<int>(std::size(OVERLAY_PROBES));
        });
        EXPECT_EQ(drawn, static_cast<int>(std::size(OVERLAY_PROBES))) << "the box and the bar, scaled";
        signal_player("seen3");
        ASSERT_TRUE(wait_for_after("seek ", "osd hidden"));
        EXPECT_TRUE(
            eventually([&] { return server.screenshot(dir.path, &screen) && shows_frame(screen, 11); }));
        expect_scaled(11, p.x, p.y, p.width, p.height, c.area_width, c.area_height);

        signal_player("b");
        EXPECT_EQ(wait_for_numbered("seek ", 3), 1);
        ASSERT_TRUE(wait_for_after("seek ", "osd hidden"));
        EXPECT_TRUE(eventually([&] { return server.screenshot(dir.path, &screen) && screen == before; }))
            << "the screen as it was before the display";
        signal_player("done");
        EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
    }
}

// A message still up when the movie ends (a seek to the end, a volume change just before it) is not
// drawn on the end picture, in a window and in full screen.
TEST_F(WindowOnXvfb, MessageUpAtTheEndLeavesNoMarkOnTheEndPicture) {
    const std::vector<Frame> picture = decode_all(
        std::string(reinterpret_cast<const char*>(data::end_picture_data()), data::end_picture_size()));
    ASSERT_EQ(picture.size(), 1u);
    const Frame& end = picture[0];
    // Centred on the screen either way: the movie's window is too small for it, and moves.
    const int x = (SCREEN_WIDTH - end.width) / 2, y = (SCREEN_HEIGHT - end.height) / 2;
    const struct {
        bool full_screen;
        const char* action;
        const char* shown;
    } cases[] = {
        {false, "end", "osd show position"},
        {false, "9", "osd show volume"},
        {true, "end", "osd show position"},
        {true, "9", "osd show volume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.full_screen ? "full screen, " : "window, ") + c.action);
        for (const char* name : {"trace", "code", "go", "end"}) fs::remove(dir.file(name));
        std::vector<std::string> arguments = {"m", "/X0", "/Y0", "/I2"};
        if (c.full_screen) arguments.insert(arguments.begin(), "--fullscreen");
        // The message is held up until the movie is gone, and the end picture until the test has seen it.
        start_player(
            arguments, std::string("file:go=") + c.action, 240, "",
            "KIVO_TEST_HOLD_OSD='" + dir.file("never") + "' KIVO_TEST_HOLD_END='" + dir.file("end") + "'");
        ASSERT_TRUE(wait_for_trace("title ")) << test_support::read_whole_file(dir.file("err"));
        signal_player("go");
        ASSERT_TRUE(wait_for_trace(c.shown)) << test_support::read_whole_file(dir.file("trace"));
        ASSERT_TRUE(wait_for_trace("end picture "));
        const std::string trace = test_support::read_whole_file(dir.file("trace"));
        EXPECT_LT(trace.find(c.shown), trace.find("end picture ")) << trace;
        std::vector<uint32_t> screen;
        double d = 1e9;
        int lit_outside = 0;
        eventually([&] {
            if (!server.screenshot(dir.path, &screen)) return false;
            d = difference(end, screen, x, y);
            lit_outside = 0;
            if (c.full_screen)
                for (int row = 0; row < SCREEN_HEIGHT; ++row)
                    for (int col = 0; col < SCREEN_WIDTH; ++col)
                        lit_outside +=
                            (col < x || col >= x + end.width || row < y || row >= y + end.height) &&
                            screen[size_t(row) * SCREEN_WIDTH + col] != 0;
            return d == 0.0 && lit_outside == 0;
        });
        signal_player("end");
        EXPECT_EQ(d, 0.0) << "the end picture exactly";
        EXPECT_EQ(lit_outside, 0) << "black around it";
        EXPECT_EQ(wait_for_exit(), 0) << test_support::read_whole_file(dir.file("err"));
    }
}

}  // namespace
}  // namespace kivo
