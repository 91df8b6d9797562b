// The movie core on movies built in memory, with a scripted clock and a test sound output: the
// open's flags and overrides, the frame clock, skipping, pausing, looping and resynchronising.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/copy_frame.h"
#include "format/container.h"
#include "base/error_text.h"
#include "engine/movie.h"
#include "base/open_flags.h"
#include "base/timer.h"
#include "sound/sound_system.h"
#include "support/movie_builder.h"
#include "support/scripted_clock.h"
#include "support/test_sound_output.h"

namespace kivo {
namespace {

using test_support::BuilderTrack;
using test_support::MovieBuilder;
using test_support::ScriptedClock;
using test_support::TestSoundOutput;

// The sample rate and the format flags share one word; an open at the file's own rate passes 22050
// on to the sound output.
constexpr uint32_t TRACK_22050_MONO = 22050 | AUDIO_FORMAT_16BIT | AUDIO_FORMAT_DCT;

class MoviePlayback : public ::testing::Test {
  protected:
    void SetUp() override {
        ScriptedClock::install();
        reset_sound_system();
        TestSoundOutput::reset();
        ASSERT_EQ(set_sound_system(test_support::test_sound_system), 1);
        set_rate_override(0xFFFFFFFF, 0xFFFFFFFF);
        set_read_buffer_size_override(0xFFFFFFFF);
        set_read_rate_override(0xFFFFFFFF);
    }
    void TearDown() override {
        movie_close(movie_);
        ScriptedClock::remove();
        reset_sound_system();
        TestSoundOutput::reset();
    }

    // Builds a movie of tiny frames, 40 ms apart at the default rate of 25. With sound it has one
    // track with id 0, the id an open looks for when no track list is given, and one packet in
    // every frame.
    static MovieBuilder builder(uint32_t frames, bool with_sound, uint32_t rate = 25) {
        MovieBuilder b;
        b.rate_numerator = rate;
        if (with_sound) b.tracks.push_back(BuilderTrack{8192, TRACK_22050_MONO, 0});
        for (uint32_t i = 0; i < frames; ++i) {
            // A reference, so that the packets land in the builder's own frame and not in a copy.
            auto& f = b.add_frame(8, i == 0);
            if (with_sound) f.packets = {std::vector<uint8_t>(8, 0)};
        }
        return b;
    }

    // Replaces image_ and movie_ without closing anything, so an earlier movie must be closed
    // first. The result is stored even when it is null. Passing flags replaces the default, so a
    // test that still wants no frame planes has to repeat OPEN_NO_FRAME_PLANES.
    Movie* open(const MovieBuilder& b, uint32_t flags = OPEN_NO_FRAME_PLANES) {
        image_ = b.build();
        MovieSource source;
        source.image = image_.data();
        source.image_size = image_.size();
        movie_ = movie_open(source, flags | OPEN_FROM_MEMORY);
        return movie_;
    }

    // One playback step as the player does it, single-threaded.
    void step() {
        // A failed ASSERT leaves only step(), not the test that called it. The current frame stays
        // the same afterwards; movie_next_frame has to be called before the next step.
        ASSERT_NE(begin_frame(movie_, ms_timer()), nullptr);
        decode_frame_part(movie_, 3);
        finish_frame(ms_timer(), movie_);
    }

    // Holds the bytes the open movie was given by pointer, so it has to stay unchanged until that
    // movie is closed.
    std::vector<uint8_t> image_;
    Movie* movie_ = nullptr;
};

TEST_F(MoviePlayback, OpenFromMemoryUsesNoReaderAndMergesFlags) {
    // The open asks for no scaling mode, so the file's mode 2 is taken over. It doubles the height
    // alone: 32 x 24 becomes 32 x 48.
    MovieBuilder b = builder(3, false);
    b.file_flags = 0x20000000 | FILE_FLAG_GRAYSCALE;  // file's scaling mode 2, grayscale
    b.width = 32;
    b.height = 24;
    ASSERT_NE(open(b, OPEN_ALPHA), nullptr);
    EXPECT_EQ(movie_->flags & OPEN_SCALE_MASK, 0x20000000u);
    EXPECT_TRUE(movie_->flags & OPEN_GRAYSCALE);
    EXPECT_FALSE(movie_->flags & OPEN_ALPHA) << "the file has no alpha plane";
    EXPECT_EQ(movie_->width, 32u);
    EXPECT_EQ(movie_->height, 48u);
    EXPECT_EQ(movie_->current_frame, 1u);
    EXPECT_NE(movie_->reading.whole_movie, nullptr);
    EXPECT_FALSE(movie_->reading.reader_node_added);
    // OPEN_ALPHA took the place of open()'s default flags, so this movie does get frame planes.
    EXPECT_NE(movie_->planes, nullptr);
    EXPECT_EQ(movie_->planes->set_count, 2u);
}

TEST_F(MoviePlayback, ScaleModeSevenIgnoresTheFileMode) {
    MovieBuilder b = builder(2, false);
    b.file_flags = 0x40000000;
    // Mode 7 in the open's flags means no scaling whatever the file says: the file's mode 4 is
    // dropped, the mode bits end up 0 and the width stays 16.
    ASSERT_NE(open(b, 0x70000000 | OPEN_NO_FRAME_PLANES), nullptr);
    EXPECT_EQ(movie_->flags & OPEN_SCALE_MASK, 0u);
    EXPECT_EQ(movie_->width, 16u);
    movie_close(movie_);
    // Another mode in the open's flags wins over the file's as well. Mode 3 doubles the width
    // alone, 16 x 16 becoming 32 x 16.
    ASSERT_NE(open(b, 0x30000000 | OPEN_NO_FRAME_PLANES), nullptr);
    EXPECT_EQ(movie_->flags & OPEN_SCALE_MASK, 0x30000000u);
    EXPECT_EQ(movie_->width, 32u);
    EXPECT_EQ(movie_->height, 16u);
}

TEST_F(MoviePlayback, OldVersionsSetLayoutFlags) {
    struct Case {
        char version;
        uint32_t flags;
    };
    // Versions f and g set both bits of the mask, 0x10000 and 0x8000; h sets only 0x8000, and i
    // neither.
    for (Case c : {Case{'f', 0x18000u}, Case{'g', 0x18000u}, Case{'h', 0x8000u}, Case{'i', 0u}}) {
        MovieBuilder b = builder(1, false);
        b.version = c.version;
        ASSERT_NE(open(b), nullptr) << c.version;
        EXPECT_EQ(movie_->flags & 0x18000u, c.flags) << c.version;
        movie_close(movie_);
        // Cleared because the last pass has no further open to overwrite it, and TearDown would
        // close the same movie again.
        movie_ = nullptr;
    }
}

TEST_F(MoviePlayback, FailedOpensSayWhy) {
    MovieBuilder b = builder(2, false);
    std::vector<uint8_t> bytes = b.build();
    bytes[0] = 'X';
    MovieSource source;
    source.image = bytes.data();
    source.image_size = bytes.size();
    // These opens return null, so there is nothing to store or close. The message is checked
    // straight after its open, because the next failure writes over the same error_text.
    EXPECT_EQ(movie_open(source, OPEN_FROM_MEMORY), nullptr);
    EXPECT_STREQ(error_text, "Not a Kivo file.");
    EXPECT_EQ(movie_open("/nonexistent/movie.kvo", 0), nullptr);
    EXPECT_STREQ(error_text, "Error opening file.");
    bytes = b.build();
    // A frame runs from its own index entry to the next one. Copying entry 0 over entry 1 leaves
    // the first frame with no bytes, which the open refuses.
    test_support::set_word(bytes, test_support::index_entry_offset(bytes, 1),
                           test_support::get_word(bytes, test_support::index_entry_offset(bytes, 0)));
    // The rebuilt vector may hold its bytes at another address, so the pointer is taken again; the
    // size is the same, as the builder has not changed.
    source.image = bytes.data();
    EXPECT_EQ(movie_open(source, OPEN_FROM_MEMORY), nullptr);
    EXPECT_STREQ(error_text, "This file has bad frame size data.");
}

TEST_F(MoviePlayback, FramesComeDueOnTheClock) {
    ASSERT_NE(open(builder(10, false)), nullptr);
    EXPECT_EQ(movie_wait(movie_), 0) << "before the first frame nothing waits";
    step();
    movie_next_frame(movie_);
    // The clock starts at the first finish; frame n after it is due 40 n ms later.
    uint32_t origin = movie_->timing.timing_start;
    ASSERT_NE(origin, 0u);
    for (uint32_t n = 1; n <= 3; ++n) {
        // movie_wait answers 1 while the frame is early and 0 once it is due. For n = 1 that is 1
        // at origin + 39 and 0 at origin + 40. Due times are measured from the origin and not from
        // the frame before, so small delays do not add up.
        ScriptedClock::ms = origin + 40 * n - 1;
        EXPECT_EQ(movie_wait(movie_), 1) << n;
        ScriptedClock::ms = origin + 40 * n;
        EXPECT_EQ(movie_wait(movie_), 0) << n;
        step();
        movie_next_frame(movie_);
    }
}

TEST_F(MoviePlayback, DueTimesStayExactFarIntoAMovieAtAFractionalRate) {
    MovieBuilder b = builder(2, false);
    b.rate_numerator = 30000;
    b.rate_denominator = 1001;
    ASSERT_NE(open(b), nullptr);
    struct Case {
        uint32_t frames;  // since the clock's origin
        uint32_t due;     // frames x 1000 x 1001 / 30000
    };
    // 5000 x 1000 x 1001 no longer fits 32 bits.
    for (Case c : {Case{1, 33}, Case{4290, 143143}, Case{5000, 166833}, Case{100000, 3336666}}) {
        // The due time depends on the frames played since timing_start_frame, here given an origin
        // of 7 to show that it is subtracted. 4290 frames give 4290 x 1001000 = 4294290000, the
        // last product below 2^32; 5000 frames give 5005000000, which over 30000 is 166833 after
        // dropping the fraction.
        movie_->timing.timing_start_frame = 7;
        movie_->frames_played = 7 + c.frames;
        EXPECT_EQ(frame_due_time(movie_), c.due) << c.frames;
    }
}

TEST_F(MoviePlayback, SoundEndFrameIsThreeQuartersOfASecondBeforeTheEnd) {
    struct Case {
        uint32_t frames, rate_numerator, rate_denominator;
        uint32_t sound_end_frame;
    };
    // A movie shorter than three quarters of a second is near its end from the start; a lying
    // rate must not wrap the arithmetic (four times this denominator is 2^32).
    for (Case c : {Case{100, 25, 1, 82}, Case{10, 25, 1, 0}, Case{18, 25, 1, 0}, Case{10, 1, 0x40000000, 10},
                   Case{10, 0xFFFFFFFF, 0x40000000, 8}}) {
        MovieBuilder b = builder(c.frames, true);
        b.rate_numerator = c.rate_numerator;
        b.rate_denominator = c.rate_denominator;
        ASSERT_NE(open(b), nullptr) << error_text;
        ASSERT_EQ(movie_->sound.open_track_count, 1u) << c.frames;
        // The result is frames - 3 x numerator / (4 x denominator), rounded down and held at 0. At
        // 25 a second that takes off 18 frames: 100 gives 82, and both 18 and 10 give 0. At 1 /
        // 0x40000000 it takes off nothing and leaves 10. With the numerator 0xFFFFFFFF the
        // quotient is just under 3, so 2 come off and 8 are left.
        EXPECT_EQ(movie_->sound.tracks[0].sound_end_frame, c.sound_end_frame)
            << c.frames << " at " << c.rate_numerator;
        movie_close(movie_);
        movie_ = nullptr;
    }
}

TEST_F(MoviePlayback, LateFramesWithSoundSkipThreeThenShowOne) {
    ASSERT_NE(open(builder(20, true)), nullptr);
    ASSERT_EQ(movie_->sound.open_track_count, 1u);
    // In milliseconds: a frame has to be later than this, not just as late, before it may be
    // skipped.
    EXPECT_EQ(movie_->timing.skip_threshold, 80u);
    step();
    uint32_t origin = movie_->timing.timing_start;
    // The frame after the first is due at origin + 40: 80 ms late is shown, 81 is skipped.
    ScriptedClock::ms = origin + 40 + 80;
    EXPECT_EQ(check_lateness(movie_, 0), 0);
    // No frame is begun between these calls, so the test itself marks the question as not yet
    // asked; the next call then decides afresh.
    movie_->timing.skip_state = SKIP_NOT_ASKED;
    ScriptedClock::ms = origin + 40 + 81;
    EXPECT_EQ(check_lateness(movie_, 0), 1);
    EXPECT_EQ(movie_->statistics.skipped_frames, 1u);
    // Every frame late: the pattern is skip, skip, skip, show.
    std::string pattern = "S";
    // The clock stands still here, so each call finds the frame 81 ms late and just the run of
    // skips decides. The pattern starts with the S of the skip above, which is why seven more
    // calls complete two groups of four and the total is 6 skips.
    for (int i = 0; i < 7; ++i) {
        movie_->timing.skip_state = SKIP_NOT_ASKED;
        pattern += check_lateness(movie_, 0) ? "S" : "-";
    }
    EXPECT_EQ(pattern, "SSS-SSS-");
    EXPECT_EQ(movie_->statistics.skipped_frames, 6u);
}

TEST_F(MoviePlayback, VideoAloneNeverSkipsAndRestartsItsClock) {
    ASSERT_NE(open(builder(10, false)), nullptr);
    step();
    ScriptedClock::ms += 1000;
    EXPECT_EQ(check_lateness(movie_, 0), 0);
    EXPECT_EQ(movie_->statistics.skipped_frames, 0u);
    EXPECT_EQ(movie_->timing.timing_start, ScriptedClock::ms.load());
}

TEST_F(MoviePlayback, AsFastAsPossibleIsAlwaysDue) {
    // A rate of zero gives the frames no due times: the next one may be played at once, and even
    // 100 seconds later it does not count as late.
    set_rate_override(0, 0);
    ASSERT_NE(open(builder(5, false), OPEN_NO_FRAME_PLANES | OPEN_RATE_OVERRIDE), nullptr);
    EXPECT_FALSE(rate_override_set()) << "the open used the override";
    step();
    movie_next_frame(movie_);
    EXPECT_EQ(movie_wait(movie_), 0);
    ScriptedClock::ms += 100000;
    EXPECT_EQ(check_lateness(movie_, 0), 0);
}

TEST_F(MoviePlayback, RateOverrideLastsUntilAnOpenUsesIt) {
    set_rate_override(50, 1);
    // Opened without OPEN_RATE_OVERRIDE, so the movie keeps the file's rate and the override stays
    // armed for a later open.
    ASSERT_NE(open(builder(5, true)), nullptr);
    EXPECT_EQ(movie_->rate_numerator, 25u) << "not asked for";
    EXPECT_TRUE(rate_override_set());
    movie_close(movie_);
    movie_ = nullptr;
    ASSERT_NE(open(builder(5, true), OPEN_NO_FRAME_PLANES | OPEN_RATE_OVERRIDE), nullptr);
    EXPECT_EQ(movie_->rate_numerator, 50u);
    EXPECT_FALSE(rate_override_set());
    // The list keeps the outputs of closed movies, so both opens can be compared. 50 over the
    // file's 25 is a factor of 2, and the sound is sped up with the picture: 22050 x 2 = 44100.
    ASSERT_EQ(TestSoundOutput::opened().size(), 2u);
    EXPECT_EQ(TestSoundOutput::opened()[0]->sample_rate, 22050u);
    EXPECT_EQ(TestSoundOutput::opened()[1]->sample_rate, 44100u) << "played twice as fast";
}

TEST_F(MoviePlayback, TracksAreMatchedByIdAndCheckedForSize) {
    MovieBuilder b = builder(5, false);
    b.tracks = {BuilderTrack{8192, TRACK_22050_MONO, 7}, BuilderTrack{200000, TRACK_22050_MONO, 3},
                BuilderTrack{8192, 22050 | AUDIO_FORMAT_16BIT, 4}};
    // One packet for each of the three tracks.
    for (auto& f : b.frames) f.packets.assign(3, std::vector<uint8_t>(8, 0));
    ASSERT_NE(open(b), nullptr);
    EXPECT_EQ(movie_->sound.open_track_count, 0u) << "id 0 is not in the file";
    movie_close(movie_);
    movie_ = nullptr;

    const uint32_t wanted[] = {3, 4, 7};
    // The list holds the ids stored in the file, in the order wanted, not positions in the file.
    // An entry that cannot be played takes up no slot.
    set_requested_tracks(wanted, 3);
    ASSERT_NE(open(b, OPEN_NO_FRAME_PLANES | OPEN_TRACK_LIST), nullptr);
    // Track 3 would hold more than two seconds, track 4 has no transform kind; 7 plays in slot 0.
    ASSERT_EQ(movie_->sound.open_track_count, 1u);
    // track_index holds the track's position in the file: id 7 is the first track there.
    EXPECT_EQ(movie_->sound.track_index[0], 0u);
    EXPECT_EQ(requested_track_count(), 1) << "the list is reset after the open";
    // Five quarters of 8192 is 10240, already a multiple of 256, and the 16 extra bytes make
    // 10256.
    EXPECT_EQ(movie_->sound.tracks[0].ring_size, ((8192u * 5 / 4 + 255) & ~255u) + 16);
}

TEST_F(MoviePlayback, AnOptionsRecordAppliesWithItsFlagsAndLeavesTheArmedOnesAlone) {
    // The file runs at 25, the armed override asks for 50 and the options for 10, so the rate of
    // each open shows where its settings came from. The three opens share image_.
    MovieBuilder b = builder(5, false);
    b.tracks = {BuilderTrack{8192, TRACK_22050_MONO, 7}, BuilderTrack{8192, TRACK_22050_MONO, 3}};
    for (auto& f : b.frames) f.packets.assign(2, std::vector<uint8_t>(8, 0));
    image_ = b.build();
    MovieSource source;
    source.image = image_.data();
    source.image_size = image_.size();
    set_rate_override(50, 1);
    const uint32_t armed[] = {3, 7};
    set_requested_tracks(armed, 2);

    OpenOptions options;
    options.rate_numerator = 10;
    options.rate_denominator = 1;
    options.track_ids[0] = 7;
    options.track_count = 1;
    movie_ = movie_open(
        source, OPEN_FROM_MEMORY | OPEN_NO_FRAME_PLANES | OPEN_RATE_OVERRIDE | OPEN_TRACK_LIST, options);
    ASSERT_NE(movie_, nullptr) << error_text;
    EXPECT_EQ(movie_->rate_numerator, 10u);
    ASSERT_EQ(movie_->sound.open_track_count, 1u);
    EXPECT_EQ(movie_->sound.track_index[0], 0u) << "the track with id 7";
    EXPECT_TRUE(rate_override_set()) << "the armed override waits for its own open";
    EXPECT_EQ(requested_track_count(), 2);
    movie_close(movie_);

    // Without their flags the options ask for nothing: the file's rate, the track with id 0.
    movie_ = movie_open(source, OPEN_FROM_MEMORY | OPEN_NO_FRAME_PLANES, options);
    ASSERT_NE(movie_, nullptr) << error_text;
    EXPECT_EQ(movie_->rate_numerator, 25u);
    EXPECT_EQ(movie_->sound.open_track_count, 0u);
    movie_close(movie_);

    // The armed values through the setters' open, used up by it.
    movie_ =
        movie_open(source, OPEN_FROM_MEMORY | OPEN_NO_FRAME_PLANES | OPEN_RATE_OVERRIDE | OPEN_TRACK_LIST);
    ASSERT_NE(movie_, nullptr) << error_text;
    EXPECT_EQ(movie_->rate_numerator, 50u);
    ASSERT_EQ(movie_->sound.open_track_count, 2u);
    EXPECT_EQ(movie_->sound.track_index[0], 1u) << "id 3 first";
    EXPECT_FALSE(rate_override_set());
    // Back to the single default entry, id 0.
    EXPECT_EQ(requested_track_count(), 1);
}

TEST_F(MoviePlayback, MemoryTotalCountsWholeBlocks) {
    MovieBuilder b = builder(4, true);
    b.height = 32;  // a change map of 2 rows of 16 bytes
    // Makes just the next sound output fail to open. The first movie is thus silent and the second
    // has its track, and the difference between their totals is the cost of that track. It comes
    // out right only if the dropped track is no longer counted in the first total.
    test_support::fail_next_open = true;
    ASSERT_NE(open(b, 0), nullptr);
    ASSERT_EQ(movie_->sound.open_track_count, 0u);
    const uint32_t silent_total = movie_->statistics.memory_total;
    movie_close(movie_);
    ASSERT_NE(open(b, 0), nullptr);
    ASSERT_EQ(movie_->sound.open_track_count, 1u);
    // A block counts its size rounded to the allocator's 32 bytes plus its 64 bytes of overhead;
    // the decoder counts its own memory.
    const SoundTrack& slot = movie_->sound.tracks[0];
    // The ring is 16 bytes past a multiple of 32, so rounding up adds 16. Its 10256 bytes count as
    // 10272, plus 64 of overhead.
    ASSERT_EQ(slot.ring_size % 32, 16u);
    EXPECT_EQ(movie_->statistics.memory_total - silent_total,
              slot.ring_size + 16 + 64 + slot.decoder_memory_size);

    // The change map made by the first rectangle report: 32 + 16 bytes, a 64-byte block.
    ASSERT_EQ(movie_->map_size, 32u);
    ASSERT_EQ(movie_->change_map_a, nullptr);
    const uint32_t before_map = movie_->statistics.memory_total;
    ASSERT_EQ(get_dirty_rects(movie_, 0), 1);
    ASSERT_NE(movie_->change_map_a, nullptr);
    // The 48 bytes asked for round up to 64, and the overhead adds another 64.
    EXPECT_EQ(movie_->statistics.memory_total - before_map, 64u + 64u);
}

TEST_F(MoviePlayback, DroppedTracksLeaveTheClockAtNormalSpeed) {
    MovieBuilder b = builder(10, true);
    test_support::fail_next_open = true;
    ASSERT_NE(open(b), nullptr);
    EXPECT_EQ(movie_->sound.open_track_count, 0u);
    // 0x10000 is normal speed. The slot keeps this value although its track was dropped, and the
    // frame clock still runs at 40 ms a frame.
    EXPECT_EQ(movie_->sound.tracks[0].playback_speed, 0x10000u);
    step();
    movie_next_frame(movie_);
    ScriptedClock::ms = movie_->timing.timing_start + 39;
    EXPECT_EQ(movie_wait(movie_), 1) << "the next frame is still 1 ms away";
}

TEST_F(MoviePlayback, PauseKeepsTheClock) {
    ASSERT_NE(open(builder(10, true)), nullptr);
    step();
    movie_next_frame(movie_);
    uint32_t origin = movie_->timing.timing_start;
    ScriptedClock::ms = origin + 20;
    movie_pause(movie_, 1);
    EXPECT_EQ(TestSoundOutput::opened()[0]->pause_calls, 1);
    ScriptedClock::ms += 10000;
    EXPECT_EQ(movie_wait(movie_), 1) << "paused";
    movie_pause(movie_, 0);
    EXPECT_EQ(movie_->timing.timing_start, ScriptedClock::ms.load() - 20);
    EXPECT_EQ(movie_wait(movie_), 1) << "20 ms into a 40 ms frame";
    ScriptedClock::ms += 20;
    EXPECT_EQ(movie_wait(movie_), 0);
    EXPECT_EQ(movie_->statistics.slowest_frame_time, 0u) << "the pause is no slow frame";
}

TEST_F(MoviePlayback, LoopingAfterFiveMinutesRestartsSoundAndClockOnce) {
    ASSERT_NE(open(builder(2, true)), nullptr);
    step();
    movie_next_frame(movie_);  // frame 2
    step();
    // One millisecond more than five minutes, 300000 ms, since the clock started.
    ScriptedClock::ms += 300001;
    movie_next_frame(movie_);  // back to frame 1
    EXPECT_EQ(movie_->current_frame, 1u);
    // Going back to the first frame only asks for the restart; the next step carries it out and
    // clears the request. The calls are counted from here so that those made by the open and the
    // earlier steps stay out of the sum.
    EXPECT_EQ(movie_->timing.resync_request, 1u);
    int before = TestSoundOutput::opened()[0]->on_off_calls;
    step();
    EXPECT_EQ(movie_->timing.resync_request, 0u);
    EXPECT_EQ(TestSoundOutput::opened()[0]->on_off_calls, before + 2) << "off, then on";
}

TEST_F(MoviePlayback, UnderrunMidMovieResynchronises) {
    // With 200 frames the sound's end frame is 200 - 18 = 182, so the underrun at frame 3 falls
    // well before it.
    ASSERT_NE(open(builder(200, true)), nullptr);
    step();
    movie_next_frame(movie_);
    step();
    // Set by hand in place of the sound output. movie_next_frame notices it, clears it and counts
    // one resync.
    movie_->sound.tracks[0].underrun = 1;
    movie_next_frame(movie_);
    EXPECT_EQ(movie_->statistics.sound_resyncs, 1u);
    EXPECT_EQ(movie_->sound.tracks[0].underrun, 0u);
    EXPECT_EQ(movie_->sound.audio_running, 1u);
    EXPECT_EQ(movie_->timing.timing_start, 0u) << "the clock restarts at the next wait";
}

TEST_F(MoviePlayback, SummaryCountsFramesAndSlowest) {
    ASSERT_NE(open(builder(10, false)), nullptr);
    uint32_t intervals[] = {40, 40, 300, 40, 120, 40};
    step();
    for (uint32_t d : intervals) {
        movie_next_frame(movie_);
        // The clock moves between two finishes, so each interval is measured as the time of one
        // frame. With the first step that makes 7 frames played.
        ScriptedClock::ms += d;
        step();
    }
    const PlaybackSummary playback_summary = movie_get_summary(movie_);
    EXPECT_EQ(playback_summary.frames_played, 7u);
    EXPECT_EQ(playback_summary.frame_count, 10u);
    EXPECT_EQ(playback_summary.slowest_frame_time, 300u);
    EXPECT_EQ(playback_summary.second_slowest_time, 120u);
    // The 300 ms gap is the third interval, between frames 3 and 4, and is reported under the
    // frame before it; the 120 ms gap, the fifth, likewise gives 5.
    EXPECT_EQ(playback_summary.slowest_frame, 3u);
    EXPECT_EQ(playback_summary.second_slowest_frame, 5u);
    EXPECT_EQ(playback_summary.file_rate_numerator, 25u);
}

TEST_F(MoviePlayback, RealtimeWindowAfterFirstFrameIsOneFrameTime) {
    ASSERT_NE(open(builder(10, false)), nullptr);
    step();
    RealtimeStats stats{};
    movie_get_realtime(movie_, &stats);
    EXPECT_EQ(stats.frames, 1u);
    // A single frame has no interval behind it to measure, so the span is the frame time of the
    // rate, 1000 / 25 = 40.
    EXPECT_EQ(stats.span, 40u);
    for (int i = 0; i < 8; ++i) {
        movie_next_frame(movie_);
        ScriptedClock::ms += 40;
        step();
    }
    movie_get_realtime(movie_, &stats);
    // Compared with the frames reported and not with a fixed 9, so the check holds however many
    // frames the window keeps.
    EXPECT_EQ(stats.span, stats.frames * 40);
}

}  // namespace
}  // namespace kivo
