#pragma once
// What a block should decode to, from its coefficients, by the definitions: direct sums in double,
// the output scale, rounding to nearest with ties to even, clamping, channel interleaving.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/audio_decoder.h"

namespace kivo::test {

constexpr double PI = 3.14159265358979323846;

// Quantiser byte q (clamped to 95) as a scale factor.
inline double quantiser(uint32_t q) { return static_cast<float>(std::pow(10.0, 0.0664 * (q > 95 ? 95 : q))); }

// One channel's N coefficients, mostly zero.
using Coefficients = std::vector<double>;

inline std::vector<double> synthesise(const AudioDecoder& d, const Coefficients& c) {
    const uint32_t n = d.transform_length;
    std::vector<double> x(n, 0.0);
    const bool dct = d.kind_flags & AUDIO_DECODER_DCT;
    for (uint32_t j = 0; j < n; ++j) {
        if (c[j] == 0.0) continue;
        for (uint32_t t = 0; t < n; ++t) {
            if (dct) {
                x[t] += c[j] * std::cos(PI * double((uint64_t(j) * (2 * t + 1)) % (4 * n)) / double(2 * n));
            } else if (j < 2) {
                x[t] += c[j] * (j == 1 && t % 2 ? -0.5 : 0.5);
            } else {
                const uint32_t k = j / 2;
                const double angle = 2 * PI * double((uint64_t(k) * t) % n) / double(n);
                x[t] += c[j] * (j % 2 ? std::sin(angle) : std::cos(angle));
            }
        }
    }
    return x;
}

inline int16_t reference_sample(double v) {
    const double r = std::nearbyint(v);
    return static_cast<int16_t>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

// The whole output block (B / 2 values) before any cross-fade.
inline std::vector<int16_t> reference_block(const AudioDecoder& d,
                                            const std::vector<Coefficients>& channels) {
    const uint32_t n = d.transform_length;
    std::vector<int16_t> out(d.block_bytes / 2);
    for (uint32_t h = 0; h < channels.size(); ++h) {
        const std::vector<double> x = synthesise(d, channels[h]);
        for (uint32_t i = 0; i < n; ++i)
            out[i * channels.size() + h] = reference_sample(x[i] * d.output_scale);
    }
    return out;
}

struct Decoded {
    std::vector<int16_t> block;  // the whole output block, B / 2 values
    uint32_t bytes = 0;          // bytes reported
    size_t used = 0;             // next input − input
};

// Decodes from an exact-size copy of bytes[offset, size), so a read past the end shows under the
// address sanitizer.
inline Decoded decode(AudioDecoder* d, const std::vector<uint8_t>& bytes, size_t size = SIZE_MAX) {
    if (size > bytes.size()) size = bytes.size();
    std::vector<uint8_t> copy(bytes.begin(), bytes.begin() + size);
    const uint8_t* input = copy.data();
    const int16_t* samples = nullptr;
    const uint8_t* next = nullptr;
    Decoded r;
    audio_decoder_decode_block(d, input, input + size, &samples, &r.bytes, &next);
    r.block.assign(samples, samples + d->block_bytes / 2);
    r.used = static_cast<size_t>(next - input);
    return r;
}

struct DecoderHandle {
    DecoderHandle(uint16_t rate, uint32_t channels, uint32_t kind)
        : d(audio_decoder_open(rate, channels, kind)) {}
    ~DecoderHandle() { audio_decoder_close(d); }
    DecoderHandle(const DecoderHandle&) = delete;
    DecoderHandle& operator=(const DecoderHandle&) = delete;
    AudioDecoder* operator->() const { return d; }
    AudioDecoder* d;
};

}  // namespace kivo::test
