// The one playback step: the order frames are shown in, the end of the movie with and without a
// wrap, and what a target without a destination keeps for the next copy.
#include "engine/playback_step.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/error_text.h"
#include "base/open_flags.h"
#include "convert/surface_types.h"
#include "engine/decode_workers.h"
#include "engine/movie.h"
#include "support/movie_builder.h"
#include "support/plane_builder.h"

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

}  // namespace
}  // namespace kivo
