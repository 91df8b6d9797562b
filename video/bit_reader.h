#pragma once
// The bit reader every plane of a video frame is read through: little-endian 32-bit words whose
// bits are taken from bit 0 upwards, the prefix-coded symbols and the code selections.
//
// The reader knows where the frame's video data ends. Bytes at or past that end read as 0, so a
// truncated or damaged stream can never make it touch memory outside the frame's data. Positions
// are byte offsets from the start of the frame's video data, so a stream that runs past the end
// keeps well-defined positions for the callers' limit tests.
//
// Bits are held in a 64-bit cache that one refill tops up to at least 56 bits with a single
// unaligned load, so a group of symbols needs one refill, not one per word. The cache may hold
// bytes ahead of the stream's word position; bit_position still reports the word boundary after
// the last bit taken, exactly as a reader of single 32-bit words would.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "video/prefix_codes.h"

namespace kivo {

struct BitReader {
    uint64_t cache;       // unconsumed bits, next bit in bit 0; above `cached` only stream bits or 0
    uint32_t cached;      // valid bits in `cache`, 0 to 63
    size_t fetched;       // offset of the first byte not in the cache yet
    size_t start;         // offset the stream began at: words are counted from here
    const uint8_t* data;  // the frame's video data
    size_t data_size;
};

// A code number and the order in which its sixteen symbols map to values.
struct CodeSelection {
    uint8_t code;
    uint8_t order[16];
};

inline BitReader bit_reader_start(const uint8_t* data, size_t data_size, size_t start) {
    return BitReader{0, 0, start, start, data, data_size};
}

// The 32-bit little-endian word at `offset`; missing bytes past the end read as 0.
uint32_t read_word_clipped(const uint8_t* data, size_t data_size, size_t offset);
// The same for 64 bits.
uint64_t read_long_clipped(const uint8_t* data, size_t data_size, size_t offset);

inline uint32_t read_word_at(const uint8_t* data, size_t data_size, size_t offset) {
    if (offset <= data_size && data_size - offset >= 4) {
        uint8_t b[4];
        std::memcpy(b, data + offset, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return read_word_clipped(data, data_size, offset);
}

inline uint64_t read_long_at(const uint8_t* data, size_t data_size, size_t offset) {
    if (offset <= data_size && data_size - offset >= 8) {
        uint64_t v;
        std::memcpy(&v, data + offset, 8);
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        return v;
    }
    return read_long_clipped(data, data_size, offset);
}

// Tops the cache up to 56 to 63 valid bits. The load may repeat bytes already in the cache; they
// are ORed in at the position they already hold, so nothing changes there.
inline void refill(BitReader& r) {
    r.cache |= read_long_at(r.data, r.data_size, r.fetched) << r.cached;
    r.fetched += (63 - r.cached) >> 3;
    r.cached |= 56;
}

// Bits taken since the stream's start.
inline uint64_t bits_consumed(const BitReader& r) { return uint64_t(r.fetched - r.start) * 8 - r.cached; }

// The next n bits (1 <= n <= 56), first bit read in bit 0.
inline uint64_t read_long_bits(BitReader& r, uint32_t n) {
    if (r.cached < n) refill(r);
    const uint64_t value = r.cache & ((uint64_t(1) << n) - 1);
    r.cache >>= n;
    r.cached -= n;
    return value;
}

// The next n bits (1 <= n <= 15), first bit read in bit 0.
inline uint32_t read_bits(BitReader& r, uint32_t n) {
    if (r.cached < n) refill(r);
    const uint32_t value = uint32_t(r.cache) & ((1u << n) - 1);
    r.cache >>= n;
    r.cached -= n;
    return value;
}

inline uint32_t read_bit(BitReader& r) { return read_bits(r, 1); }

// One code symbol through the selection's code, mapped through its symbol order. Exactly the
// code word's bits are consumed.
inline uint32_t read_symbol(BitReader& r, const CodeSelection& selection) {
    const uint32_t code = selection.code & 15;
    const uint32_t longest = prefix_code_tables.longest[code];
    const uint8_t* table = prefix_code_tables.entries + prefix_code_tables.start[code];
    if (r.cached < longest) refill(r);
    const uint32_t entry = table[uint32_t(r.cache) & ((1u << longest) - 1)];
    const uint32_t length = entry >> 4;
    r.cache >>= length;
    r.cached -= length;
    return selection.order[entry & 15];
}

// A code selection turned into one lookup for the hot loops: indexed by the next `longest` bits,
// each entry is (code word length << 4) | the value the symbol order gives for it.
struct SymbolTable {
    uint32_t longest;
    uint8_t entries[1 << PREFIX_CODE_LONGEST];
};

void build_symbol_table(const CodeSelection& selection, SymbolTable* table);

// The same symbol read_symbol decodes with the selection the table was built from. Callers that
// refilled for a group of symbols may skip the test: it is the one branch left.
inline uint32_t read_table_symbol(BitReader& r, const SymbolTable& t) {
    if (r.cached < t.longest) refill(r);
    const uint32_t entry = t.entries[uint32_t(r.cache) & ((1u << t.longest) - 1)];
    const uint32_t length = entry >> 4;
    r.cache >>= length;
    r.cached -= length;
    return entry & 15;
}

// read_table_symbol for callers that made sure of at least `t.longest` bits in the cache, e.g.
// with one refill for a group of symbols.
inline uint32_t take_table_symbol(BitReader& r, const SymbolTable& t) {
    const uint32_t entry = t.entries[uint32_t(r.cache) & ((1u << t.longest) - 1)];
    const uint32_t length = entry >> 4;
    r.cache >>= length;
    r.cached -= length;
    return entry & 15;
}

// The offset just after the last 32-bit word a bit was taken from; callers compare it with the
// data limit.
inline size_t bit_position(const BitReader& r) { return r.start + size_t((bits_consumed(r) + 31) >> 5) * 4; }

// For a limit test repeated in a hot loop: bit_position(r) >= limit exactly when
// stream_mark(r) >= position_mark(r, limit).
inline uint64_t stream_mark(const BitReader& r) { return uint64_t(r.fetched) * 8 - r.cached; }
inline uint64_t position_mark(const BitReader& r, size_t limit) {
    if (limit <= r.start) return 0;
    const uint64_t words =
        (uint64_t(limit - r.start) + 3) / 4;  // the first word that starts at or past limit
    return uint64_t(r.start) * 8 + (words - 1) * 32 + 1;
}

// The stream mark of the first bit of the first word at or past `limit`: while
// stream_mark(r) + n <= word_mark(r, limit), reading n bits takes no bit of such a word.
inline uint64_t word_mark(const BitReader& r, size_t limit) {
    if (limit <= r.start) return uint64_t(r.start) * 8;
    return uint64_t(r.start) * 8 + (uint64_t(limit - r.start) + 3) / 4 * 32;
}

// True when reading n more bits would take bits of a word that starts at or past `limit` (a word
// reader would have to load it).
inline bool needs_word_from(const BitReader& r, uint32_t n, size_t limit) {
    const uint64_t consumed = bits_consumed(r);
    const uint64_t word_end = (consumed + 31) & ~uint64_t(31);
    return word_end - consumed < n && r.start + size_t(word_end >> 3) >= limit;
}

// The bits not taken yet of the last word a bit was taken from (0 to 31).
inline uint32_t word_bits_left(const BitReader& r) { return uint32_t(-bits_consumed(r) & 31); }

CodeSelection read_code_selection(BitReader& r);

}  // namespace kivo
