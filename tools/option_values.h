#pragma once
// The values the tool's options take in the forms users know from other tools: frame rates as
// decimals or fractions, bit rates with k and M suffixes.
#include <cstdint>
#include <string>

namespace kivo::tools {

// "25", "29.97" (23.976, 29.97 and 59.94 stand for 24000/1001, 30000/1001 and 60000/1001), "12.5"
// (any other decimal: its exact fraction, 25/2), "30000/1001" or "30000:1001". False for 0, negative, garbage, or a
// fraction that does not fit 32 bits.
bool parse_frame_rate(const std::string& text, uint32_t& numerator, uint32_t& denominator);

// Bits per second: "1500000", "1500k", "1.5M" (k = 1000, M = 1000000). False for 0 or garbage.
bool parse_bit_rate(const std::string& text, uint64_t& bits_per_second);

}  // namespace kivo::tools
