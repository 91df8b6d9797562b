#pragma once
// Writes bit streams in exactly the order the video decoder reads them: values of n bits with
// their least significant bit first, packed into little-endian 32-bit words from bit 0 up.
// Keeps its own copy of the sixteen prefix codes so that a slip in the decoder's tables shows.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivo {

// A code number and the symbol order the writer assumes the stream declared for it.
struct WriterSelection {
    int code = 0;
    uint8_t order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
};

class BitWriter {
  public:
    // The low n bits of value, bit 0 first; bits from 32 on are zeros (n may exceed 32).
    void put(uint32_t value, int n);
    void put_bit(uint32_t bit) { put(bit & 1, 1); }
    // The code word of `symbol` (0 to 15) in code `code`.
    void put_symbol(int code, int symbol);
    // The code word whose position in the selection's order holds `value`.
    void put_value(const WriterSelection& selection, int value);
    // A code selection declaring `code` with the identity symbol order (an explicit order that
    // lists symbol 0 only, or the bare number for code 0).
    void put_identity_selection(int code);
    // Pads with zero bits up to the next 32-bit word boundary.
    void align_word();
    // A 32-bit little-endian word at a word boundary (aligns first).
    void put_word(uint32_t word);

    // Every bit of another writer, in order.
    void append(const BitWriter& other);

    size_t bit_count() const { return bits_; }
    // The stream so far, padded with zero bits to a whole number of 32-bit words.
    std::vector<uint8_t> bytes() const;

  private:
    std::vector<uint8_t> data_;
    size_t bits_ = 0;
};

// The code word of a symbol as (bits in reading order with the first in bit 0, length).
struct CodeWord {
    uint32_t bits;
    int length;
};
CodeWord prefix_code_word(int code, int symbol);

// Longest code word length per code.
int prefix_code_longest(int code);

}  // namespace kivo
