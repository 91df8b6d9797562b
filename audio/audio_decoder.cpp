#include "audio/audio_decoder.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "audio/audio_transform.h"
#include "audio/sample_output.h"
#include "base/error_text.h"
#include "base/memory.h"

namespace kivo {
namespace {

constexpr uint32_t BAND_EDGES[AUDIO_BAND_EDGE_COUNT] = {0,    100,  200,  300,  400,  510,   630,  770,  920,
                                                        1080, 1270, 1480, 1720, 2000, 2320,  2700, 3150, 3700,
                                                        4400, 5300, 6400, 7700, 9500, 12000, 15500};

// Run lengths in units of 8 coefficients.
constexpr uint32_t RUN_LENGTHS[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};

constexpr uint32_t QUANTISER_COUNT = 96;

// 10^(0.0664·i), computed in double and rounded to float. Built on first use, not at load time.
const float* quantisers() {
    static const std::array<float, QUANTISER_COUNT> table = [] {
        std::array<float, QUANTISER_COUNT> t{};
        for (uint32_t i = 0; i < QUANTISER_COUNT; ++i) t[i] = static_cast<float>(std::pow(10.0, 0.0664 * i));
        return t;
    }();
    return table.data();
}

// 2^(e − 23) for the 5-bit exponent of a coefficient float. Exponents 24 to 31 do not occur in
// well-formed streams; they continue the same powers (at most 2^31 with the largest mantissa, so
// still finite after the transform).
float exponent_scale(uint32_t e) { return std::ldexp(1.0f, static_cast<int>(e) - 23); }

uint32_t align16(uint32_t n) { return (n + 15) & ~15u; }

// Little-endian bits over 32-bit words. Words are loaded ahead into a 64-bit buffer, which gives
// the same fields as fetching each word only when a field needs it: a field that finds too few
// bits with no word left before the end stops the block, and the words the block used are those
// fetched less the ones still untouched in the buffer.
struct BlockBits {
    const uint8_t* start;
    size_t size;      // bytes readable from start
    size_t position;  // byte offset of the next word to load
    uint64_t bits;
    uint32_t count;
};

// Loads one more word when the buffer has room for it and one is left.
inline void refill(BlockBits& r) {
    if (r.count > 32 || r.position >= r.size) return;
    const uint8_t* p = r.start + r.position;
    const size_t left = r.size - r.position;
    uint32_t word = 0;
    if (left >= 4) {
        word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    } else {
        for (size_t i = 0; i < left; ++i) word |= uint32_t(p[i]) << (8 * i);
    }
    r.bits |= uint64_t(word) << r.count;
    r.count += 32;
    r.position += 4;
}

inline size_t bytes_used(const BlockBits& r) { return r.position - 4 * (r.count / 32); }

inline void skip(BlockBits& r, uint32_t width) {
    r.bits >>= width;
    r.count -= width;
}

// Reads one field of up to 32 bits; false when the block ends before it.
inline bool read_field(BlockBits& r, uint32_t width, uint32_t& value) {
    if (r.count < width) {
        refill(r);
        if (r.count < width) return false;
    }
    value = static_cast<uint32_t>(r.bits & ((uint64_t(1) << width) - 1));
    skip(r, width);
    return true;
}

// 29-bit coefficient float: exponent (5 bits), mantissa (23 bits), sign (1 bit).
inline float coefficient_float(uint32_t field) {
    const float value = static_cast<float>(field >> 5 & 0x7FFFFF) * exponent_scale(field & 31);
    return field >> 28 & 1 ? -value : value;
}

// Reads one channel's coefficients into c[0..N). Returns how many were read: N when the channel is
// complete, fewer when the block ended inside it.
uint32_t read_channel(BlockBits& r, const AudioDecoder& d, float* c) {
    const uint32_t n = d.transform_length;
    const uint32_t bands = d.band_count;
    const uint32_t* starts = d.band_starts;
    uint32_t field;

    for (uint32_t j = 0; j < 2; ++j) {
        if (!read_field(r, 29, field)) return j;
        c[j] = coefficient_float(field);
    }

    float band_quantiser[AUDIO_BAND_EDGE_COUNT];
    const float* table = quantisers();
    for (uint32_t k = 0; k < bands; ++k) {
        if (!read_field(r, 8, field)) return 2;
        band_quantiser[k] = table[field < QUANTISER_COUNT ? field : QUANTISER_COUNT - 1];
    }

    // Without any band (a rate of 0) no quantiser is coded; the smallest one applies.
    float q = table[0];
    uint32_t next_band = 0;
    uint32_t j = 2;
    while (j < n) {
        uint32_t run = 8;
        if (!read_field(r, 1, field)) return j;
        if (field) {
            if (!read_field(r, 4, field)) return j;
            run = 8 * RUN_LENGTHS[field];
        }
        const uint32_t run_end = run < n - j ? j + run : n;
        uint32_t width;
        if (!read_field(r, 4, width)) return j;
        if (width == 0) {
            for (; j < run_end; ++j) c[j] = 0.0f;
            while (next_band < bands && starts[next_band] < j) q = band_quantiser[next_band++];
            continue;
        }
        while (j < run_end) {
            // Coefficient j belongs to the last band starting at or before it.
            while (next_band < bands && starts[next_band] <= j) q = band_quantiser[next_band++];
            const uint32_t piece_end =
                next_band < bands && starts[next_band] < run_end ? starts[next_band] : run_end;
            const uint32_t mask = (1u << width) - 1;
            for (; j < piece_end; ++j) {
                // A magnitude and, unless it is 0, its sign bit after it.
                if (r.count < 16) refill(r);
                const uint32_t magnitude = static_cast<uint32_t>(r.bits) & mask;
                const uint32_t has_sign = magnitude != 0;
                if (r.count < width + has_sign) return j;
                const uint32_t negative = static_cast<uint32_t>(r.bits >> width) & has_sign;
                skip(r, width + has_sign);
                c[j] = std::bit_cast<float>(std::bit_cast<uint32_t>(q * static_cast<float>(magnitude)) ^
                                            negative << 31);
            }
        }
    }
    return n;
}

}  // namespace

AudioDecoder* audio_decoder_open(uint16_t rate, uint32_t channels, uint32_t kind_flags) {
    if (channels != 1 && channels != 2) {
        set_error_text("An audio track must have one or two channels.");
        return nullptr;
    }
    const bool dct = kind_flags & AUDIO_DECODER_DCT;
    const uint32_t block_length = rate >= 44100 ? 2048 : rate >= 22050 ? 1024 : 512;
    const uint32_t n = dct ? block_length : block_length * channels;
    const uint32_t effective_rate = dct ? rate : uint32_t(rate) * channels;
    const uint32_t half_rate = (effective_rate + 1) / 2;
    const uint32_t block_bytes = 2 * block_length * channels;

    const uint32_t header_bytes = align16(sizeof(AudioDecoder));
    const uint32_t tail_bytes = align16(block_length * channels);
    const uint32_t index_bytes = align16(4 * transform_index_words(n));
    const uint32_t table_bytes = align16(4 * (dct ? dct_table_floats(n) : real_dft_table_floats(n)));
    const uint32_t state_size = header_bytes + tail_bytes + index_bytes + table_bytes;

    auto* base = static_cast<uint8_t*>(mem_alloc(state_size + block_bytes));
    if (base == nullptr) {
        set_error_text("Out of memory.");
        return nullptr;
    }
    std::memset(base, 0, state_size + block_bytes);
    auto* d = reinterpret_cast<AudioDecoder*>(base);
    d->transform_length = n;
    d->output_scale = static_cast<float>(2.0 / std::sqrt(static_cast<double>(n)));
    d->block_bytes = block_bytes;
    d->overlap_bytes = block_bytes / 16;
    d->coded_channels = dct ? channels : 1;
    d->first_block = 1;
    d->saved_tail = reinterpret_cast<int16_t*>(base + header_bytes);
    d->transform_index = reinterpret_cast<uint32_t*>(base + header_bytes + tail_bytes);
    d->transform_table = reinterpret_cast<float*>(base + header_bytes + tail_bytes + index_bytes);
    d->output_block = reinterpret_cast<int16_t*>(base + state_size);
    d->kind_flags = kind_flags;
    d->state_size = state_size;

    uint32_t bands = 0;
    while (bands < AUDIO_BAND_EDGE_COUNT && BAND_EDGES[bands] < half_rate) ++bands;
    d->band_count = bands;
    for (uint32_t k = 0; k < bands; ++k) {
        const uint32_t start = BAND_EDGES[k] * (n / 2) / half_rate;
        d->band_starts[k] = 2 * (start > 1 ? start : 1);
    }
    d->band_starts[bands] = n;
    return d;
}

void audio_decoder_decode_block(AudioDecoder* decoder, const uint8_t* input, const uint8_t* end,
                                const int16_t** samples, uint32_t* sample_bytes, const uint8_t** next_input) {
    if (decoder == nullptr) {
        if (samples) *samples = nullptr;
        if (sample_bytes) *sample_bytes = 0;
        if (next_input) *next_input = input;
        return;
    }
    AudioDecoder& d = *decoder;
    const uint32_t n = d.transform_length;
    const uint32_t channels = d.coded_channels;
    alignas(32) float coefficients[AUDIO_MAX_BLOCK_VALUES];

    BlockBits bits{input, input != nullptr && end > input ? static_cast<size_t>(end - input) : 0, 0, 0, 0};
    uint32_t read = 0;  // coefficients read over all channels
    uint32_t ignored;
    if (!(d.kind_flags & AUDIO_DECODER_DCT) || read_field(bits, 2, ignored)) {
        for (uint32_t h = 0; h < channels; ++h) {
            const uint32_t got = read_channel(bits, d, coefficients + h * n);
            read += got;
            if (got < n) break;
        }
    }
    std::memset(coefficients + read, 0, sizeof(float) * (channels * n - read));

    for (uint32_t h = 0; h < channels; ++h) {
        float* c = coefficients + h * n;
        if (d.kind_flags & AUDIO_DECODER_DCT) {
            inverse_dct(n, c, d.transform_index, d.transform_table);
        } else {
            inverse_real_dft(n, c, d.transform_index, d.transform_table);
        }
    }

    int16_t* out = d.output_block;
    if (channels == 1) {
        sample_converters().mono(coefficients, out, n, d.output_scale);
    } else {
        sample_converters().stereo(coefficients, coefficients + n, out, n, d.output_scale);
    }

    const uint32_t overlap = d.overlap_bytes / 2;  // a power of two
    const uint32_t values = d.block_bytes / 2;
    if (d.first_block) {
        d.first_block = 0;
    } else {
        int shift = 0;
        while ((1u << shift) < overlap) ++shift;
        for (uint32_t i = 0; i < overlap; ++i) {
            const int32_t mixed =
                int32_t(d.saved_tail[i]) * int32_t(overlap - i) + int32_t(out[i]) * int32_t(i);
            out[i] = static_cast<int16_t>(mixed >> shift);  // arithmetic shift: rounds toward −∞
        }
    }
    std::memcpy(d.saved_tail, out + values - overlap, d.overlap_bytes);

    if (samples) *samples = out;
    if (sample_bytes) *sample_bytes = d.block_bytes - d.overlap_bytes;
    if (next_input) *next_input = input + bytes_used(bits);
}

void audio_decoder_close(AudioDecoder* decoder) { mem_free(decoder); }

}  // namespace kivo
