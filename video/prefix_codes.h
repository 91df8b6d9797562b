#pragma once
// The sixteen fixed prefix codes over the symbols 0 to 15, as one lookup table per code.
#include <cstdint>

namespace kivo {

constexpr int PREFIX_CODE_COUNT = 16;
constexpr int PREFIX_TABLE_BYTES = 976;

// Tables indexed by the next L bits of the stream (first bit read in bit 0); each entry is
// (code word length << 4) | symbol. The tables of codes 0 to 15 lie back to back.
struct PrefixCodeTables {
    uint8_t longest[PREFIX_CODE_COUNT];
    uint16_t start[PREFIX_CODE_COUNT];
    uint8_t entries[PREFIX_TABLE_BYTES];
};

extern const PrefixCodeTables prefix_code_tables;

}  // namespace kivo
