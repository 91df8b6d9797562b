#pragma once
// Writes the little-endian 32-bit word streams the decoders read: the first bit written is bit 0 of
// the first word, and a value of n bits goes out least significant bit first.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivo::encoder {

class BitWriter {
  public:
    // 0 <= count <= 32; bits of value above count are ignored. Here, so that the many one-bit
    // puts of the coefficient coding cost no call.
    void put_bits(uint32_t value, int count) {
        if (count <= 0) {
            return;
        }
        if (count < 32) {
            value &= (uint32_t{1} << count) - 1;
        }
        const int used = static_cast<int>(bit_count_ & 31);
        if (used == 0) {
            words_.push_back(value);
        } else {
            words_.back() |= value << used;
            if (used + count > 32) {
                words_.push_back(value >> (32 - used));
            }
        }
        bit_count_ += static_cast<size_t>(count);
    }
    void put_bit(uint32_t bit) { put_bits(bit & 1, 1); }
    // Appends every bit of another writer, as if its puts had been made here.
    void append(const BitWriter& other);
    // Fills the rest of the current word with zero bits, so the next stream starts on a word.
    void align_to_word();

    size_t bit_count() const { return bit_count_; }
    void clear();
    // Drops everything after the first count bits.
    void truncate(size_t count);

    // The finished words; the last one is padded with zeros.
    const std::vector<uint32_t>& words() const { return words_; }
    // The words as little-endian bytes (a multiple of four).
    void append_bytes_to(std::vector<uint8_t>& out) const;

  private:
    std::vector<uint32_t> words_;
    size_t bit_count_ = 0;
};

}  // namespace kivo::encoder
