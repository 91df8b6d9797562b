/*
 * Turns the textual code words into two constant tables while compiling, so nothing is built at
 * run time. The list is first parsed into lengths and bit patterns, and the lookup tables are then
 * expanded from that result, which keeps reading and writing in agreement. A failed check reaches
 * a throw, which constant evaluation can't perform, so a bad edit to the list fails the build.
 */
#include "video/prefix_codes.h"

namespace kivo {
namespace {

// Code words of symbols 0 to 15 per code, bits in reading order (leftmost read first).
constexpr const char* CODE_WORDS[PREFIX_CODE_COUNT] = {
    "0000 1000 0100 1100 0010 1010 0110 1110 0001 1001 0101 1101 0011 1011 0111 1111",
    "0 1000 11000 10100 11100 10010 11010 10110 11110 11001 10101 11101 10011 11011 10111 11111",
    "00 01 1000 1001 10100 10101 10110 10111 11000 11001 11010 11011 11100 11101 11110 11111",
    "00 010 011 1000 1001 1010 10110 10111 11000 11001 11010 11011 11100 11101 11110 11111",
    "000 001 010 011 1000 1001 1010 1011 11000 11001 11010 11011 11100 11101 11110 11111",
    "000 001 0100 0101 0110 0111 1000 1001 1010 1011 1100 1101 11100 11101 11110 11111",
    "00 0100 0101 0110 0111 1000 1001 1010 1011 1100 11010 11011 11100 11101 11110 11111",
    "0 100 101 11000 11001 11010 110110 110111 111000 111001 111010 111011 111100 111101 111110 111111",
    "0 10 11000 11001 110100 110101 110110 110111 111000 111001 111010 111011 111100 111101 111110 111111",
    "0 100 1010 1011 11000 11001 11010 11011 111000 111001 111010 111011 111100 111101 111110 111111",
    "00 01 100 1010 1011 11000 11001 11010 11011 11100 111010 111011 111100 111101 111110 111111",
    "0 1000 1001 1010 1011 11000 11001 11010 11011 11100 111010 111011 111100 111101 111110 111111",
    "00 01 10 11000 11001 11010 110110 110111 111000 111001 111010 111011 111100 111101 111110 111111",
    "0 100 101 110 111000 111001 111010 111011 1111000 1111001 1111010 1111011 1111100 1111101 1111110 "
    "1111111",
    "0 100 101 110 11100 111010 1110110 1110111 1111000 1111001 1111010 1111011 1111100 1111101 1111110 "
    "1111111",
    "00 01 100 101 110 111000 111001 111010 111011 111100 1111010 1111011 1111100 1111101 1111110 1111111",
};

// Must agree with the list above: a value too small is rejected while parsing, and one too large
// makes the tables outgrow PREFIX_TABLE_BYTES.
constexpr uint8_t LONGEST[PREFIX_CODE_COUNT] = {4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 7, 7, 7};

// The run lookups size their local arrays by PREFIX_CODE_LONGEST, and colour and pattern refills
// count on two code words fitting in 14 bits.
constexpr bool within_longest() {
    for (const uint8_t longest : LONGEST) {
        if (longest > PREFIX_CODE_LONGEST) return false;
    }
    return true;
}
static_assert(within_longest(), "a code is longer than the readers' lookups hold");

// Parses the list at compile time; a word that is empty or longer than its code's longest length
// stops compilation.
constexpr PrefixCodeWords parse_words() {
    PrefixCodeWords w{};
    for (int code = 0; code < PREFIX_CODE_COUNT; ++code) {
        // Where a list is split over two literals, the space ending the first keeps the
        // neighbouring words apart.
        const char* p = CODE_WORDS[code];
        for (int symbol = 0; symbol < 16; ++symbol) {
            while (*p == ' ') ++p;
            int value = 0;
            int length = 0;
            while (*p == '0' || *p == '1') {
                // The first character lands in bit 0, so "1000" becomes value 1 with length 4, not
                // 8.
                value |= (*p - '0') << length;
                ++length;
                ++p;
            }
            if (length == 0 || length > LONGEST[code]) throw "bad code word";
            w.word[code][symbol] = {static_cast<uint8_t>(length), static_cast<uint8_t>(value)};
        }
    }
    return w;
}

constexpr PrefixCodeWords WORDS = parse_words();

// Builds the tables at compile time. A table entry left empty or filled twice (an incomplete or
// ambiguous code) stops compilation.
constexpr PrefixCodeTables build_tables() {
    PrefixCodeTables t{};
    int offset = 0;
    for (int code = 0; code < PREFIX_CODE_COUNT; ++code) {
        const int longest = LONGEST[code];
        t.longest[code] = static_cast<uint8_t>(longest);
        t.start[code] = static_cast<uint16_t>(offset);
        const int size = 1 << longest;
        for (int symbol = 0; symbol < 16; ++symbol) {
            const int length = WORDS.word[code][symbol].length;
            const int value = WORDS.word[code][symbol].bits;
            // The bits above a short word belong to whatever follows it, so each combination of
            // them gets the same entry. In code 1, "1000" has one spare bit and fills indexes 1
            // and 17 with 0x41.
            for (int rest = 0; rest < (1 << (longest - length)); ++rest) {
                int index = value | (rest << length);
                // Zero can stand for an empty entry because lengths are at least 1, so even symbol
                // 0 stores a nonzero byte.
                if (t.entries[offset + index] != 0) throw "ambiguous code";
                t.entries[offset + index] = static_cast<uint8_t>((length << 4) | symbol);
            }
        }
        for (int index = 0; index < size; ++index) {
            if (t.entries[offset + index] == 0) throw "incomplete code";
        }
        offset += size;
    }
    // The sizes sum to 16 + 6 * 32 + 6 * 64 + 3 * 128 = 976.
    if (offset != PREFIX_TABLE_BYTES) throw "wrong table size";
    return t;
}

}  // namespace

constinit const PrefixCodeTables prefix_code_tables = build_tables();

constinit const PrefixCodeWords prefix_code_words = WORDS;

}  // namespace kivo
