/*
 * Turns interleaved samples into packets of coded blocks, frame by frame. packet_for_frame works
 * out how many blocks are due and cuts overlapping windows from the samples; encode_block
 * transforms each window, and code_channel quantises the coefficients and writes them in the
 * cheapest division into runs. The constructor fixes all block, band and step sizes beforehand.
 * The count of blocks already written is kept between calls, so frames must be asked for in
 * ascending order.
 */
#include "encoder/audio_encoder.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace kivo::encoder {
namespace {

// Band edges in Hz; the constructor turns them into coefficient positions and drops those at or
// above half the effective rate.
constexpr uint32_t BAND_EDGES[25] = {0,    100,  200,  300,  400,  510,   630,  770,  920,
                                     1080, 1270, 1480, 1720, 2000, 2320,  2700, 3150, 3700,
                                     4400, 5300, 6400, 7700, 9500, 12000, 15500};
// Run lengths in units of 8 coefficients, chosen by a 4-bit index. They must stay ascending,
// because the run search stops at the first length that reaches the end.
constexpr int RUN_UNITS[16] = {2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 32, 64};
constexpr int QUANTISER_STEPS = 96;
// The largest 15-bit value, so that a run's width always fits its 4-bit field.
constexpr int MAGNITUDE_LIMIT = 32767;

// Index 0 is a step of 1, and each further index multiplies the step by about 1.165.
float quantiser_value(int index) { return static_cast<float>(std::pow(10.0, 0.0664 * index)); }

// 0 gives 0 and 5 gives 3.
int bit_length(unsigned value) {
    int length = 0;
    while (value != 0) {
        ++length;
        value >>= 1;
    }
    return length;
}

// In-place radix-2 transform with a negative exponent and no scaling. The size must be a power of
// two, which the block lengths of 512, 1024 and 2048, doubled at most, ensure.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        // j counts with its bits reversed: for n = 8 it runs 4, 2, 6 as i runs 1, 2, 3. Swapping
        // only when i < j keeps a pair from being swapped back.
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) {
            j ^= bit;
        }
        j ^= bit;
        if (i < j) {
            std::swap(a[i], a[j]);
        }
    }
    for (size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        const std::complex<double> unit(std::cos(angle), std::sin(angle));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w(1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> u = a[start + k];
                const std::complex<double> v = a[start + k + length / 2] * w;
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
                w *= unit;
            }
        }
    }
}

// Coefficients whose inverse DCT, scaled by 2 / sqrt(n), gives x back.
void forward_dct(const std::vector<double>& x, float* out) {
    const size_t n = x.size();
    std::vector<std::complex<double>> v(n);
    for (size_t t = 0; t < n / 2; ++t) {
        // Even samples go in forwards and odd ones backwards, for n = 8 in the order 0, 2, 4, 6,
        // 7, 5, 3, 1. With the rotation below, one FFT of length n then yields the DCT.
        v[t] = x[2 * t];
        v[n - 1 - t] = x[2 * t + 1];
    }
    fft(v);
    const double norm = 1.0 / std::sqrt(static_cast<double>(n));
    for (size_t k = 0; k < n; ++k) {
        const double angle = -std::numbers::pi * static_cast<double>(k) / (2.0 * static_cast<double>(n));
        const double value = (v[k] * std::complex<double>(std::cos(angle), std::sin(angle))).real();
        // The inverse sum needs the constant term at half weight, so the halving is done here.
        out[k] = static_cast<float>(value * norm * (k == 0 ? 0.5 : 1.0));
    }
}

// The packed half spectrum whose inverse real DFT, scaled by 2 / sqrt(n), gives x back.
void forward_real_dft(const std::vector<double>& x, float* out) {
    const size_t n = x.size();
    std::vector<std::complex<double>> v(x.begin(), x.end());
    fft(v);
    const double norm = 1.0 / std::sqrt(static_cast<double>(n));
    // For real input the bins 0 and n / 2 have no imaginary part, so they share the first pair of
    // slots.
    out[0] = static_cast<float>(v[0].real() * norm);
    out[1] = static_cast<float>(v[n / 2].real() * norm);
    for (size_t k = 1; k < n / 2; ++k) {
        // x(t) contributes cos(2 pi k t / n) to R(k) and sin to I(k); the FFT's sign gives -sin.
        out[2 * k] = static_cast<float>(v[k].real() * norm);
        out[2 * k + 1] = static_cast<float>(-v[k].imag() * norm);
    }
}

// 29 bits: exponent e (0 to 23), 23-bit mantissa m, sign; the value is m * 2^(e - 23).
uint32_t small_float(float value) {
    const double magnitude = std::fabs(static_cast<double>(value));
    uint32_t exponent = 0;
    double mantissa = std::round(magnitude * 8388608.0);
    while (mantissa >= 8388608.0 && exponent < 23) {
        ++exponent;
        // Rounds afresh from the magnitude at each exponent, which avoids rounding twice. 100.0
        // ends at exponent 7 with mantissa 100 * 65536 = 6553600.
        mantissa = std::round(magnitude * std::ldexp(1.0, 23 - static_cast<int>(exponent)));
    }
    // Magnitudes too large for exponent 23 saturate at the largest mantissa.
    const uint32_t m = static_cast<uint32_t>(std::min(mantissa, 8388607.0));
    return exponent | (m << 5) | (value < 0 ? 1u << 28 : 0u);
}

}  // namespace

// The low 16 bits hold the rate and the top four are flags: 44100 Hz, DCT, two channels and 16
// bits give 0x7000AC44.
uint32_t audio_format_word(const AudioTrackSettings& settings) {
    uint32_t word = settings.sample_rate & 0xFFFF;
    word |= settings.kind == AudioKind::DCT ? 0x10000000u : 0x80000000u;
    if (settings.channels == 2) {
        word |= 0x20000000u;
    }
    if (settings.bits == 16) {
        word |= 0x40000000u;
    }
    return word;
}

uint32_t audio_buffer_size(const AudioTrackSettings& settings) {
    const uint32_t channels = static_cast<uint32_t>(settings.channels);
    const uint32_t second = settings.sample_rate * channels * 2;
    // The player refuses a track whose ring ((size * 5) / 4 + 255, down to 256) holds more than two
    // seconds at the file's sample width.
    const uint32_t limit = channels * static_cast<uint32_t>(settings.bits) * settings.sample_rate * 2 / 8;
    // Decoded sound is 16-bit, so for an 8-bit track the limit equals one decoded second, and the
    // ring's extra quarter needs room. At 44100 Hz stereo the size is 132288 and the ring 165376,
    // below the limit of 176400.
    uint32_t size = settings.bits == 16 ? second : second / 4 * 3;
    size &= ~15u;
    while (size > 16 && (((size * 5) / 4 + 255) & ~255u) > limit) {
        // Steps of 16 keep the size a multiple of 16.
        size -= 16;
    }
    return size;
}

AudioEncoder::AudioEncoder(const AudioTrackSettings& settings, std::vector<int16_t> samples)
    : settings_(settings), samples_(std::move(samples)) {
    const uint32_t rate = settings.sample_rate;
    const int m = settings.channels;
    block_length_ = rate >= 44100 ? 2048 : rate >= 22050 ? 1024 : 512;
    const bool dct = settings.kind == AudioKind::DCT;
    // REAL_DFT treats the interleaved channels as one signal, hence the longer transform here, the
    // single coded channel and the multiplied effective rate below.
    transform_length_ = dct ? block_length_ : block_length_ * m;
    coded_channels_ = dct ? m : 1;
    block_values_ = block_length_ * m;
    // At 44100 Hz stereo a block has 4096 values, of which 256 overlap, leaving a step of 3840.
    overlap_values_ = block_values_ / 16;
    const uint32_t effective_rate = dct ? rate : rate * static_cast<uint32_t>(m);
    const uint32_t half = (effective_rate + 1) / 2;
    band_count_ = 25;
    for (int k = 0; k < 25; ++k) {
        // At 22050 Hz with DCT, half is 11025; the first edge not below it is 12000, which leaves
        // 23 bands.
        if (BAND_EDGES[k] >= half) {
            band_count_ = k;
            break;
        }
    }
    const uint32_t half_n = static_cast<uint32_t>(transform_length_ / 2);
    band_start_.resize(band_count_ + 1);
    for (int k = 0; k < band_count_; ++k) {
        // Starts are even and at least 2, because coefficients 0 and 1 are coded apart. At 44100
        // Hz with DCT the 100 Hz edge gives 100 * 1024 / 22050 = 4, so its band starts at
        // coefficient 8.
        band_start_[k] = 2 * std::max<uint32_t>(1, BAND_EDGES[k] * half_n / half);
    }
    band_start_[band_count_] = static_cast<uint32_t>(transform_length_);
    // The finest step, as a fraction of a block's largest coefficient, the quality allows.
    const int quality = std::clamp(settings.quality, 0, 100);
    // Every ten points of quality halve the step: quality 75 gives 1/512, 0 gives 1/4 and 100
    // gives 1/4096.
    step_fraction_ = std::ldexp(1.0, -(2 + quality / 10));
}

// Writes two 29-bit floats, one 8-bit quantiser index per band, then the runs. x must hold
// transform_length_ coefficients.
void AudioEncoder::code_channel(const float* x, BitWriter& out) {
    const int n = transform_length_;
    out.put_bits(small_float(x[0]), 29);
    out.put_bits(small_float(x[1]), 29);

    float peak = 0;
    for (int j = 2; j < n; ++j) {
        peak = std::max(peak, std::fabs(x[j]));
    }
    const double step = std::max(1.0, peak * step_fraction_);
    const double log_base = std::log(static_cast<double>(quantiser_value(1)));
    // Rounding down picks the table step at or below the wanted one. A peak of 10000 at quality 75
    // wants 19.5 and gets index 19, about 18.3.
    const int base_index =
        std::clamp(static_cast<int>(std::floor(std::log(step) / log_base)), 0, QUANTISER_STEPS - 1);

    // Quantiser per band; bands that start where the next one starts share its quantiser.
    std::vector<int> index(band_count_);
    // Runs from the top band down so that index[k + 1] is ready when a band copies it.
    for (int k = band_count_ - 1; k >= 0; --k) {
        if (k + 1 < band_count_ && band_start_[k] == band_start_[k + 1]) {
            index[k] = index[k + 1];
            continue;
        }
        float band_peak = 0;
        for (uint32_t j = band_start_[k]; j < band_start_[k + 1]; ++j) {
            band_peak = std::max(band_peak, std::fabs(x[j]));
        }
        int q = base_index;
        // Coarsens the band's step until its largest magnitude fits the limit or the table ends.
        while (q < QUANTISER_STEPS - 1 && band_peak / quantiser_value(q) + 0.5 > MAGNITUDE_LIMIT) {
            ++q;
        }
        index[k] = q;
    }
    for (int k = 0; k < band_count_; ++k) {
        out.put_bits(static_cast<uint32_t>(index[k]), 8);
    }

    // Magnitudes with their signs.
    std::vector<int> value(n, 0);
    int band = 0;
    for (int j = 2; j < n; ++j) {
        while (band + 1 < band_count_ && band_start_[band + 1] <= static_cast<uint32_t>(j)) {
            ++band;
        }
        const double scaled = x[j] / quantiser_value(index[band]);
        // Adding 0.4 instead of 0.5 leans towards zero: 2.55 becomes 2, and 0.55 drops out
        // entirely.
        const int magnitude = std::min(MAGNITUDE_LIMIT, static_cast<int>(std::fabs(scaled) + 0.4));
        value[j] = scaled < 0 ? -magnitude : magnitude;
    }

    // Cheapest cut into runs of 8-coefficient units.
    const int units = (n - 2 + 7) / 8;
    std::vector<int> unit_max(units, 0), unit_nonzero(units, 0), unit_size(units, 0);
    for (int u = 0; u < units; ++u) {
        for (int j = 2 + 8 * u; j < std::min(n, 2 + 8 * u + 8); ++j) {
            unit_max[u] = std::max(unit_max[u], std::abs(value[j]));
            unit_nonzero[u] += value[j] != 0;
            unit_size[u] += 1;
        }
    }
    // best[u] is the fewest bits that code the first u units. Runs only lead forwards, so best[u]
    // is final when the loop reaches u.
    std::vector<double> best(units + 1, 1e300);
    std::vector<int> from(units + 1, 0), code(units + 1, -1);
    best[0] = 0;
    for (int u = 0; u < units; ++u) {
        // code -1: one unit (flag 0); otherwise the 4-bit run-length index.
        for (int c = -1; c < 16; ++c) {
            const int length = c < 0 ? 1 : RUN_UNITS[c];
            // A run may reach past the last unit; it is cut off there.
            const int end = std::min(units, u + length);
            int largest = 0, nonzero = 0, size = 0;
            for (int v = u; v < end; ++v) {
                largest = std::max(largest, unit_max[v]);
                nonzero += unit_nonzero[v];
                size += unit_size[v];
            }
            const int width = bit_length(static_cast<unsigned>(largest));
            // Flag and index, the 4-bit width, then width bits per coefficient and a sign for each
            // nonzero one. One silent unit costs 5 bits, a silent run of 64 units only 9.
            const double bits = (c < 0 ? 1 : 5) + 4 + (width == 0 ? 0 : width * size + nonzero);
            if (best[u] + bits < best[end]) {
                best[end] = best[u] + bits;
                from[end] = u;
                code[end] = c;
            }
            // Longer runs would be cut to the same units at no lower cost.
            if (end == units) {
                break;
            }
        }
    }
    std::vector<int> ends;
    // The from links lead backwards from the end, so the runs are written in reverse order of
    // collection.
    for (int e = units; e > 0; e = from[e]) {
        ends.push_back(e);
    }
    for (auto it = ends.rbegin(); it != ends.rend(); ++it) {
        const int end_unit = *it;
        const int start = 2 + 8 * from[end_unit];
        const int end = std::min(n, 2 + 8 * end_unit);
        const int c = code[end_unit];
        if (c < 0) {
            out.put_bit(0);
        } else {
            out.put_bit(1);
            out.put_bits(static_cast<uint32_t>(c), 4);
        }
        int largest = 0;
        for (int j = start; j < end; ++j) {
            largest = std::max(largest, std::abs(value[j]));
        }
        const int width = bit_length(static_cast<unsigned>(largest));
        out.put_bits(static_cast<uint32_t>(width), 4);
        if (width == 0) {
            continue;
        }
        for (int j = start; j < end; ++j) {
            // With width 3, -5 is written as the value 5 and a sign bit of 1; a zero takes 3 bits
            // and no sign.
            out.put_bits(static_cast<uint32_t>(std::abs(value[j])), width);
            if (value[j] != 0) {
                out.put_bit(value[j] < 0 ? 1 : 0);
            }
        }
    }
}

// Reads block_values_ values. DCT separates the channels and codes them one after another;
// REAL_DFT transforms the interleaved values as they are.
void AudioEncoder::encode_block(const int16_t* values, BitWriter& out) {
    const int n = transform_length_;
    const int m = settings_.channels;
    std::vector<float> coefficients(static_cast<size_t>(n) * coded_channels_);
    if (settings_.kind == AudioKind::DCT) {
        out.put_bits(0, 2);
        std::vector<double> channel(n);
        for (int h = 0; h < coded_channels_; ++h) {
            for (int t = 0; t < n; ++t) {
                channel[t] = values[t * m + h];
            }
            forward_dct(channel, coefficients.data() + static_cast<size_t>(h) * n);
        }
    } else {
        std::vector<double> signal(values, values + n);
        forward_real_dft(signal, coefficients.data());
    }
    for (int h = 0; h < coded_channels_; ++h) {
        code_channel(coefficients.data() + static_cast<size_t>(h) * n, out);
    }
    // Each block starts on a 32-bit boundary.
    out.align_to_word();
}

std::vector<uint8_t> AudioEncoder::packet_for_frame(uint32_t frame, uint32_t rate_num, uint32_t rate_den) {
    // Decoded values due by the end of this frame's time.
    const uint64_t per_second = uint64_t{settings_.sample_rate} * static_cast<uint64_t>(settings_.channels);
    // Rounded up, as is the block count. At 44100 Hz stereo and 25 frames per second, frame 0
    // needs 3528 values and so one block of 3840; frames 11 and 12 both need 12 blocks, so frame
    // 12 gets an empty packet. rate_num must not be 0.
    const uint64_t due = ((uint64_t{frame} + 1) * per_second * rate_den + rate_num - 1) / rate_num;
    const uint64_t step = static_cast<uint64_t>(block_step());
    const uint64_t blocks_due = (due + step - 1) / step;
    std::vector<uint8_t> packet;
    if (blocks_due <= blocks_written_) {
        return packet;
    }
    const uint32_t count = static_cast<uint32_t>(blocks_due - blocks_written_);
    BitWriter blocks;
    std::vector<int16_t> window(static_cast<size_t>(block_values_));
    for (; blocks_written_ < blocks_due; ++blocks_written_) {
        // Windows advance by the step but are block_values_ long, so the end of one is coded again
        // at the start of the next.
        const uint64_t start = blocks_written_ * step;
        for (int i = 0; i < block_values_; ++i) {
            const uint64_t at = start + static_cast<uint64_t>(i);
            // Beyond the last sample the window is filled with silence.
            window[i] = at < samples_.size() ? samples_[at] : 0;
        }
        encode_block(window.data(), blocks);
    }
    // The packet starts with its decoded size, lowest byte first: one block of 3840 values gives
    // 7680.
    const uint32_t decoded_bytes = count * static_cast<uint32_t>(block_step()) * 2;
    for (int i = 0; i < 4; ++i) {
        packet.push_back(static_cast<uint8_t>(decoded_bytes >> (8 * i)));
    }
    blocks.append_bytes_to(packet);
    return packet;
}

}  // namespace kivo::encoder
