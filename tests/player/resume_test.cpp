// Pausing and losing focus stop the sound where the picture stops, and going on resumes it from
// there: captured through SDL's disk driver, each sound output plays the decoded track's samples
// in order, the pause's silence between them and nothing lost, however long the pause.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "player_fixture.h"
#include "support/generated_movie.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using player_test::PlayerRun;
using player_test::run_player;
using test_support::TemporaryDirectory;

constexpr uint32_t RATE = 22050, FPS = 25;

// Under ThreadSanitizer everything runs many times slower: the outputs run dry on their own and
// restart their sound, which is not what is looked at here.
#if defined(__SANITIZE_THREAD__)
constexpr bool REAL_TIME = false;
#else
constexpr bool REAL_TIME = true;
#endif

// 16-bit stereo frames from byte `skip` on.
struct Frames {
    std::vector<int16_t> left, right;
    size_t size() const { return left.size(); }
    bool silent(size_t i) const { return left[i] == 0 && right[i] == 0; }
};

Frames frames_of(const std::string& bytes, size_t skip) {
    Frames f;
    for (size_t i = skip; i + 4 <= bytes.size(); i += 4) {
        int16_t pair[2];
        std::memcpy(pair, bytes.data() + i, 4);
        f.left.push_back(pair[0]);
        f.right.push_back(pair[1]);
    }
    return f;
}

// A stretch of the capture that plays the track's frames from `from` on, one after the other.
struct Span {
    size_t at, from, frames;
};

// The capture's sound as runs of the track, silence skipped. `gain` is the output's level: the
// samples are the track's scaled by it, give or take the rounding.
std::vector<Span> spans_of(const Frames& captured, const Frames& track, double gain) {
    const auto fits = [&](size_t c, size_t t) {
        const auto close = [&](int16_t got, int16_t original) {
            const double expected = gain * original;
            return std::fabs(got - expected) <= 2 + std::fabs(expected) / 100;
        };
        return close(captured.left[c], track.left[t]) && close(captured.right[c], track.right[t]);
    };
    const auto run = [&](size_t c, size_t t) {
        size_t n = 0;
        while (c + n < captured.size() && t + n < track.size() && fits(c + n, t + n)) ++n;
        return n;
    };
    constexpr size_t SHORTEST = 8;  // noise frames: eight in a row never fit by chance
    std::vector<Span> spans;
    for (size_t c = 0; c < captured.size();) {
        if (captured.silent(c)) {
            ++c;
            continue;
        }
        Span best{c, 0, 0};
        for (size_t t = 0; t < track.size(); ++t) {
            if (!fits(c, t)) continue;
            const size_t n = run(c, t);
            if (n > best.frames) best = {c, t, n};
        }
        if (best.frames < SHORTEST) {
            spans.push_back({c, 0, 0});  // sound that is not the track's
            ++c;
            continue;
        }
        spans.push_back(best);
        c += best.frames;
    }
    return spans;
}

std::string describe(const std::vector<Span>& spans) {
    std::ostringstream text;
    for (const Span& s : spans) {
        text << "\n  capture " << double(s.at) / RATE << " s: ";
        if (s.frames == 0)
            text << "a frame that is not the track's";
        else
            text << double(s.frames) / RATE << " s of the track from " << double(s.from) / RATE << " s";
    }
    return text.str();
}

// The output's level: the ratio of the capture's loudness to the track's over their first fifth of
// a second (where both play the track from its start).
double level_of(const Frames& captured, const Frames& track) {
    size_t c = 0;
    while (c < captured.size() && captured.silent(c)) ++c;
    double captured_energy = 0, track_energy = 0;
    for (size_t k = 0; k < RATE / 5 && c + k < captured.size() && k < track.size(); ++k) {
        captured_energy += double(captured.left[c + k]) * captured.left[c + k];
        track_energy += double(track.left[k]) * track.left[k];
    }
    return track_energy > 0 ? std::sqrt(captured_energy / track_energy) : 0;
}

TEST(Resume, SoundGoesOnWhereThePauseStoppedIt) {
    if (!REAL_TIME) GTEST_SKIP() << "the outputs run dry on their own at this speed";
    TemporaryDirectory dir;
    test_support::GeneratedMovie m;
    m.rate_numerator = FPS;
    m.frames = 100;  // the runs quit at frame 60, before the end's own handling of the sound
    m.sample_rate = RATE;
    m.channels = 2;
    // Noise: no stretch of it fits anywhere but where it comes from.
    m.sample = [](uint64_t i, uint32_t channel) {
        uint32_t h = static_cast<uint32_t>(i * 2 + channel) * 0x9E3779B9u;
        h ^= h >> 15;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        return static_cast<int16_t>(static_cast<int32_t>(h % 18001) - 9000);
    };
    ASSERT_EQ(test_support::make_movie(m, dir.file("n.kvo")), "");
    auto decoded = test_support::run_bounded(60, test_support::built_program("kivo"),
                                             {"decode", dir.file("n.kvo"), "--wav", dir.file("track.wav")});
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    Frames track = frames_of(test_support::read_whole_file(dir.file("track.wav")), 44);
    // A silent start of the track cannot be told from the output's leading silence.
    size_t leading = 0;
    while (leading < track.size() && track.silent(leading)) ++leading;
    track.left.erase(track.left.begin(), track.left.begin() + static_cast<long>(leading));
    track.right.erase(track.right.begin(), track.right.begin() + static_cast<long>(leading));
    ASSERT_GT(track.size(), size_t{RATE} * 3);

    // A second's pause: far longer than the looping buffer's 540 ms stall limit.
    const struct {
        const char* system;
        const char* input;
    } cases[] = {
        {"", "f30=space;f30+1000=space;f60=q"},
        {"", "f30=focus-lost;f30+1000=focus-gained;f60=q"},
        {"/Z", "f30=space;f30+1000=space;f60=q"},
        {"/Z", "f30=focus-lost;f30+1000=focus-gained;f60=q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(*c.system ? c.system : "looping buffer") + " " + c.input);
        const std::string raw = dir.file("out.raw");
        std::filesystem::remove(raw);
        std::vector<std::string> arguments = {"n"};
        if (*c.system) arguments.push_back(c.system);
        PlayerRun run = run_player(
            dir.path, arguments,
            {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + raw, std::string("KIVO_TEST_INPUT=") + c.input});
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const Frames captured = frames_of(test_support::read_whole_file(raw), 0);
        const double gain = level_of(captured, track);
        ASSERT_GT(gain, 0.2);
        const std::vector<Span> spans = spans_of(captured, track, gain);
        // The track from its start up to the pause, then silence, then the track again from where
        // it stopped, give or take ten milliseconds (a quarter of a frame time).
        ASSERT_EQ(spans.size(), 2u) << describe(spans);
        EXPECT_EQ(spans[0].from, 0u) << describe(spans);
        EXPECT_GE(spans[0].frames, RATE / 4) << describe(spans);
        const long lost =
            static_cast<long>(spans[1].from) - static_cast<long>(spans[0].from + spans[0].frames);
        EXPECT_LE(std::labs(lost), long{RATE} / 100) << describe(spans);
        EXPECT_GE(spans[1].frames, RATE / 2) << describe(spans);
    }
}

}  // namespace
}  // namespace kivo
