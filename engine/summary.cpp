/*
 * Turns a PlaybackSummary into the text shown after playback. Rates and percentages are worked out
 * in integer tenths and printed with one decimal, so no floating point is involved and results are
 * cut off, not rounded. format_summary prepares the pieces that depend on a condition as strings,
 * empty when they do not apply, and then fills one large template with them. format_duration words
 * the times and can be used by itself.
 */
#include "engine/summary.h"

#include <cstdarg>
#include <cstdio>

namespace kivo {
namespace {

// The attribute makes the compiler check the arguments against the format, which matters with a
// template as long as the summary's.
std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string printf_text(const char* format, ...) {
    char buffer[2048];
    va_list arguments;
    va_start(arguments, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (n < 0) return std::string();
    // vsnprintf returns the length the whole text would have had, which can exceed the buffer.
    // Longer text is cut to 2047 characters, the last byte being the terminator.
    return std::string(buffer,
                       static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1);
}

// A value in tenths printed with one decimal, truncated.
std::string tenths(uint64_t v) {
    return printf_text("%llu.%01u", static_cast<unsigned long long>(v / 10), static_cast<unsigned>(v % 10));
}

// 64 bits: a header may claim a rate of 4294967295/1, whose tenths do not fit in 32.
uint64_t ratio_tenths(uint32_t numerator, uint32_t denominator) {
    if (denominator == 0) return 0;
    return uint64_t{numerator} * 10 / denominator;
}

// The rate of frames an interval of d milliseconds apart, in tenths of frames per second.
std::string interval_rate(uint32_t d) {
    // An interval of 0 ms counts as 1 ms and so prints as 1000.0.
    if (d == 0) d = 1;
    // 10000 is 1000 ms times ten for the tenths: 33 ms gives 303, printed as 30.3.
    uint32_t q = 10000 / d;
    return printf_text("%i.%i", static_cast<int>(q / 10), static_cast<int>(q - (q / 10) * 10));
}

const char* plural(uint32_t n) { return n == 1 ? "" : "s"; }

}  // namespace

// Shows at most the two largest units and drops the rest: 1999 ms is "1 second", 61,000 ms "1
// minute 1 second", and from an hour on the seconds are left out.
std::string format_duration(uint32_t t) {
    if (t < 1000) return printf_text("%u millisecond%s", t, plural(t));
    if (t < 60000) return printf_text("%u second%s", t / 1000, plural(t / 1000));
    if (t < 3600000) {
        uint32_t m = t / 60000, s = (t % 60000) / 1000;
        // The first unit's plural ending carries the space before the next number, so it cannot
        // come from plural().
        return printf_text("%u minute%s%u second%s", m, m == 1 ? " " : "s ", s, plural(s));
    }
    uint32_t h = t / 3600000, m = (t % 3600000) / 60000;
    return printf_text("%u hour%s%u minute%s", h, h == 1 ? " " : "s ", m, plural(m));
}

// The text is cleared before the check, so a caller never keeps an older summary when the result
// is false.
bool format_summary(const PlaybackSummary& s, const SummaryDisplay& display, std::string* text) {
    text->clear();
    if (s.frames_played == 0) return false;
    // A playback shorter than a millisecond still divides by one.
    const uint32_t p = s.playback_time == 0 ? 1 : s.playback_time;
    const std::string rate = tenths(ratio_tenths(s.file_rate_numerator, s.file_rate_denominator));
    const std::string played_rate =
        s.rate_numerator != 0 && s.rate_denominator != 0
            ? tenths(ratio_tenths(s.rate_numerator, s.rate_denominator)) + " frames/sec"
            : std::string("As fast as possible");
    // Frames per millisecond times 1000, times ten for the tenths: 300 frames in 10,000 ms give
    // 300, printed as 30.0.
    const std::string obtained = tenths(uint64_t{s.frames_played} * 10000 / p);
    // A share of p in tenths of a percent: 250 ms out of 1000 gives 250, printed as 25.0. Nothing
    // caps it at 100.
    auto percent = [p](uint32_t time) { return tenths(uint64_t{time} * 1000 / p); };
    // Brings its own line break, so a movie that played to its end leaves no blank line in the
    // template.
    const std::string early_end =
        s.ended_early ? early_end_text(s.first_unread_frame, s.frame_count) + "\n" : std::string();
    // With a single frame there is no second interval to report.
    const std::string second_slowest = s.frames_played >= 2
                                           ? printf_text("Second slowest frame: %i (%s frames/sec)\n",
                                                         static_cast<int>(s.second_slowest_frame),
                                                         interval_rate(s.second_slowest_time).c_str())
                                           : std::string();
    *text = printf_text(
        "Video: %i x %i at %s frames/sec\nTotal frames: %i\n\nTotal frames played: %i\n%sFrame rate played: "
        "%s\n"
        "Frame rate obtained: %s frames/sec\nSkipped frames: %i\nSkipped blits: %i\nSound skips: %i\n\n"
        "Percentage spent decompressing video: %s\nPercentage spent decompressing audio: %s\n"
        "Percentage spent blitting: %s\nPercentage spent reading: %s\nPercentage spent reading while idle: "
        "%s\n"
        "Percentage spent reading in background: %s\nSpeed of playback device: %llu bytes/sec\n\n"
        "Total playback time: %s\nTotal open time: %s\nSlowest frame: %i (%s frames/sec)\n%s\n"
        "Average data rate: %i\nAverage frame size: %i\nPeak data rate: %i bytes/sec (frame: %i)\n\n"
        "Total memory used: %i\nTotal input memory: %i\nHighest input memory used: %i\n\n"
        "Blitting style: %s\nVideo mode: %i x %i at %i bits\n",
        static_cast<int>(s.width), static_cast<int>(s.height), rate.c_str(), static_cast<int>(s.frame_count),
        static_cast<int>(s.frames_played), early_end.c_str(), played_rate.c_str(), obtained.c_str(),
        static_cast<int>(s.frames_not_decoded), static_cast<int>(s.skipped_frames),
        static_cast<int>(s.sound_resyncs), percent(s.video_time).c_str(), percent(s.audio_time).c_str(),
        percent(s.blit_time).c_str(), percent(s.read_time).c_str(), percent(s.service_time_idle).c_str(),
        percent(s.service_time_busy).c_str(), static_cast<unsigned long long>(s.device_speed),
        format_duration(s.playback_time).c_str(), format_duration(s.open_time).c_str(),
        static_cast<int>(s.slowest_frame), interval_rate(s.slowest_frame_time).c_str(),
        second_slowest.c_str(), static_cast<int>(s.average_data_rate), static_cast<int>(s.average_frame_size),
        static_cast<int>(s.peak_data_rate), static_cast<int>(s.peak_frame), static_cast<int>(s.memory_total),
        static_cast<int>(s.ring_size), static_cast<int>(s.buffered_max),
        display.style_name ? display.style_name : "", static_cast<int>(display.screen_width),
        static_cast<int>(display.screen_height), static_cast<int>(display.screen_depth));
    return true;
}

}  // namespace kivo
