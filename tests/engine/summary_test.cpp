// The summary's wording, the statistics line and the room it takes.
#include <gtest/gtest.h>

#include "player/statistics_line.h"
#include "engine/summary.h"

namespace kivo {
namespace {

// Durations are cut down, not rounded: 1999 ms reads as 1 second. From one minute up two units are
// printed, the smaller one even when it is zero, and anything below them is dropped. The last row
// is the largest 32-bit time: 4294967295 ms is 71582 whole minutes, or 1193 hours and 2 minutes,
// with 47 seconds left out.
TEST(FormatDuration, UnitsAndPlurals) {
    const struct {
        uint32_t ms;
        const char* text;
    } cases[] = {
        {0, "0 milliseconds"},
        {1, "1 millisecond"},
        {999, "999 milliseconds"},
        {1000, "1 second"},
        {1999, "1 second"},
        {59999, "59 seconds"},
        {60000, "1 minute 0 seconds"},
        {61000, "1 minute 1 second"},
        {121000, "2 minutes 1 second"},
        {3599999, "59 minutes 59 seconds"},
        {3600000, "1 hour 0 minutes"},
        {7260000, "2 hours 1 minute"},
        {0xFFFFFFFFu, "1193 hours 2 minutes"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_duration(c.ms), c.text) << c.ms;
}

PlaybackSummary typical_summary() {
    // The braces zero whatever is not set below. ended_early therefore stays 0, and the whole-text
    // test expects no line about an early end.
    PlaybackSummary s{};
    s.width = 320;
    s.height = 240;
    // The shares noted below are taken of this time: 30500 / 61000 is 50.0 percent. The rate
    // obtained uses it too: 1799 frames in 61 seconds is 29.49, cut to 29.4.
    s.playback_time = 61000;
    s.file_rate_numerator = 30000;
    s.file_rate_denominator = 1001;
    s.rate_numerator = 30000;
    s.rate_denominator = 1001;
    s.open_time = 12;
    s.frame_count = 1800;
    s.frames_played = 1799;
    // This value comes out on the "Skipped blits" line of the text, while "Skipped frames" reads
    // 0.
    s.skipped_frames = 4;
    s.sound_resyncs = 1;
    s.video_time = 30500;  // 50.0 %
    s.audio_time = 6100;   // 10.0 %
    s.blit_time = 61;      // 0.1 %
    s.read_time = 1220;    // 2.0 %
    s.service_time_idle = 0;
    // The exact share is 99.998 percent. Rounding would print 100.0, so this value pins the
    // truncation.
    s.service_time_busy = 60999;  // 99.9 %
    s.device_speed = 176400;
    s.slowest_frame_time = 300;  // 3.3 frames a second
    s.second_slowest_time = 0;   // raised to 1 ms: 1000.0
    s.slowest_frame = 17;
    s.second_slowest_frame = 18;
    s.average_data_rate = 100000;
    s.average_frame_size = 3336;
    s.peak_data_rate = 200000;
    s.peak_frame = 900;
    s.memory_total = 1234567;
    s.ring_size = 262144;
    s.buffered_max = 131072;
    return s;
}

TEST(FormatSummary, WholeTextOfATypicalPlayback) {
    std::string text;
    ASSERT_TRUE(format_summary(typical_summary(), SummaryDisplay{"DIB Section", 1024, 768, 32}, &text));
    // Comparing the whole text catches a change in wording, in the order of the lines or in the
    // blank lines between groups. The nominal rate 30000 / 1001 is 29.97 and prints as 29.9.
    EXPECT_EQ(text,
              "Video: 320 x 240 at 29.9 frames/sec\nTotal frames: 1800\n\nTotal frames played: 1799\n"
              "Frame rate played: 29.9 frames/sec\nFrame rate obtained: 29.4 frames/sec\nSkipped frames: 0\n"
              "Skipped blits: 4\nSound skips: 1\n\nPercentage spent decompressing video: 50.0\n"
              "Percentage spent decompressing audio: 10.0\nPercentage spent blitting: 0.1\n"
              "Percentage spent reading: 2.0\nPercentage spent reading while idle: 0.0\n"
              "Percentage spent reading in background: 99.9\nSpeed of playback device: 176400 bytes/sec\n\n"
              "Total playback time: 1 minute 1 second\nTotal open time: 12 milliseconds\n"
              "Slowest frame: 17 (3.3 frames/sec)\nSecond slowest frame: 18 (1000.0 frames/sec)\n\n"
              "Average data rate: 100000\nAverage frame size: 3336\nPeak data rate: 200000 bytes/sec (frame: "
              "900)\n\n"
              "Total memory used: 1234567\nTotal input memory: 262144\nHighest input memory used: 131072\n\n"
              "Blitting style: DIB Section\nVideo mode: 1024 x 768 at 32 bits\n");
}

TEST(FormatSummary, FastPlaybackOneFrameAndNoFrames) {
    PlaybackSummary s = typical_summary();
    s.rate_numerator = 0;
    s.rate_denominator = 0;
    s.frames_played = 1;
    // The time is a divisor for the obtained rate, so zero needs special care. The result expected
    // below, 1000.0, is one frame over 1 ms.
    s.playback_time = 0;  // a single frame can take no measurable time
    std::string text;
    ASSERT_TRUE(format_summary(s, SummaryDisplay{"DIB Section", 640, 480, 16}, &text));
    EXPECT_NE(text.find("Frame rate played: As fast as possible\n"), std::string::npos);
    EXPECT_EQ(text.find("Second slowest"), std::string::npos);
    // With one frame played the second slowest line is left out, and the blank line that ends the
    // group must still follow the slowest frame.
    EXPECT_NE(text.find("(3.3 frames/sec)\n\nAverage data rate"), std::string::npos);
    EXPECT_NE(text.find("Frame rate obtained: 1000.0 frames/sec\n"), std::string::npos);

    // A rate with a zero denominator is not a rate either.
    s.rate_numerator = 25;
    ASSERT_TRUE(format_summary(s, SummaryDisplay{"DIB Section", 640, 480, 16}, &text));
    EXPECT_NE(text.find("Frame rate played: As fast as possible\n"), std::string::npos);

    // No frames played means no summary. The string still holds the text of the call before, so
    // the check for an empty one shows that a refusal clears it.
    s.frames_played = 0;
    EXPECT_FALSE(format_summary(s, SummaryDisplay{"DIB Section", 640, 480, 16}, &text));
    EXPECT_EQ(text, "");
}

// The largest rate a header can claim and a device faster than 32 bits can say print whole.
TEST(FormatSummary, LargeRatesAndSpeedsPrintIn64Bits) {
    PlaybackSummary s = typical_summary();
    // In tenths this rate is 42949672950, which no longer fits in 32 bits. Both pairs are set
    // because the file's rate and the played rate are printed on separate lines.
    s.file_rate_numerator = s.rate_numerator = 0xFFFFFFFFu;
    s.file_rate_denominator = s.rate_denominator = 1;
    s.device_speed = uint64_t{0xFFFFFFFFu} * 1000;
    std::string text;
    ASSERT_TRUE(format_summary(s, SummaryDisplay{"DIB Section", 640, 480, 16}, &text));
    EXPECT_NE(text.find("Video: 320 x 240 at 4294967295.0 frames/sec\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Frame rate played: 4294967295.0 frames/sec\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Speed of playback device: 4294967295000 bytes/sec\n"), std::string::npos) << text;
}

TEST(FormatSummary, SaysWhereAMovieEndedEarly) {
    PlaybackSummary s = typical_summary();
    s.ended_early = 1;
    // Frames count from 0 here, so 1799 is the last of the 1800. The sentence belongs between the
    // frames played and the played rate, which the search string checks by spanning all three.
    s.first_unread_frame = 1799;
    std::string text;
    ASSERT_TRUE(format_summary(s, SummaryDisplay{"DIB Section", 640, 480, 16}, &text));
    EXPECT_NE(
        text.find("Total frames played: 1799\nThe movie ends early: frame 1799 of 1800 (counting from 0) "
                  "cannot be read.\nFrame rate played"),
        std::string::npos)
        << text;
}

TEST(StatisticsLine, FieldsFromTheRealtimeRecord) {
    RealtimeStats r{};
    r.frame = 123;
    r.frames = 29;
    r.span = 1000;
    r.video_time = 250;
    r.sound_time = 50;
    // 99 of 1000 ms is 9.9 percent and shows as 9%, so time shares are truncated.
    r.blit_time = 99;
    // Read is the sum of this and service_time_idle: 10 + 20 of 1000 ms gives 3%.
    // service_time_busy goes to Back instead, where 0.5 percent shows as 0%.
    r.read_time = 10;
    r.service_time_idle = 20;
    r.service_time_busy = 5;
    r.buffer_goal = 999;
    // 499 of 999 is 49.9 percent, yet 50% is expected: the buffer share is not simply cut down as
    // the time shares are.
    r.buffered = 499;
    r.data_rate = 250000;
    EXPECT_EQ(format_statistics_line(r),
              "Fr: 123, FPS: 29.0, Buf: 50%, Vid: 25%, Aud: 5%, Blit: 9%, Read: 3%, Back: 0%, Rate: 250000");
    r.frames = 30;
    r.span = 1001;  // 299.7 tenths, truncated
    r.buffered = 999;
    // The compared prefix stops before the time shares, which the new span has changed as well.
    EXPECT_EQ(format_statistics_line(r).substr(0, 32), "Fr: 123, FPS: 29.9, Buf: 100%, V");
    // Right after the start the record spans no time.
    r.span = 0;
    r.frames = 1;
    EXPECT_EQ(format_statistics_line(r).substr(0, 23), "Fr: 123, FPS: 1000.0, B");
}

TEST(StatisticsLine, BandOnTopWidensANarrowWindowAndCentresThePicture) {
    // A 160-pixel window and a 607-pixel text: the picture moves right by 223 rounded down to 220.
    int32_t width = 160, height = 130, x = 0, y = 0;
    // The width, position and height are updated in place, and the arguments run width, x, y,
    // height, unlike the declaration above. The band's height is added to both the window's height
    // and the picture's y: 130 + 15 = 145 and 0 + 15 = 15.
    StatisticsBand band = reserve_statistics_band(&width, &x, &y, &height, 607, 15);
    EXPECT_EQ(width, 607);
    EXPECT_EQ(height, 145);
    EXPECT_EQ(x, 220);
    EXPECT_EQ(y, 15);
    EXPECT_EQ(band.left, 0);
    EXPECT_EQ(band.top, 0);
    EXPECT_EQ(band.right, 607);
    EXPECT_EQ(band.bottom, 15);

    // A wide window keeps its width; the band starts where the picture did.
    width = 1000;
    x = 8;
    y = 40;
    // height carries over from the first call and is not checked again. The band covers y from 40
    // to 55, its top being the old y and its bottom the new one.
    band = reserve_statistics_band(&width, &x, &y, &height, 607, 15);
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(x, 8);
    EXPECT_EQ(y, 55);
    EXPECT_EQ(band.top, 40);
    EXPECT_EQ(band.bottom, 55);
    EXPECT_EQ(band.right, 1000);
}

TEST(StatisticsLine, SampleTextMeasuresInTheSystemFont) {
    int32_t width = 0, height = 0;
    measure_statistics_text(&width, &height);
    EXPECT_EQ(std::string(STATISTICS_SAMPLE_TEXT).size(), 100u);
    // A proportional font at its small size: a few pixels a character, plus the margin of 8.
    EXPECT_GT(width, 300);
    // Ranges are checked because the exact size depends on the installed font. For 100 characters
    // the bounds allow about 3 to 12 pixels each.
    EXPECT_LT(width, 1200);
    EXPECT_GT(height, 8);
    EXPECT_LT(height, 40);
}

}  // namespace
}  // namespace kivo
