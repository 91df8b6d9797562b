#pragma once
// The bit reader every plane of a video frame is read through: little-endian 32-bit words whose
// bits are taken from bit 0 upwards, the prefix-coded symbols and the code selections.
//
// The reader knows where the frame's video data ends. Bytes at or past that end read as 0, so a
// truncated or damaged stream can never make it touch memory outside the frame's data. Positions
// are byte offsets from the start of the frame's video data, so a stream that runs past the end
// keeps well-defined positions for the callers' limit tests.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/prefix_codes.h"

namespace kivo {

struct BitReader {
    uint32_t bits;       // unconsumed bits of the word loaded last, next bit in bit 0
    size_t next_word;    // offset of the next word not loaded yet
    uint32_t count;      // valid bits in `bits`, 0 to 31
    const uint8_t* data; // the frame's video data
    size_t data_size;
};

// A code number and the order in which its sixteen symbols map to values.
struct CodeSelection {
    uint8_t code;
    uint8_t order[16];
};

inline BitReader bit_reader_start(const uint8_t* data, size_t data_size, size_t start) {
    return BitReader{0, start, 0, data, data_size};
}

// The 32-bit little-endian word at `offset`; missing bytes past the end read as 0.
uint32_t read_word_clipped(const uint8_t* data, size_t data_size, size_t offset);

inline uint32_t read_word_at(const uint8_t* data, size_t data_size, size_t offset) {
    if (offset <= data_size && data_size - offset >= 4) {
        uint8_t b[4];
        std::memcpy(b, data + offset, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return read_word_clipped(data, data_size, offset);
}

inline uint32_t peek_next_word(const BitReader& r) { return read_word_at(r.data, r.data_size, r.next_word); }

// The next n bits (1 <= n <= 15), first bit read in bit 0. A word is loaded only when the read
// needs at least one of its bits.
inline uint32_t read_bits(BitReader& r, uint32_t n) {
    const uint32_t mask = (1u << n) - 1;
    if (r.count >= n) {
        uint32_t value = r.bits & mask;
        r.bits >>= n;
        r.count -= n;
        return value;
    }
    uint32_t word = peek_next_word(r);
    r.next_word += 4;
    uint32_t value = (r.bits | (word << r.count)) & mask;
    r.bits = word >> (n - r.count);
    r.count = r.count + 32 - n;
    return value;
}

inline uint32_t read_bit(BitReader& r) { return read_bits(r, 1); }

// One code symbol through the selection's code, mapped through its symbol order. Exactly the
// code word's bits are consumed; the look-ahead loads no word whose bits are not consumed.
inline uint32_t read_symbol(BitReader& r, const CodeSelection& selection) {
    const uint32_t code = selection.code & 15;
    const uint32_t longest = prefix_code_tables.longest[code];
    const uint32_t mask = (1u << longest) - 1;
    const uint8_t* table = prefix_code_tables.entries + prefix_code_tables.start[code];
    if (r.count >= longest) {
        uint32_t entry = table[r.bits & mask];
        uint32_t length = entry >> 4;
        r.bits >>= length;
        r.count -= length;
        return selection.order[entry & 15];
    }
    uint32_t word = peek_next_word(r);
    uint32_t entry = table[(r.bits | (word << r.count)) & mask];
    uint32_t length = entry >> 4;
    if (length <= r.count) {
        r.bits >>= length;
        r.count -= length;
    } else {
        r.next_word += 4;
        r.bits = word >> (length - r.count);
        r.count = r.count + 32 - length;
    }
    return selection.order[entry & 15];
}

// A code selection turned into one lookup for the hot loops: indexed by the next `longest` bits,
// each entry is (code word length << 4) | the value the symbol order gives for it.
struct SymbolTable {
    uint32_t longest;
    uint8_t entries[128];
};

void build_symbol_table(const CodeSelection& selection, SymbolTable* table);

// The same symbol read_symbol decodes with the selection the table was built from.
inline uint32_t read_table_symbol(BitReader& r, const SymbolTable& t) {
    const uint32_t mask = (1u << t.longest) - 1;
    if (r.count >= t.longest) {
        uint32_t entry = t.entries[r.bits & mask];
        uint32_t length = entry >> 4;
        r.bits >>= length;
        r.count -= length;
        return entry & 15;
    }
    uint32_t word = peek_next_word(r);
    uint32_t entry = t.entries[(r.bits | (word << r.count)) & mask];
    uint32_t length = entry >> 4;
    if (length <= r.count) {
        r.bits >>= length;
        r.count -= length;
    } else {
        r.next_word += 4;
        r.bits = word >> (length - r.count);
        r.count = r.count + 32 - length;
    }
    return entry & 15;
}

// Where the next word would be loaded from; callers compare it with the data limit.
inline size_t bit_position(const BitReader& r) { return r.next_word; }

CodeSelection read_code_selection(BitReader& r);

}  // namespace kivo
