/*
 * Turns option texts into exact integers, with no floating point, and does the time arithmetic
 * built on them. Rates go through parse_decimal, which yields digits over a power of ten; times go
 * through parse_count, field by field. The public parsers set their results only on success, while
 * the internal helpers may leave partial values behind when they return false. The time functions
 * rely on nanoseconds staying below one second, which parse_time ensures.
 */
#include "tools/option_values.h"

#include <cctype>
#include <numeric>
#include <vector>

namespace kivo::tools {
namespace {

// Digits, at most one '.', nothing else: the value as digits/10^decimals, exactly.
bool parse_decimal(const std::string& text, uint64_t& digits, uint64_t& scale) {
    // "29.97" ends as digits 2997 and scale 100, and "5." as 5 and 1. A lone "." has no digit and
    // fails, as does a second point.
    digits = 0;
    scale = 1;
    bool seen_point = false, seen_digit = false;
    for (char c : text) {
        if (c == '.' && !seen_point) {
            seen_point = true;
            continue;
        }
        // isdigit is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes.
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
    // Refusing the point first means scale stays 1 and can be ignored.
    return text.find('.') == std::string::npos && parse_decimal(text, value, scale);
}

}  // namespace

bool parse_frame_rate(const std::string& text, uint32_t& numerator, uint32_t& denominator) {
    uint64_t num = 0, den = 1;
    // Only the first separator splits the text; a second one lands in the denominator and fails
    // there as a non-digit.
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
            // The limits keep both products within 64 bits. Cross-multiplying matches the value,
            // not the spelling: "29.970" is 29970/1000, and 29970 * 100 equals 1000 * 2997, so it
            // also becomes 30000/1001. "23.98" matches nothing and stays 1199/50.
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
    // Reducing comes before the 32-bit check, so a rate with many trailing zeros is judged by its
    // lowest terms. "12.5" goes from 125/10 to 25/2.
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
        // Only the capital M is a suffix; a small m stays in the number and makes it fail.
        multiplier = 1000000;
        number.pop_back();
    }
    uint64_t digits = 0, scale = 1;
    if (!parse_decimal(number, digits, scale) || digits > UINT64_MAX / multiplier) {
        return false;
    }
    // Multiplying first keeps the decimals: "1.5M" is 15 * 1000000 / 10 = 1500000. The division
    // rounds down, so "0.5" becomes 0 and is refused.
    const uint64_t value = digits * multiplier / scale;
    if (value == 0) {
        return false;
    }
    bits_per_second = value;
    return true;
}

namespace {

constexpr uint32_t NANOSECONDS = 1000000000;

// Digits only, at least one, without overflow.
bool parse_count(const std::string& text, uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests the next step before taking it, and still lets UINT64_MAX itself through.
        if (value > (UINT64_MAX - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    return true;
}

// "SS" or "SS.fff" with 1 to 9 decimals, or ".fff" or "SS.".
bool parse_seconds(const std::string& text, TimeValue& time) {
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string decimals = point == std::string::npos ? std::string() : text.substr(point + 1);
    if ((whole.empty() && decimals.empty()) || decimals.size() > 9) {
        return false;
    }
    uint64_t seconds = 0, fraction = 0;
    if (!whole.empty() && !parse_count(whole, seconds)) {
        return false;
    }
    if (!decimals.empty() && !parse_count(decimals, fraction)) {
        return false;
    }
    // Pads the decimals to nine places: ".04" reads as 4 with two decimals, and seven more tens
    // make it 40000000 nanoseconds.
    for (size_t i = decimals.size(); i < 9; ++i) {
        fraction *= 10;
    }
    time.seconds = seconds;
    time.nanoseconds = static_cast<uint32_t>(fraction);
    return true;
}

bool add_checked(uint64_t& total, uint64_t more) {
    // Compares against the room left, so the sum cannot wrap; on failure total is unchanged.
    if (more > UINT64_MAX - total) {
        return false;
    }
    total += more;
    return true;
}

}  // namespace

bool parse_time(const std::string& text, TimeValue& time) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t colon = text.find(':', from);
        // Empty fields are kept, so that "1::2" fails in parse_count instead of passing as "1:2".
        fields.push_back(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos) {
            break;
        }
        from = colon + 1;
    }
    if (fields.size() > 3) {
        return false;
    }
    TimeValue value;
    if (!parse_seconds(fields.back(), value)) {
        return false;
    }
    // Without a colon the seconds have no upper limit of 60: "90" is a minute and a half.
    if (fields.size() == 1) {
        time = value;
        return true;
    }
    if (value.seconds >= 60) {
        return false;
    }
    uint64_t minutes = 0, hours = 0;
    if (!parse_count(fields[fields.size() - 2], minutes)) {
        return false;
    }
    // Minutes are limited only when hours are given, so "90:00" is valid and means 5400 seconds.
    if (fields.size() == 3 && (!parse_count(fields[0], hours) || minutes >= 60)) {
        return false;
    }
    if (hours > UINT64_MAX / 3600 || minutes > UINT64_MAX / 60) {
        return false;
    }
    uint64_t seconds = hours * 3600;
    if (!add_checked(seconds, minutes * 60) || !add_checked(seconds, value.seconds)) {
        return false;
    }
    time.seconds = seconds;
    time.nanoseconds = value.nanoseconds;
    return true;
}

TimeValue time_sum(const TimeValue& a, const TimeValue& b) {
    TimeValue sum;
    uint32_t nanoseconds = a.nanoseconds + b.nanoseconds;  // below 2^31: no wrap
    uint64_t carry = 0;
    // Both parts are below one second, so a single carry is enough: 1.7 + 2.6 gives 1.3 seconds of
    // fractions, hence 4 seconds and 300000000 nanoseconds.
    if (nanoseconds >= NANOSECONDS) {
        nanoseconds -= NANOSECONDS;
        carry = 1;
    }
    sum.seconds = a.seconds;
    if (!add_checked(sum.seconds, b.seconds) || !add_checked(sum.seconds, carry)) {
        sum.seconds = UINT64_MAX;
        sum.nanoseconds = NANOSECONDS - 1;
        return sum;
    }
    sum.nanoseconds = nanoseconds;
    return sum;
}

uint64_t frames_starting_before(const TimeValue& time, uint32_t numerator, uint32_t denominator) {
    if (numerator == 0 || denominator == 0) {
        return UINT64_MAX;
    }
    // seconds * numerator / denominator, split so that no product passes 64 bits:
    // seconds = q * denominator + r, so the whole part is q * numerator + (r * numerator) / denominator.
    const uint64_t q = time.seconds / denominator;
    const uint64_t r = time.seconds % denominator;
    if (q != 0 && numerator > UINT64_MAX / q) {
        return UINT64_MAX;
    }
    uint64_t frames = q * numerator;
    const uint64_t rn = r * numerator;  // both below 2^32
    if (!add_checked(frames, rn / denominator)) {
        return UINT64_MAX;
    }
    // What is left, over denominator * 10^9: (rn % denominator) * 10^9 + nanoseconds * numerator,
    // each term below 2^62.
    const uint64_t left = (rn % denominator) * NANOSECONDS + uint64_t{time.nanoseconds} * numerator;
    const uint64_t below = uint64_t{denominator} * NANOSECONDS;
    // The remainder rounds up. At 30000/1001, one second gives 29 whole frames with 971/1001 left,
    // so 30. At 1.001 seconds the rest is exactly 1 with no remainder, again 30, because frame 30
    // starts just then and is not before it.
    if (!add_checked(frames, left / below) || !add_checked(frames, left % below != 0 ? 1 : 0)) {
        return UINT64_MAX;
    }
    return frames;
}

}  // namespace kivo::tools
