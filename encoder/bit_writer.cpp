/*
 * Joins, pads and cuts bit streams while keeping words_ just long enough for bit_count_ and the
 * unused high bits of the last word zero, because put_bits ORs new bits into that word.
 */
#include "encoder/bit_writer.h"

namespace kivo::encoder {

void BitWriter::append(const BitWriter& other) {
    size_t remaining = other.bit_count_;
    for (uint32_t word : other.words_) {
        const int count = remaining >= 32 ? 32 : static_cast<int>(remaining);
        put_bits(word, count);
        remaining -= static_cast<size_t>(count);
    }
}

void BitWriter::align_to_word() { bit_count_ = (bit_count_ + 31) & ~size_t{31}; }

void BitWriter::clear() {
    words_.clear();
    bit_count_ = 0;
}

void BitWriter::truncate(size_t count) {
    if (count >= bit_count_) {
        return;
    }
    bit_count_ = count;
    words_.resize((count + 31) / 32);
    if ((count & 31) != 0) {
        // Cutting to 40 bits keeps two words and masks the second with 0xFF, so later puts meet
        // zeros.
        words_.back() &= (uint32_t{1} << (count & 31)) - 1;
    }
}

void BitWriter::append_bytes_to(std::vector<uint8_t>& out) const {
    for (uint32_t word : words_) {
        out.push_back(static_cast<uint8_t>(word));
        out.push_back(static_cast<uint8_t>(word >> 8));
        out.push_back(static_cast<uint8_t>(word >> 16));
        out.push_back(static_cast<uint8_t>(word >> 24));
    }
}

}  // namespace kivo::encoder
