#pragma once
// The values the tool's options take in the forms users know from other tools: frame rates as
// decimals or fractions, bit rates with k and M suffixes, times as seconds or clock readings.
#include <cstdint>
#include <string>

namespace kivo::tools {

// "25", "29.97" (23.976, 29.97 and 59.94 stand for 24000/1001, 30000/1001 and 60000/1001), "12.5"
// (any other decimal: its exact fraction, 25/2), "30000/1001" or "30000:1001". False for 0, negative,
// garbage, or a fraction that does not fit 32 bits.
bool parse_frame_rate(const std::string& text, uint32_t& numerator, uint32_t& denominator);

// Bits per second: "1500000", "1500k", "1.5M" (k = 1000, M = 1000000). False for 0 or garbage.
bool parse_bit_rate(const std::string& text, uint64_t& bits_per_second);

// A point in a movie's time, exactly as written (to the nanosecond).
struct TimeValue {
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;  // below 1000000000
};

// "1.5" (seconds), "MM:SS" or "HH:MM:SS", each with up to 9 decimals on the seconds ("01:02.5",
// "1:00:00.040"). In a clock reading the seconds are below 60, and so are the minutes after hours.
// False for garbage, a sign, an empty field, more than 9 decimals, or a value too large for 64 bits.
bool parse_time(const std::string& text, TimeValue& time);

// a + b, saturating at the largest TimeValue.
TimeValue time_sum(const TimeValue& a, const TimeValue& b);

// How many frames start before `time` when frame k (0-based) starts at k * denominator / numerator
// seconds: ceil(time * numerator / denominator), in exact integer arithmetic. So it is also the
// 0-based index of the first frame that starts at or after `time`. Saturates at UINT64_MAX (also
// for a rate with a zero term, which has no frame times).
uint64_t frames_starting_before(const TimeValue& time, uint32_t numerator, uint32_t denominator);

}  // namespace kivo::tools
