/*
 * Prices and writes 4-bit values with one of sixteen fixed prefix codes. The code words are kept
 * as text and turned once into lengths and bit patterns, which both the search and the writer look
 * up. choose_code_selection() takes the value counts and returns a code with a symbol order that
 * puts frequent values on the earlier words. write_code_selection() puts that choice into the
 * stream, and write_value() then codes single values through the inverse order, which
 * finish_selection() has to have filled in.
 */
#include "encoder/prefix_codes.h"

#include <algorithm>

namespace kivo::encoder {
namespace {

// Code words in reading order, leftmost bit read first.
constexpr const char* CODE_WORDS[PREFIX_CODE_COUNT][16] = {
    {"0000", "1000", "0100", "1100", "0010", "1010", "0110", "1110", "0001", "1001", "0101", "1101", "0011",
     "1011", "0111", "1111"},
    {"0", "1000", "11000", "10100", "11100", "10010", "11010", "10110", "11110", "11001", "10101", "11101",
     "10011", "11011", "10111", "11111"},
    {"00", "01", "1000", "1001", "10100", "10101", "10110", "10111", "11000", "11001", "11010", "11011",
     "11100", "11101", "11110", "11111"},
    {"00", "010", "011", "1000", "1001", "1010", "10110", "10111", "11000", "11001", "11010", "11011",
     "11100", "11101", "11110", "11111"},
    {"000", "001", "010", "011", "1000", "1001", "1010", "1011", "11000", "11001", "11010", "11011", "11100",
     "11101", "11110", "11111"},
    {"000", "001", "0100", "0101", "0110", "0111", "1000", "1001", "1010", "1011", "1100", "1101", "11100",
     "11101", "11110", "11111"},
    {"00", "0100", "0101", "0110", "0111", "1000", "1001", "1010", "1011", "1100", "11010", "11011", "11100",
     "11101", "11110", "11111"},
    {"0", "100", "101", "11000", "11001", "11010", "110110", "110111", "111000", "111001", "111010", "111011",
     "111100", "111101", "111110", "111111"},
    {"0", "10", "11000", "11001", "110100", "110101", "110110", "110111", "111000", "111001", "111010",
     "111011", "111100", "111101", "111110", "111111"},
    {"0", "100", "1010", "1011", "11000", "11001", "11010", "11011", "111000", "111001", "111010", "111011",
     "111100", "111101", "111110", "111111"},
    {"00", "01", "100", "1010", "1011", "11000", "11001", "11010", "11011", "11100", "111010", "111011",
     "111100", "111101", "111110", "111111"},
    {"0", "1000", "1001", "1010", "1011", "11000", "11001", "11010", "11011", "11100", "111010", "111011",
     "111100", "111101", "111110", "111111"},
    {"00", "01", "10", "11000", "11001", "11010", "110110", "110111", "111000", "111001", "111010", "111011",
     "111100", "111101", "111110", "111111"},
    {"0", "100", "101", "110", "111000", "111001", "111010", "111011", "1111000", "1111001", "1111010",
     "1111011", "1111100", "1111101", "1111110", "1111111"},
    {"0", "100", "101", "110", "11100", "111010", "1110110", "1110111", "1111000", "1111001", "1111010",
     "1111011", "1111100", "1111101", "1111110", "1111111"},
    {"00", "01", "100", "101", "110", "111000", "111001", "111010", "111011", "111100", "1111010", "1111011",
     "1111100", "1111101", "1111110", "1111111"},
};

struct CodeTables {
    PrefixCodeWord words[PREFIX_CODE_COUNT][16];
    int longest[PREFIX_CODE_COUNT];
};

// Built on the first call and constant afterwards; C++ makes the initialisation of a local static
// safe when several threads arrive at once.
const CodeTables& code_tables() {
    static const CodeTables tables = [] {
        CodeTables t{};
        for (int k = 0; k < PREFIX_CODE_COUNT; ++k) {
            t.longest[k] = 0;
            for (int s = 0; s < 16; ++s) {
                const char* text = CODE_WORDS[k][s];
                int length = 0;
                unsigned bits = 0;
                for (; text[length] != 0; ++length) {
                    // Character n goes to bit n, so the leftmost one ends up lowest: "10100"
                    // becomes length 5, bits 5. The longest word has 7 characters, so the pattern
                    // fits in a uint8_t.
                    bits |= static_cast<unsigned>(text[length] == '1') << length;
                }
                t.words[k][s] = {static_cast<uint8_t>(length), static_cast<uint8_t>(bits)};
                t.longest[k] = std::max(t.longest[k], length);
            }
        }
        return t;
    }();
    return tables;
}

// Derives the inverse order and the cost per value from code and order, so it must run after
// either changes. The order has to hold every value from 0 to 15 once, or some value would keep a
// stale position. The second loop reads what the first one fills.
void finish_selection(CodeSelection& selection) {
    for (int p = 0; p < 16; ++p) {
        selection.position_of[selection.order[p]] = static_cast<uint8_t>(p);
    }
    for (int v = 0; v < 16; ++v) {
        selection.value_bits[v] = prefix_code_word(selection.code, selection.position_of[v]).length;
    }
}

// The order written with the first `count` values of `ranked` explicitly, the rest ascending.
std::array<uint8_t, 16> explicit_order(const std::array<uint8_t, 16>& ranked, int count) {
    std::array<uint8_t, 16> order{};
    bool used[16] = {};
    for (int p = 0; p < count; ++p) {
        order[p] = ranked[p];
        used[ranked[p]] = true;
    }
    // The rest goes in ascending order, not by rank, because only the explicit entries are written
    // to the stream. With ranked starting 7, 2 and count 2 the order is 7, 2, 0, 1, 3, 4, 5, 6, 8
    // and so on.
    int p = count;
    for (int v = 0; v < 16; ++v) {
        if (!used[v]) {
            order[p++] = static_cast<uint8_t>(v);
        }
    }
    return order;
}

}  // namespace

PrefixCodeWord prefix_code_word(int code, int symbol) { return code_tables().words[code & 15][symbol & 15]; }

int prefix_code_longest(int code) { return code_tables().longest[code & 15]; }

// Identity order with code 0, whose words are all 4 bits long; the header stays at the default 4
// bits.
CodeSelection plain_code_selection() {
    CodeSelection selection;
    for (int p = 0; p < 16; ++p) {
        selection.order[p] = static_cast<uint8_t>(p);
    }
    finish_selection(selection);
    return selection;
}

// Tries each explicit count from 1 to 8 with each code from 1 to 15 and keeps the smallest total
// of header and values. If only value 5 occurs, 100 times, plain coding costs 404 bits, while code
// 1 with one explicit entry costs 12 + 100 = 112. With all counts zero the plain selection wins at
// 4 bits.
CodeSelection choose_code_selection(const std::array<uint32_t, 16>& counts) {
    CodeSelection best = plain_code_selection();
    uint64_t total = 0;
    for (uint32_t c : counts) {
        total += c;
    }
    // The price to beat: the 4-bit code number plus 4 bits per value. The sums are 64-bit because
    // sixteen 32-bit counts times a word length can exceed 32 bits.
    uint64_t best_bits = 4 + 4 * total;

    std::array<uint8_t, 16> ranked{};
    for (int v = 0; v < 16; ++v) {
        ranked[v] = static_cast<uint8_t>(v);
    }
    // Most frequent first; the stable sort leaves equal counts in ascending value order, which
    // keeps the result deterministic.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });

    for (int explicit_count = 1; explicit_count <= 8; ++explicit_count) {
        const std::array<uint8_t, 16> order = explicit_order(ranked, explicit_count);
        // Code 0 is left out since its words are equally long, so no order could improve on the
        // plain price above.
        for (int k = 1; k < PREFIX_CODE_COUNT; ++k) {
            // Code number, order flag, entry count and 4 bits per explicit entry: three entries
            // make 20 bits.
            uint64_t bits = 4 + 1 + 3 + 4 * static_cast<uint64_t>(explicit_count);
            for (int p = 0; p < 16; ++p) {
                bits += static_cast<uint64_t>(counts[order[p]]) * prefix_code_word(k, p).length;
            }
            // Strictly less, so a tie keeps the earlier candidate: plain first, then fewer
            // explicit entries, then the lower code number.
            if (bits < best_bits) {
                best_bits = bits;
                best.code = k;
                best.order = order;
                best.explicit_count = explicit_count;
                best.header_bits = 8 + 4 * explicit_count;
            }
        }
    }
    // The inverse order and value costs still belong to the plain selection until this recomputes
    // them.
    finish_selection(best);
    return best;
}

// The number of bits written has to equal header_bits, which the search counted: 4 for code 0,
// otherwise 8 plus 4 per explicit entry.
void write_code_selection(BitWriter& out, const CodeSelection& selection) {
    out.put_bits(static_cast<uint32_t>(selection.code), 4);
    if (selection.code == 0) {
        return;
    }
    out.put_bit(1);  // explicit order
    // Stored less one, so that 1 to 8 entries fit in 3 bits.
    out.put_bits(static_cast<uint32_t>(selection.explicit_count - 1), 3);
    for (int p = 0; p < selection.explicit_count; ++p) {
        out.put_bits(selection.order[p], 4);
    }
}

// Only the low 4 bits of value count. If the order starts with 5 and the code is 1, value 5 sits
// at position 0 and is written as the single bit 0.
void write_value(BitWriter& out, const CodeSelection& selection, int value) {
    const PrefixCodeWord word = prefix_code_word(selection.code, selection.position_of[value & 15]);
    out.put_bits(word.bits, word.length);
}

}  // namespace kivo::encoder
