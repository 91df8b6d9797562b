#include "tools/option_values.h"

#include <cctype>
#include <numeric>

namespace kivo::tools {
namespace {

// Digits, at most one '.', nothing else: the value as digits/10^decimals, exactly.
bool parse_decimal(const std::string& text, uint64_t& digits, uint64_t& scale) {
    digits = 0;
    scale = 1;
    bool seen_point = false, seen_digit = false;
    for (char c : text) {
        if (c == '.' && !seen_point) {
            seen_point = true;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
        seen_digit = true;
        // Keeps 19 significant digits at most: enough for any rate that fits 32 bits.
        if (digits > (UINT64_MAX - 9) / 10 || (seen_point && scale > UINT64_MAX / 10)) {
            return false;
        }
        digits = digits * 10 + static_cast<uint64_t>(c - '0');
        if (seen_point) {
            scale *= 10;
        }
    }
    return seen_digit;
}

bool parse_whole(const std::string& text, uint64_t& value) {
    uint64_t scale = 1;
    return text.find('.') == std::string::npos && parse_decimal(text, value, scale);
}

}  // namespace

bool parse_frame_rate(const std::string& text, uint32_t& numerator, uint32_t& denominator) {
    uint64_t num = 0, den = 1;
    const size_t split = text.find_first_of("/:");
    if (split != std::string::npos) {
        if (!parse_whole(text.substr(0, split), num) || !parse_whole(text.substr(split + 1), den)) {
            return false;
        }
    } else {
        if (!parse_decimal(text, num, den)) {
            return false;
        }
        // The NTSC rates are written rounded; the rate meant is N*1000/1001.
        struct Rounded {
            uint64_t num, den, base;
        };
        for (const Rounded& r : {Rounded{23976, 1000, 24}, Rounded{2997, 100, 30}, Rounded{5994, 100, 60}}) {
            if (num < (uint64_t{1} << 40) && den < (uint64_t{1} << 20) && num * r.den == den * r.num) {
                num = r.base * 1000;
                den = 1001;
                break;
            }
        }
    }
    if (num == 0 || den == 0) {
        return false;
    }
    const uint64_t common = std::gcd(num, den);
    num /= common;
    den /= common;
    if (num > UINT32_MAX || den > UINT32_MAX) {
        return false;
    }
    numerator = static_cast<uint32_t>(num);
    denominator = static_cast<uint32_t>(den);
    return true;
}

bool parse_bit_rate(const std::string& text, uint64_t& bits_per_second) {
    if (text.empty()) {
        return false;
    }
    uint64_t multiplier = 1;
    std::string number = text;
    const char last = text.back();
    if (last == 'k' || last == 'K') {
        multiplier = 1000;
        number.pop_back();
    } else if (last == 'M') {
        multiplier = 1000000;
        number.pop_back();
    }
    uint64_t digits = 0, scale = 1;
    if (!parse_decimal(number, digits, scale) || digits > UINT64_MAX / multiplier) {
        return false;
    }
    const uint64_t value = digits * multiplier / scale;
    if (value == 0) {
        return false;
    }
    bits_per_second = value;
    return true;
}

}  // namespace kivo::tools
