// The decode workers: their queues, the split of a frame between two workers, the flip, and a
// close that waits for a frame still decoding.
#include "engine/decode_workers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/copy_frame.h"
#include "convert/surface_types.h"
#include "format/container.h"
#include "base/error_text.h"
#include "engine/movie.h"
#include "base/open_flags.h"
#include "encoder/audio_encoder.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "sound/sound_system.h"
#include "support/movie_builder.h"
#include "support/plane_builder.h"
#include "support/temp_file.h"
#include "support/test_sound_output.h"

namespace kivo {
namespace {

using test_support::MovieBuilder;

// Everything runs on one thread, so each put and get result is exact: fill to the refusal, drain,
// go round the ring, then the two cases that give nothing.
TEST(JobQueue, KeepsFourWordsFreeAndWraps) {
    JobQueue queue{};
    queue.semaphore = platform::semaphore_create(0, 1000);
    uintptr_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uintptr_t out[8] = {};
    // Counts words, not puts. Each successful put adds two, and the loop ends at the first
    // refusal, which must come with exactly four words still unused.
    uint32_t put = 0;
    while (queue_put(&queue, words, 2)) put += 2;
    EXPECT_EQ(put, JOB_QUEUE_WORDS - 4);
    // A get may take fewer words than one put stored, and the oldest word comes out first.
    EXPECT_EQ(queue_get(&queue, 0, out, 1), 1u);
    EXPECT_EQ(out[0], 1u);
    // The ring wraps: take everything out and put across its end.
    while (queue_get(&queue, 0, out, 8) > 0) {
    }
    // Each round empties the queue again, so 600 words pass through in threes without it ever
    // being near full; a refused put or a wrong third word would mean bad ring positions.
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(queue_put(&queue, words, 3));
        ASSERT_EQ(queue_get(&queue, 1000, out, 3), 3u);
        ASSERT_EQ(out[2], 3u);
    }
    EXPECT_EQ(queue_get(&queue, 1500, out, 1), 0u) << "a time-out gives nothing";
    platform::semaphore_close(queue.semaphore);
    // With no semaphore to wait on, a get has to return zero words.
    JobQueue without{};
    EXPECT_EQ(queue_get(&without, 0, out, 1), 0u);
}

// A small movie whose frames fill every plane with a frame-dependent colour.
std::vector<uint8_t> colour_movie(char version, uint32_t frames) {
    MovieBuilder b;
    b.version = version;
    b.width = 48;
    b.height = 32;
    for (uint32_t i = 0; i < frames; ++i) {
        FrameParts parts;
        // Luma is 20, 30, 40 for the first three frames, and the split test relies on that step of
        // 10. Decoded samples are bytes, so frame 24 (260) would no longer fit.
        parts.luma = uniform_plane(48, 32, static_cast<int>(20 + 10 * i));
        parts.first_chroma = uniform_plane(24, 16, static_cast<int>(60 + 5 * i));
        // Falls while the first chroma rises, so the three planes differ within a frame and a swap
        // in just one of two compared runs shows up.
        parts.second_chroma = uniform_plane(24, 16, static_cast<int>(200 - 5 * i));
        auto& f = b.add_frame(0, true);
        f.video = frame_video_data(parts, false, version != 'i');
    }
    return b.build();
}

// Holds copies, so the samples stay valid after later frames are decoded and the movie is closed.
struct Planes {
    std::vector<uint8_t> luma, first, second;
};

// Call it after decode_finish and before movie_next_frame, while the current set holds the
// finished frame. It copies pitch times height bytes, so if a pitch is wider than the picture, the
// bytes beyond the width are compared too.
Planes current_planes(const Movie* movie) {
    const FramePlanes* p = movie->planes;
    const PlaneSet& set = p->sets[p->current_set];
    Planes out;
    out.luma.assign(set.luma.pointer, set.luma.pointer + set.luma.pitch * p->luma_height);
    out.first.assign(set.first_chroma.pointer,
                     set.first_chroma.pointer + set.first_chroma.pitch * p->chroma_height);
    out.second.assign(set.second_chroma.pointer,
                      set.second_chroma.pointer + set.second_chroma.pitch * p->chroma_height);
    return out;
}

// Plays `frames` frames through the workers and returns the planes after each.
std::vector<Planes> play(const std::vector<uint8_t>& image, int workers, uint32_t* job_b_seen) {
    start_decode_workers(workers);
    MovieSource source;
    source.image = image.data();
    source.image_size = image.size();
    Movie* movie = movie_open(source, OPEN_FROM_MEMORY);
    EXPECT_NE(movie, nullptr) << error_text;
    std::vector<Planes> out;
    if (movie == nullptr) return out;
    for (uint32_t n = 0; n < movie->frame_count; ++n) {
        // job_b must be read between start and finish, because finish leaves both job words zero.
        // The values are ORed over the frames, so a final 0 proves that no frame posted a chroma
        // job.
        EXPECT_EQ(decode_start(movie), 1);
        *job_b_seen |= movie->jobs.job_b;
        EXPECT_EQ(decode_finish(movie), 1);
        EXPECT_EQ(movie->jobs.job_a, 0u);
        EXPECT_EQ(movie->jobs.job_b, 0u);
        out.push_back(current_planes(movie));
        movie_next_frame(movie);
    }
    EXPECT_EQ(movie->frames_played, movie->frame_count);
    // The movie is closed while its workers still run, and only then are they stopped; the other
    // tests here keep the same order.
    movie_close(movie);
    stop_workers();
    return out;
}

TEST(DecodeWorkers, TwoWorkersSplitTheFrameAndAgreeWithOne) {
    for (char version : {'i', 'h'}) {
        std::vector<uint8_t> image = colour_movie(version, 3);
        uint32_t job_b_one = 0, job_b_two = 0;
        std::vector<Planes> one = play(image, 1, &job_b_one);
        std::vector<Planes> two = play(image, 2, &job_b_two);
        // play() has already stopped the workers, so the times must still be readable after the
        // stop.
        EXPECT_GT(worker_busy_ns(0), 0u) << "each worker's time on its jobs is counted";
        EXPECT_GT(worker_busy_ns(1), 0u);
        EXPECT_EQ(job_b_one, 0u) << "one worker takes the whole frame";
        // Expected for both versions: the chroma job is posted even where the luma job decodes the
        // whole picture.
        EXPECT_EQ(job_b_two, JOB_POSTED | 1u) << "the chroma part goes to worker 1";
        // play() returns an empty list when the open fails, so the sizes are checked before
        // indexing.
        ASSERT_EQ(one.size(), 3u);
        ASSERT_EQ(two.size(), 3u);
        for (size_t f = 0; f < one.size(); ++f) {
            // Old-layout frames cannot be split: the luma job decodes the whole picture.
            EXPECT_EQ(one[f].luma, two[f].luma) << version << " frame " << f;
            EXPECT_EQ(one[f].first, two[f].first) << version << " frame " << f;
            EXPECT_EQ(one[f].second, two[f].second) << version << " frame " << f;
            // Compared with frame 0 rather than a fixed level: frame 2 must be 20 brighter. A
            // repeated or skipped frame breaks the step even if both runs agree.
            EXPECT_EQ(one[f].luma[0], one[0].luma[0] + 10 * f)
                << version << ": every frame decoded and shown";
        }
    }
}

TEST(DecodeWorkers, FinishWithNothingOutstandingFinishesNoFrame) {
    std::vector<uint8_t> image = colour_movie('i', 2);
    MovieSource source;
    source.image = image.data();
    source.image_size = image.size();
    Movie* movie = movie_open(source, OPEN_FROM_MEMORY);
    ASSERT_NE(movie, nullptr);
    // A result of 1 therefore does not prove that a frame was completed; frames_played tells the
    // difference.
    EXPECT_EQ(decode_finish(movie), 1);
    EXPECT_EQ(movie->frames_played, 0u);
    movie_close(movie);
}

// The chroma part has a worker of its own only when a second worker runs beside worker 0.
TEST(DecodeWorkers, TheSecondWorkerTakesChromaOnlyWhenItRuns) {
    start_decode_workers(1);
    EXPECT_EQ(worker_mask(), 1u);
    EXPECT_EQ(second_worker(), 0);
    stop_workers();
    start_decode_workers(2);
    // One bit per running worker: 1 for worker 0 alone, 3 for workers 0 and 1.
    EXPECT_EQ(worker_mask(), 3u);
    EXPECT_EQ(second_worker(), 1);
    stop_workers();
    EXPECT_EQ(worker_mask(), 0u);
    EXPECT_EQ(second_worker(), 0);
}

TEST(DecodeWorkers, CloseWaitsForTheFrameInProgress) {
    start_decode_workers(2);
    std::vector<uint8_t> image = colour_movie('i', 4);
    for (int round = 0; round < 20; ++round) {
        MovieSource source;
        source.image = image.data();
        source.image_size = image.size();
        Movie* movie = movie_open(source, OPEN_FROM_MEMORY);
        ASSERT_NE(movie, nullptr);
        // There is no decode_finish on purpose: the jobs may be waiting, running or done when the
        // close comes, and repeating the round gives different timings a chance.
        ASSERT_EQ(decode_start(movie), 1);
        movie_close(movie);  // the close hook collects both replies before anything is freed
    }
    stop_workers();
    EXPECT_EQ(worker_mask(), 0u);
}

// The whole engine at once, as the player runs it: the reading and sound service threads work
// beside two decode workers and the player's own steps and copies (the thread sanitizer build
// watches every field they share).
TEST(DecodeWorkers, PlaysFromAFileBesideTheReadingAndSoundThreads) {
    constexpr uint32_t FRAMES = 40;
    encoder::AudioTrackSettings sound;
    sound.sample_rate = 22050;
    sound.channels = 1;
    // 40 frames at 25 a second need 22050 * 40 / 25 = 35280 samples; the 4096 more keep the last
    // packets from running out of input.
    std::vector<int16_t> samples(22050 * FRAMES / 25 + 4096);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(8000 * std::sin(static_cast<double>(i) * 0.05));
    encoder::AudioEncoder audio(sound, samples);

    MovieBuilder b;
    b.width = 48;
    b.height = 32;
    b.tracks.push_back({encoder::audio_buffer_size(sound), encoder::audio_format_word(sound), 0});
    for (uint32_t i = 0; i < FRAMES; ++i) {
        FrameParts parts;
        parts.luma = uniform_plane(48, 32, static_cast<int>(20 + 4 * i));
        parts.first_chroma = uniform_plane(24, 16, 90);
        parts.second_chroma = uniform_plane(24, 16, 160);
        auto& f = b.add_frame(0, i == 0);
        f.video = frame_video_data(parts, false, false);
        // Bulk after the picture makes the movie too large to preload, so the ring is read ahead.
        f.video.resize(f.video.size() + 12000, 0);
        f.packets = {audio.packet_for_frame(i, 25, 1)};
    }
    test::TempFile file(b.build());

    reset_sound_system();
    test_support::TestSoundOutput::reset();
    // Installed before the open, which already opens the sound track, as the track count below
    // shows.
    ASSERT_EQ(set_sound_system(test_support::test_sound_system), 1);
    start_decode_workers(2);
    // At 200 frames a second a frame lasts 5 ms, so the 40 frames take about 0.2 s instead of 1.6
    // s.
    set_rate_override(200, 1);
    Movie* movie = movie_open(file.path().c_str(), OPEN_RATE_OVERRIDE);
    ASSERT_NE(movie, nullptr) << error_text;
    // A preloaded movie would leave the reading thread nothing to do, and the test would lose its
    // point.
    EXPECT_EQ(movie->reading.whole_movie, nullptr);
    EXPECT_EQ(movie->sound.open_track_count, 1u);

    std::vector<uint8_t> surface(48 * 32 * 4);
    for (uint32_t n = 0; n < FRAMES; ++n) {
        while (movie_wait(movie)) platform::sleep_ms(1);
        // Collects the frame started in the previous pass. The first pass has none outstanding,
        // and finish still returns 1 without counting a frame.
        ASSERT_EQ(decode_finish(movie), 1);
        movie_next_frame(movie);
        decode_start(movie);
        // Copies while the workers may still be decoding the frame just started, which is the
        // overlap this test is after.
        copy_frame_to_buffer(movie, surface.data(), 48 * 4, 32, 48, 32, SURFACE_BGRX32);
        get_dirty_rects(movie, 0);
    }
    // The loop starts 40 frames but collects only 39, so this last finish brings frames_played to
    // 40.
    ASSERT_EQ(decode_finish(movie), 1);
    EXPECT_EQ(movie->frames_played, FRAMES);
    EXPECT_FALSE(movie->read_failed);
    movie_close(movie);
    stop_workers();
    ASSERT_EQ(test_support::TestSoundOutput::opened().size(), 1u);
    EXPECT_GT(test_support::TestSoundOutput::opened()[0]->received.size(), 0u) << "sound reached the output";
    test_support::TestSoundOutput::reset();
    reset_sound_system();
}

}  // namespace
}  // namespace kivo
