// The sound of a whole movie played by `kivo bench` through each back end on SDL's disk audio
// driver: what reaches the "speakers" is what `kivo decode --wav` decodes from the same movie.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/audio_capture.h"
#include "support/generated_movie.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::read_whole_file;
using test_support::run_bounded;
using test_support::TemporaryDirectory;

std::string summary_value(const std::string& summary, const std::string& key) {
    const size_t at = summary.find("\n" + key + ": ");
    if (at == std::string::npos) return "";
    const size_t start = at + key.size() + 3;
    return summary.substr(start, summary.find('\n', start) - start);
}

std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

size_t leading_zero_bytes(const std::vector<uint8_t>& bytes) {
    size_t n = 0;
    while (n < bytes.size() && bytes[n] == 0) ++n;
    return n;
}

// Under ThreadSanitizer everything runs many times slower: the disk driver's device falls behind
// the clock and frames come late, so only what does not hang on timing is checked there.
#if defined(__SANITIZE_THREAD__)
constexpr bool REAL_TIME = false;
#else
constexpr bool REAL_TIME = true;
#endif

constexpr uint32_t RATE = 22050, CHANNELS = 2, FPS = 5, FRAMES = 10;
constexpr size_t BYTES_PER_SECOND = size_t{RATE} * CHANNELS * 2;
constexpr size_t FRAME_BYTES = BYTES_PER_SECOND / FPS;

TEST(BenchSound, EachBackEndPlaysTheDecodedTrackWithoutGapOrRepeat) {
    TemporaryDirectory dir;
    test_support::GeneratedMovie m;
    m.rate_numerator = FPS;
    m.frames = FRAMES;
    m.sample_rate = RATE;
    m.channels = CHANNELS;
    ASSERT_EQ(test_support::make_movie(m, dir.file("sweep.kvo")), "");
    auto decoded =
        run_bounded(60, built_program("kivo"), {"decode", dir.file("sweep.kvo"), "--wav", "-", "--quiet"});
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    ASSERT_GT(decoded.out.size(), 44u);
    std::vector<uint8_t> track = bytes_of(decoded.out.substr(44));
    ASSERT_GE(track.size(), FRAMES * FRAME_BYTES - FRAME_BYTES);
    // A silent start of the track cannot be told from the output's leading silence.
    track.erase(track.begin(), track.begin() + static_cast<long>(leading_zero_bytes(track)));

    for (const char* sound : {"waveout", "directsound"}) {
        SCOPED_TRACE(sound);
        const std::string capture_path = dir.file(std::string("capture_") + sound + ".raw");
        auto run = run_bounded(60, built_program("kivo"),
                               {"bench", dir.file("sweep.kvo"), "--realtime", "--sound", sound, "--quiet"},
                               {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + capture_path});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(summary_value(run.out, "Total frames played"), std::to_string(FRAMES));
        std::vector<uint8_t> captured = bytes_of(read_whole_file(capture_path));
        // After the movie's end the device plays silence until it is closed.
        while (!captured.empty() && captured.back() == 0) captured.pop_back();
        if (!REAL_TIME) {
            // What was played is still the track, in order.
            EXPECT_TRUE(test::captured_signal(captured, track, 0, track.size() - 1));
            continue;
        }
        EXPECT_EQ(summary_value(run.out, "Sound skips"), "0");

        // The output starts behind the pictures by its start-up lead, and the movie's end cuts off
        // about as much of the track's end: that much of the tail may be missing. The disk driver
        // paces itself by sleeping a period after each write, so on a loaded machine it also falls
        // behind the clock the movie ends by (by a third of a second in two seconds on two busy
        // cores): two frames more may be missing for that, no more.
        const size_t lead = leading_zero_bytes(captured);
        EXPECT_TRUE(test::captured_signal(captured, track, 0, lead + 4 * FRAME_BYTES));
        // From the device's start the sound played until the movie ended: never past its end, and
        // not cut off anywhere near its middle.
        const double captured_seconds = static_cast<double>(captured.size()) / BYTES_PER_SECOND;
        EXPECT_LE(captured_seconds, double{FRAMES + 1} / FPS)
            << captured.size() << " bytes up to the last sound";
        EXPECT_GE(captured_seconds, double{FRAMES - 4} / FPS)
            << captured.size() << " bytes up to the last sound";
    }
}

// Noise pictures need many bytes. Read no faster than half their rate, the frames come late, the
// sound output runs dry, and the movie core resynchronises it. The movie holds several 128 KB
// reads beyond the read-ahead ring, so the slow reading shows while it plays.
TEST(BenchSound, AStarvedFeedCountsSoundSkipsAndTheMovieStillEnds) {
    if (!REAL_TIME) GTEST_SKIP() << "a starved feed is told from a slow build only in real time";
    TemporaryDirectory dir;
    test_support::GeneratedMovie m;
    m.width = 160;
    m.height = 120;
    m.rate_numerator = 20;
    // Long enough that the ring runs dry well before the last 3/4 s, where an underrun no longer
    // counts as a skip: the ring holds about 21 of these frames and drains at 2/3 of the data rate.
    m.frames = 60;
    m.sample_rate = RATE;
    m.pixel = [](uint32_t frame, int plane, uint32_t x, uint32_t y) {
        uint32_t h = x + (y << 8) + (frame << 16) + (static_cast<uint32_t>(plane) << 24);
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        h *= 0xC2B2AE35u;
        h ^= h >> 16;
        return static_cast<uint8_t>(h);
    };
    ASSERT_EQ(test_support::make_movie(m, dir.file("noise.kvo")), "");
    const uintmax_t size = std::filesystem::file_size(dir.file("noise.kvo"));
    const uint32_t read_rate = static_cast<uint32_t>(size * m.rate_numerator / m.frames / 3);
    auto run = run_bounded(120, built_program("kivo"),
                           {"bench", dir.file("noise.kvo"), "--realtime", "--sound", "waveout", "--read-rate",
                            std::to_string(read_rate), "--quiet"},
                           {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + dir.file("capture.raw")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(summary_value(run.out, "Total frames played"), "60");
    EXPECT_NE(summary_value(run.out, "Total input memory"), "0") << "the movie must be read while it plays";
    EXPECT_GE(std::stoi(summary_value(run.out, "Sound skips")), 1) << run.out;
}

}  // namespace
}  // namespace kivo
