// SSE2 versions of the encoder kernels.
#include <emmintrin.h>

#include <bit>
#include <initializer_list>

#include "encoder/x86/encoder_kernels_x86.h"

namespace kivo::encoder {
namespace {

inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Two rows of the area side by side, as the block holds them.
inline __m128i two_rows(const uint8_t* ref, size_t pitch) {
    return _mm_unpacklo_epi64(load8(ref), load8(ref + pitch));
}

// Four rows: two sums of absolute differences in each half of a register, added.
inline __m128i four_rows(const uint8_t* block, const uint8_t* ref, size_t pitch) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16));
    return _mm_add_epi64(_mm_sad_epu8(a, two_rows(ref, pitch)),
                         _mm_sad_epu8(b, two_rows(ref + 2 * pitch, pitch)));
}

inline int total(__m128i sums) { return _mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_srli_si128(sums, 8))); }

}  // namespace

int sad_8x8_sse2(const uint8_t block[64], const uint8_t* ref, size_t pitch, int limit) {
    const int first = total(four_rows(block, ref, pitch));
    if (first >= limit) {
        return first;
    }
    return first + total(four_rows(block + 32, ref + 4 * pitch, pitch));
}

// The block is loaded once for every area.
void sad_8x8_at_sse2(const uint8_t block[64], const uint8_t* ref, size_t pitch, const ptrdiff_t* offsets,
                     int count, int* sums) {
    __m128i rows[4];
    for (int r = 0; r < 4; ++r) {
        rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * r));
    }
    for (int i = 0; i < count; ++i) {
        const uint8_t* at = ref + offsets[i];
        __m128i sum = _mm_sad_epu8(rows[0], two_rows(at, pitch));
        for (int r = 1; r < 4; ++r) {
            sum = _mm_add_epi64(sum, _mm_sad_epu8(rows[r], two_rows(at + 2 * r * pitch, pitch)));
        }
        sums[i] = total(sum);
    }
}

}  // namespace kivo::encoder

namespace kivo::encoder {
namespace {

// Each 16-bit lane's bit length, from the exponent of its float (magnitudes below 1 << 15).
inline __m128i lengths(__m128i magnitudes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low =
        _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_unpacklo_epi16(magnitudes, zero))), 23);
    const __m128i high =
        _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_unpackhi_epi16(magnitudes, zero))), 23);
    return _mm_max_epi16(_mm_sub_epi16(_mm_packs_epi32(low, high), _mm_set1_epi16(126)), zero);
}

// One bit a pass from `made` down to the trigger t, or to pass 0 when t is -1 (nothing found).
inline int alive(int made, int t) { return t >= 0 ? made - t + 1 : made + 1; }

}  // namespace

// The count in terms of each group of four's longest length G and its sum M of lengths (taking
// each zero as 1). An entry found at pass t writes a bit for each of its four, then every one not
// yet significant waits as a single entry down to its own top pass or pass 0: with T = t + 1 that
// is 4 + the sum of T - max(L, 1) over the four, as a value of length T costs nothing there; and
// T is never under a group's own longest, so the sum is 4 T - M whatever the lengths are.
int coefficient_bits_sse2(const int16_t values[64]) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    alignas(16) int16_t longest[64];    // lanes 0 and 4 of each eight: a group's longest length
    alignas(16) uint64_t at_least[16];  // each group's sum of lengths, zeros counted as 1
    alignas(16) int16_t first[8];       // the first eight lengths, for the three single entries
    __m128i total = zero;
    for (int r = 0; r < 8; ++r) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8 * r));
        __m128i l = lengths(_mm_max_epi16(v, _mm_sub_epi16(zero, v)));
        if (r == 0) {  // the DC is not coded here
            l = _mm_slli_si128(_mm_srli_si128(l, 2), 2);
            _mm_store_si128(reinterpret_cast<__m128i*>(first), l);
        }
        total = _mm_add_epi16(total, l);
        __m128i m = _mm_max_epi16(l, _mm_srli_epi64(l, 16));
        m = _mm_max_epi16(m, _mm_srli_epi64(m, 32));
        _mm_store_si128(reinterpret_cast<__m128i*>(longest + 8 * r), m);
        _mm_store_si128(reinterpret_cast<__m128i*>(at_least + 2 * r),
                        _mm_sad_epu8(_mm_max_epi16(l, one), zero));
    }
    // Lengths of at most 15, eight to a lane: every byte sum stays within its lane's low byte.
    const __m128i sums = _mm_sad_epu8(total, zero);
    int bits = 4 + _mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_srli_si128(sums, 8)));
    int top_of[16];  // each group's top pass (-1: all zero)
    int top = -1;
    for (int g = 0; g < 16; ++g) {
        top_of[g] = longest[4 * g] - 1;
        top = top > top_of[g] ? top : top_of[g];
    }
    if (top < 0) {
        return bits;
    }
    const auto group = [&](int g, int t) { return 4 + 4 * (t + 1) - static_cast<int>(at_least[g]); };
    for (int k = 1; k <= 3; ++k) {
        bits += alive(top, first[k] - 1);
    }
    for (int g0 : {1, 6, 11}) {  // the entries of numbers 4, 24 and 44, twenty numbers each
        int split = -1;
        for (int g = g0 + 1; g < g0 + 5; ++g) {
            split = split > top_of[g] ? split : top_of[g];
        }
        const int whole = split > top_of[g0] ? split : top_of[g0];
        bits += alive(top, whole);
        if (whole < 0) {
            continue;
        }
        bits += group(g0, whole) + alive(whole, split);
        if (split < 0) {
            continue;
        }
        for (int g = g0 + 1; g < g0 + 5; ++g) {
            bits += alive(split, top_of[g]);
            if (top_of[g] >= 0) {
                bits += group(g, top_of[g]);
            }
        }
    }
    return bits;
}

// Eight values a register. The store code takes the highest power of two at most the magnitude
// (the magnitude with every bit below its top set, less its half) off the magnitude and puts it
// back where the value is negative, as the sign at the top bit; each pass's mask is a comparison
// packed to bytes.
void coefficient_layout_sse2(const int16_t values[64], CoefficientLayout* layout) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    __m128i magnitudes[8];
    __m128i lengths_of[8];
    __m128i all = zero;
    for (int r = 0; r < 8; ++r) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 8 * r));
        const __m128i m = _mm_max_epi16(v, _mm_sub_epi16(zero, v));
        __m128i smear = _mm_or_si128(m, _mm_srli_epi16(m, 1));
        smear = _mm_or_si128(smear, _mm_srli_epi16(smear, 2));
        smear = _mm_or_si128(smear, _mm_srli_epi16(smear, 4));
        smear = _mm_or_si128(smear, _mm_srli_epi16(smear, 8));
        const __m128i top = _mm_xor_si128(smear, _mm_srli_epi16(smear, 1));
        const __m128i code = _mm_or_si128(_mm_xor_si128(m, top), _mm_and_si128(top, _mm_srai_epi16(v, 15)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(layout->store_code + 8 * r), code);
        lengths_of[r] = _mm_max_epi16(lengths(m), one);
        // The DC is in no mask.
        magnitudes[r] = r == 0 ? _mm_slli_si128(_mm_srli_si128(m, 2), 2) : m;
        all = _mm_or_si128(all, magnitudes[r]);
    }
    for (int r = 0; r < 8; r += 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(layout->store_length + 8 * r),
                         _mm_packus_epi16(lengths_of[r], lengths_of[r + 1]));
    }
    all = _mm_or_si128(all, _mm_srli_si128(all, 8));
    all = _mm_or_si128(all, _mm_srli_si128(all, 4));
    all = _mm_or_si128(all, _mm_srli_si128(all, 2));
    const int passes = std::bit_width(static_cast<unsigned>(_mm_cvtsi128_si32(all) & 0xFFFF));
    layout->passes = passes;
    for (int p = 0; p < 16; ++p) {
        uint64_t mask = 0;
        if (p < passes) {
            const __m128i below = _mm_set1_epi16(static_cast<int16_t>((1 << p) - 1));
            for (int r = 0; r < 8; r += 2) {
                const __m128i bytes = _mm_packs_epi16(_mm_cmpgt_epi16(magnitudes[r], below),
                                                      _mm_cmpgt_epi16(magnitudes[r + 1], below));
                mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(bytes))} << (8 * r);
            }
        }
        layout->at_least[p] = mask;
    }
}

}  // namespace kivo::encoder
