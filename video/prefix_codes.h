#pragma once
// The sixteen fixed prefix codes over the symbols 0 to 15: one lookup table per code for reading,
// and the code word of every symbol for writing, both built from the one list of code words.
#include <cstdint>

namespace kivo {

constexpr int PREFIX_CODE_COUNT = 16;
constexpr int PREFIX_TABLE_BYTES = 976;
// The longest code word of any code: the readers' lookups are sized by it.
constexpr int PREFIX_CODE_LONGEST = 7;

// Tables indexed by the next L bits of the stream (first bit read in bit 0); each entry is
// (code word length << 4) | symbol. The tables of codes 0 to 15 lie back to back.
struct PrefixCodeTables {
    uint8_t longest[PREFIX_CODE_COUNT];
    uint16_t start[PREFIX_CODE_COUNT];
    uint8_t entries[PREFIX_TABLE_BYTES];
};

extern const PrefixCodeTables prefix_code_tables;

struct PrefixCodeWord {
    uint8_t length;  // in bits, 1 to the code's longest
    uint8_t bits;    // first bit to be read in bit 0
};

struct PrefixCodeWords {
    PrefixCodeWord word[PREFIX_CODE_COUNT][16];  // [code][symbol]
};

extern const PrefixCodeWords prefix_code_words;

}  // namespace kivo
