#pragma once
// The sixteen fixed prefix codes of the video bit stream and the code selections that pick one of
// them for a value stream and reorder its symbols, seen from the writing side. The code words are the
// decoder's own.
#include <array>
#include <cstdint>

#include "encoder/bit_writer.h"
#include "video/prefix_codes.h"

namespace kivo::encoder {

using kivo::PREFIX_CODE_COUNT;
using kivo::PrefixCodeWord;

// Code word of symbol s (0 to 15) in code k (0 to 15).
inline PrefixCodeWord prefix_code_word(int code, int symbol) {
    return kivo::prefix_code_words.word[code & 15][symbol & 15];
}

// A code number with its symbol order: a value v is written as the code word of the position p
// where order[p] == v.
struct CodeSelection {
    int code = 0;
    std::array<uint8_t, 16> order{};
    std::array<uint8_t, 16> position_of{};  // inverse of order
    std::array<uint8_t, 16> value_bits{};   // bits a value costs with this selection
    int explicit_count = 0;                 // 0 for code 0, else 1 to 8 entries written explicitly
    int header_bits = 4;
};

// The cheapest selection (code and explicit order) for values with the given counts.
CodeSelection choose_code_selection(const std::array<uint32_t, 16>& counts);
// The selection of code 0 (plain 4-bit values).
CodeSelection plain_code_selection();

void write_code_selection(BitWriter& out, const CodeSelection& selection);
void write_value(BitWriter& out, const CodeSelection& selection, int value);

}  // namespace kivo::encoder
