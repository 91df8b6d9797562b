// The one playback step: the order frames are shown in, the end of the movie with and without a
// wrap, what a target without a destination keeps for the next copy, and the picture after a late
// frame's copy was skipped.
#include "engine/playback_step.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "base/error_text.h"
#include "base/open_flags.h"
#include "convert/surface_types.h"
#include "engine/decode_workers.h"
#include "engine/movie.h"
#include "format/container.h"
#include "sound/sound_system.h"
#include "support/movie_builder.h"
#include "support/plane_builder.h"
#include "support/scripted_clock.h"
#include "support/test_sound_output.h"
#include "video/decode_plane.h"

namespace kivo {
namespace {

// Both are even, as the chroma planes are half as wide and half as high.
constexpr uint32_t W = 48, H = 32;

// Frame i is one flat colour, its luma 20 + 40 i.
std::vector<uint8_t> flat_movie(uint32_t frames) {
    test_support::MovieBuilder b;
    b.width = W;
    b.height = H;
    for (uint32_t i = 0; i < frames; ++i) {
        FrameParts parts;
        // Each frame is brighter than the one before: 20, 60, 100. The value stays within a byte
        // for up to six frames, 20 + 40 x 5 = 220.
        parts.luma = uniform_plane(W, H, static_cast<int>(20 + 40 * i));
        // 128 is neutral chroma, so the pictures are grey.
        parts.first_chroma = uniform_plane(W / 2, H / 2, 128);
        parts.second_chroma = uniform_plane(W / 2, H / 2, 128);
        b.add_frame(0, i == 0).video = frame_video_data(parts, false, false);
    }
    return b.build();
}

// A memory surface that records every call.
class RecordingTarget : public FrameTarget {
  public:
    // Counts the attempt even when it refuses. A refusal leaves the destination untouched, and the
    // step must then neither copy nor unlock. COPY_ALL asks for the whole picture, so the first
    // pixel is written by every copy.
    bool lock(Destination* d) override {
        ++locks;
        if (!has_destination) return false;
        *d = Destination{pixels.data(), static_cast<int32_t>(W * 4), static_cast<int32_t>(H),
                         SURFACE_BGRX32 | COPY_ALL};
        return true;
    }
    void unlock() override {
        ++unlocks;
        // Read at unlock, when the copy is complete. One byte is enough, because the whole frame
        // has one colour.
        shown_luma.push_back(pixels[0]);  // blue of a grey picture follows its luma
    }
    uint32_t rect_flags() const override { return SURFACE_BGRX32; }
    void present(const DirtyRect* rects, int count) override {
        presented.push_back(count);
        // The list is read only when it has an entry; with a count of 0 the rectangle seen last is
        // kept.
        if (count > 0) last_rect = rects[0];
    }

    bool has_destination = true;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(W * H * 4, 0);
    int locks = 0, unlocks = 0;
    std::vector<uint8_t> shown_luma;
    std::vector<int> presented;
    DirtyRect last_rect{};
};

// Keeps a movie and its decoding worker together for one test. The workers start before the open
// and stop after the close, and the image, being a member, outlives the movie opened on it. An
// ASSERT cannot be used in a constructor, so each test checks movie for null itself.
struct OpenMovie {
    std::vector<uint8_t> image;
    Movie* movie = nullptr;
    explicit OpenMovie(uint32_t frames) : image(flat_movie(frames)) {
        start_decode_workers(1);
        MovieSource source;
        source.image = image.data();
        source.image_size = image.size();
        movie = movie_open(source, OPEN_FROM_MEMORY);
    }
    ~OpenMovie() {
        movie_close(movie);
        stop_workers();
    }
};

std::vector<StepResult> steps(Movie* movie, FrameTarget* target, bool wrap, int count) {
    std::vector<StepResult> out;
    // The first frame has to be under way before the first step, so this runs once for a movie; a
    // test that goes on afterwards calls playback_step directly. It is an EXPECT because an ASSERT
    // cannot leave a function that returns a value.
    EXPECT_EQ(decode_start(movie), 1);
    for (int i = 0; i < count; ++i) out.push_back(playback_step(movie, target, wrap));
    return out;
}

TEST(PlaybackStep, ShowsEveryFrameInOrderThenStaysOnTheLast) {
    OpenMovie m(3);
    ASSERT_NE(m.movie, nullptr) << error_text;
    RecordingTarget target;
    const std::vector<StepResult> results = steps(m.movie, &target, false, 5);
    const std::vector<StepResult> expected = {StepResult::shown, StepResult::shown, StepResult::shown_last,
                                              StepResult::shown_last, StepResult::shown_last};
    EXPECT_EQ(results, expected);
    ASSERT_EQ(target.shown_luma.size(), 5u);
    // Only the order is compared, as the conversion to the surface's format need not keep the luma
    // values 20, 60 and 100 exactly.
    EXPECT_LT(target.shown_luma[0], target.shown_luma[1]);
    EXPECT_LT(target.shown_luma[1], target.shown_luma[2]);
    EXPECT_EQ(target.shown_luma[3], target.shown_luma[2]) << "the last frame stays";
    EXPECT_EQ(target.shown_luma[4], target.shown_luma[2]);
    EXPECT_EQ(m.movie->frames_played, 3u) << "nothing is decoded after the last frame";
    EXPECT_EQ(m.movie->current_frame, 3u);
    // The steps after the end still lock, copy and unlock: the last picture is drawn again
    // although nothing new is decoded.
    EXPECT_EQ(target.locks, 5);
    EXPECT_EQ(target.unlocks, 5);
    ASSERT_EQ(target.presented.size(), 5u);
    // The first frame is reported as one rectangle that covers the whole picture.
    EXPECT_EQ(target.presented[0], 1);
    EXPECT_EQ(target.last_rect.width, static_cast<int32_t>(W));
    EXPECT_EQ(target.last_rect.height, static_cast<int32_t>(H));
}

TEST(PlaybackStep, AWrapGoesOnFromTheFirstFrame) {
    OpenMovie m(3);
    ASSERT_NE(m.movie, nullptr) << error_text;
    RecordingTarget target;
    const std::vector<StepResult> results = steps(m.movie, &target, true, 5);
    // The last frame is reported as such even when the movie wraps, so a caller can count the
    // rounds; the fourth step then shows the first frame again.
    const std::vector<StepResult> expected = {StepResult::shown, StepResult::shown, StepResult::shown_last,
                                              StepResult::shown, StepResult::shown};
    EXPECT_EQ(results, expected);
    ASSERT_EQ(target.shown_luma.size(), 5u);
    EXPECT_EQ(target.shown_luma[3], target.shown_luma[0]);
    EXPECT_EQ(target.shown_luma[4], target.shown_luma[1]);
    // The count goes on across the wrap and does not start again with the first frame.
    EXPECT_EQ(m.movie->frames_played, 5u);
}

TEST(PlaybackStep, WithoutADestinationNothingIsCopiedButTheFrameStillAdvances) {
    OpenMovie m(2);
    ASSERT_NE(m.movie, nullptr) << error_text;
    RecordingTarget target;
    target.has_destination = false;
    EXPECT_EQ(steps(m.movie, &target, false, 1).front(), StepResult::shown);
    EXPECT_EQ(target.locks, 1);
    EXPECT_EQ(target.unlocks, 0) << "no unlock without a lock";
    // The target is told of the frame even though no pixels were written.
    EXPECT_EQ(target.presented.size(), 1u);
    EXPECT_EQ(m.movie->current_frame, 2u);

    // A display buffer not there yet keeps its request for a whole picture for the copy that
    // can be made.
    DisplayBufferTarget none(nullptr, COPY_ALL | COPY_GRAYSCALE);
    // The second of two frames, so the result is shown_last although there was nothing to draw
    // into: it tells the place in the movie, not whether a copy was made.
    EXPECT_EQ(playback_step(m.movie, &none, false), StepResult::shown_last);
    EXPECT_EQ(none.extra_flags(), COPY_ALL | COPY_GRAYSCALE);
}

using test_support::ScriptedClock;

// A luma plane of skips with one 8 x 8 fill of `colour` at block (bx, by); flat chroma skipped.
std::vector<uint8_t> one_block_frame(uint32_t bx, uint32_t by, int colour) {
    PlaneBuilder luma;
    for (uint32_t y = 0; y < H / 8; ++y) {
        if (y > 0) luma.next_row();
        for (uint32_t x = 0; x < W / 8; ++x) {
            if (x == bx && y == by) {
                luma.type(BLOCK_FILL).colour(colour);
            } else {
                luma.type(BLOCK_SKIP);
            }
        }
    }
    FrameParts parts;
    parts.luma = luma.build(W).bytes();
    parts.first_chroma = uniform_plane(W / 2, H / 2, -1);
    parts.second_chroma = uniform_plane(W / 2, H / 2, -1);
    return frame_video_data(parts, false, false);
}

// Copies with the flags the test sets for each (no COPY_ALL: only the changed blocks).
class ChangedBlockTarget : public FrameTarget {
  public:
    bool lock(Destination* d) override {
        *d = Destination{pixels.data(), static_cast<int32_t>(W * 4), static_cast<int32_t>(H),
                         SURFACE_BGRX32 | next_flags};
        return true;
    }
    void unlock() override {}
    uint32_t rect_flags() const override { return SURFACE_BGRX32; }
    void present(const DirtyRect*, int) override {}

    uint32_t next_flags = 0;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(W * H * 4, 0);
};

// Frames 2 to 6 of a movie with sound at its own rate (so that late frames are skipped) each change
// one block of a flat first frame, in another 16 x 16 area each time. The first copy installs the
// change maps, so frame 2 is decoded without one and frames from 3 on with one.
struct Change {
    uint32_t bx, by;
    int colour;
};
constexpr Change CHANGES[] = {{0, 0, 100}, {5, 3, 200}, {2, 0, 150}, {0, 3, 60}, {0, 0, 100}};
constexpr uint32_t FRAMES = 6;

// Workers, and the frame whose copy comes too late.
class SkippedCopy : public ::testing::TestWithParam<std::tuple<int, uint32_t>> {
  protected:
    void SetUp() override {
        ScriptedClock::install();
        reset_sound_system();
        test_support::TestSoundOutput::reset();
        ASSERT_EQ(set_sound_system(test_support::test_sound_system), 1);
        start_decode_workers(std::get<0>(GetParam()));
    }
    void TearDown() override {
        stop_workers();
        ScriptedClock::remove();
        reset_sound_system();
        test_support::TestSoundOutput::reset();
    }

    // The picture after the copy of frame `skipped` + 1, shown however late; with `late`, the copy
    // of frame `skipped` comes too late and is skipped.
    std::vector<uint8_t> picture_after_skip(uint32_t skipped, bool late) {
        test_support::MovieBuilder b;
        b.width = W;
        b.height = H;
        b.tracks.push_back(
            test_support::BuilderTrack{8192, 22050 | AUDIO_FORMAT_16BIT | AUDIO_FORMAT_DCT, 0});
        for (uint32_t i = 0; i < FRAMES; ++i) {
            auto& f = b.add_frame(0, i == 0);
            f.video = i == 0 ? frame_video_data(FrameParts{{},
                                                           uniform_plane(W, H, 20),
                                                           uniform_plane(W / 2, H / 2, 128),
                                                           uniform_plane(W / 2, H / 2, 128)},
                                                false, false)
                             : one_block_frame(CHANGES[i - 1].bx, CHANGES[i - 1].by, CHANGES[i - 1].colour);
            f.packets = {std::vector<uint8_t>(8, 0)};
        }
        const std::vector<uint8_t> image = b.build();
        MovieSource source;
        source.image = image.data();
        source.image_size = image.size();
        Movie* movie = movie_open(source, OPEN_FROM_MEMORY);
        EXPECT_NE(movie, nullptr) << error_text;
        if (movie == nullptr) return {};
        EXPECT_EQ(movie->sound.open_track_count, 1u);
        ChangedBlockTarget target;
        EXPECT_EQ(decode_start(movie), 1);
        for (uint32_t shown = 1; shown <= skipped + 1; ++shown) {
            if (shown == skipped && late) ScriptedClock::ms += 300;
            // However late, the last one is shown.
            if (shown == skipped + 1) target.next_flags = COPY_NEVER_SKIP;
            EXPECT_EQ(playback_step(movie, &target, false), StepResult::shown);
        }
        EXPECT_EQ(movie->statistics.skipped_frames, late ? 1u : 0u);
        movie_close(movie);
        return target.pixels;
    }
};

TEST_P(SkippedCopy, TheNextShownFrameRedrawsWhatTheSkippedOneChanged) {
    const uint32_t skipped = std::get<1>(GetParam());
    const std::vector<uint8_t> on_time = picture_after_skip(skipped, false);
    ASSERT_EQ(on_time.size(), size_t{W} * H * 4);
    // The block the skipped frame changed, as the frame after it shows it, is not frame 1's.
    const Change& c = CHANGES[skipped - 2];
    EXPECT_NE(on_time[(c.by * 8 * W + c.bx * 8) * 4], on_time[(8 * W + 8) * 4]);
    EXPECT_EQ(picture_after_skip(skipped, true), on_time);
}

INSTANTIATE_TEST_SUITE_P(Workers, SkippedCopy,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(2u, 4u)));

}  // namespace
}  // namespace kivo
