#pragma once
// Writes coded audio blocks for tests and benchmarks: fields packed from bit 0 of 32-bit
// little-endian words, and a plain block coder on top (runs of 8 coefficients, each with the
// narrowest width that holds its magnitudes; long zero runs where the coefficients are all 0).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kivo::test {

class AudioBitWriter {
  public:
    // Appends the low `width` bits of value (width 0..32), least significant first.
    void put(uint32_t value, uint32_t width) {
        for (uint32_t i = 0; i < width; ++i) {
            if (bit_ == 0) words_.push_back(0);
            words_.back() |= (value >> i & 1u) << bit_;
            bit_ = (bit_ + 1) & 31;
        }
    }
    // The next field starts a new word, as the next block does.
    void align() { bit_ = 0; }
    size_t words() const { return words_.size(); }
    // Bits written so far, counting the skipped rest of words ended by align().
    size_t bits() const { return words_.size() * 32 - (bit_ == 0 ? 0 : 32 - bit_); }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        for (uint32_t w : words_) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
        }
        return out;
    }

  private:
    std::vector<uint32_t> words_;
    uint32_t bit_ = 0;
};

// The 29-bit float: bits 0-4 exponent, 5-27 mantissa, 28 sign; value mantissa·2^(exponent − 23).
inline uint32_t coefficient_field(uint32_t mantissa, uint32_t exponent, bool negative = false) {
    return (exponent & 31) | (mantissa & 0x7FFFFF) << 5 | uint32_t(negative) << 28;
}

// Index into the run-length table (units of 8 coefficients) for the long form of a run.
constexpr uint32_t AUDIO_RUN_LENGTHS[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

// One run as written: the short form covers 8 coefficients, the long form 8 × AUDIO_RUN_LENGTHS[code]
// (cut at the block's end). `values` holds one signed magnitude per coefficient; it is not written
// when width is 0.
struct AudioRun {
    bool long_form = false;
    uint32_t length_code = 0;
    uint32_t width = 0;
    std::vector<int32_t> values;
};

struct AudioChannelCode {
    uint32_t coefficient0 = 0;  // 29-bit float fields
    uint32_t coefficient1 = 0;
    std::vector<uint32_t> quantisers;  // one byte per band
    std::vector<AudioRun> runs;
};

inline void write_run(AudioBitWriter& w, const AudioRun& run) {
    w.put(run.long_form, 1);
    if (run.long_form) w.put(run.length_code, 4);
    w.put(run.width, 4);
    if (run.width == 0) return;
    for (int32_t v : run.values) {
        const uint32_t magnitude = static_cast<uint32_t>(v < 0 ? -v : v);
        w.put(magnitude, run.width);
        if (magnitude != 0) w.put(v < 0, 1);
    }
}

// One block (then aligned to the next word). The DCT kind starts with 2 ignored bits.
inline void write_audio_block(AudioBitWriter& w, bool dct, const std::vector<AudioChannelCode>& channels,
                              uint32_t ignored_bits = 0) {
    if (dct) w.put(ignored_bits, 2);
    for (const AudioChannelCode& c : channels) {
        w.put(c.coefficient0, 29);
        w.put(c.coefficient1, 29);
        for (uint32_t q : c.quantisers) w.put(q, 8);
        for (const AudioRun& run : c.runs) write_run(w, run);
    }
    w.align();
}

inline uint32_t bits_for(uint32_t magnitude) {
    uint32_t width = 0;
    while (magnitude >> width) ++width;
    return width;
}

// Codes magnitudes[j] for j = 2..n − 1 (entries 0 and 1 are ignored; |value| < 2^15).
inline std::vector<AudioRun> code_runs(uint32_t n, const std::vector<int32_t>& magnitudes) {
    std::vector<AudioRun> runs;
    uint32_t j = 2;
    while (j < n) {
        // The longest all-zero stretch the long form can cover from here.
        uint32_t zeros = 0;
        while (j + zeros < n && magnitudes[j + zeros] == 0) ++zeros;
        AudioRun run;
        if (zeros >= 16) {
            // The longest table run that stays within the zeros (any run when they reach the end).
            uint32_t code = 0;
            for (uint32_t c = 0; c < 16; ++c) {
                if (8 * AUDIO_RUN_LENGTHS[c] <= zeros || zeros == n - j) code = c;
            }
            run.long_form = true;
            run.length_code = code;
            const uint32_t length = 8 * AUDIO_RUN_LENGTHS[code];
            j = length < n - j ? j + length : n;
        } else {
            const uint32_t end = j + 8 < n ? j + 8 : n;
            uint32_t largest = 0;
            for (uint32_t i = j; i < end; ++i) {
                const uint32_t m = static_cast<uint32_t>(std::abs(magnitudes[i]));
                if (m > largest) largest = m;
            }
            run.width = bits_for(largest);
            if (run.width > 0) run.values.assign(magnitudes.begin() + j, magnitudes.begin() + end);
            j = end;
        }
        runs.push_back(run);
    }
    return runs;
}

}  // namespace kivo::test
