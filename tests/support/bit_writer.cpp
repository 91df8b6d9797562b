/*
 * Builds a bit stream one bit at a time, and every write, whether a plain number, a prefix code
 * word, a selection or padding, ends up in put. put_value turns a value into its position in the
 * selection's order, put_symbol turns that position into a code word read from the text table, and
 * put stores its bits. The byte vector and the bit count move together, so a write can start at
 * any bit. bytes pads only a copy, so writing can go on after it.
 */
#include "support/bit_writer.h"

#include <stdexcept>
#include <string>

namespace kivo {
namespace {

// The sixteen codes, words of symbols 0 to 15, leftmost bit read first.
const char* const CODE_TEXT[16] = {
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

}  // namespace

// Scans the row's text word by word until it reaches the one numbered symbol. The first character
// read goes to bit 0, so put sends it first: code 1, symbol 2 is "11000", which gives bits 3 and
// length 5.
CodeWord prefix_code_word(int code, int symbol) {
    // The loop below ends only when s meets symbol, so a symbol past the row's sixteen words would
    // run off the string.
    if (code < 0 || code > 15 || symbol < 0 || symbol > 15) throw std::out_of_range("prefix code");
    const char* p = CODE_TEXT[code];
    for (int s = 0;; ++s) {
        while (*p == ' ') ++p;
        CodeWord word{0, 0};
        while (*p == '0' || *p == '1') {
            word.bits |= uint32_t(*p - '0') << word.length;
            ++word.length;
            ++p;
        }
        if (s == symbol) return word;
    }
}

int prefix_code_longest(int code) {
    int longest = 0;
    for (int s = 0; s < 16; ++s) {
        int length = prefix_code_word(code, s).length;
        if (length > longest) longest = length;
    }
    return longest;
}

// Bytes are added as they are begun, which keeps data_ at bits_ / 8 rounded up. On an empty writer
// put(5, 3) leaves the byte 0x05, and put(1, 1) then makes it 0x0D.
void BitWriter::put(uint32_t value, int n) {
    for (int i = 0; i < n; ++i) {
        if (bits_ % 8 == 0) data_.push_back(0);
        // Shifting a 32-bit value by 32 or more is undefined, hence the test on i before the
        // shift.
        if (i < 32 && ((value >> i) & 1)) data_.back() |= uint8_t(1u << (bits_ % 8));
        ++bits_;
    }
}

void BitWriter::put_symbol(int code, int symbol) {
    CodeWord word = prefix_code_word(code, symbol);
    put(word.bits, word.length);
}

// The first match wins if the order repeats a value; a value not found throws before a bit is
// written.
void BitWriter::put_value(const WriterSelection& selection, int value) {
    for (int position = 0; position < 16; ++position) {
        if (selection.order[position] == value) {
            put_symbol(selection.code, position);
            return;
        }
    }
    throw std::invalid_argument("value not in the selection's order: " + std::to_string(value));
}

// Takes 4 bits for code 0 and 12 for the others.
void BitWriter::put_identity_selection(int code) {
    put(uint32_t(code), 4);
    if (code == 0) return;
    put_bit(1);  // explicit order
    put(0, 3);   // one listed symbol
    put(0, 4);   // symbol 0, the rest follow ascending
}

void BitWriter::align_word() {
    while (bits_ % 32 != 0) put(0, 1);
}

void BitWriter::put_word(uint32_t word) {
    align_word();
    put(word, 32);
}

// Goes bit by bit because this writer may stand in the middle of a byte; neither side is aligned
// first.
void BitWriter::append(const BitWriter& other) {
    for (size_t i = 0; i < other.bits_; ++i) put_bit((other.data_[i / 8] >> (i % 8)) & 1);
}

std::vector<uint8_t> BitWriter::bytes() const {
    std::vector<uint8_t> out = data_;
    // Rounds up to whole words: 33 bits fill 5 bytes and come out as 8, while an empty stream
    // stays empty.
    out.resize((bits_ + 31) / 32 * 4, 0);
    return out;
}

}  // namespace kivo
