#include <immintrin.h>

#include "convert/x86/wide_groups.h"

namespace kivo {
namespace {

struct Colours12 {
    __m256i red, green, blue;
};

inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Eight chroma samples scaled once, then each repeated for the two pixels of its pair (a
// widening to 32 bits and a shift do the repeat without a cross-lane shuffle of their own).
inline __m256i chroma16(const uint8_t* p, int shift) {
    __m128i c = _mm_cvtepu8_epi16(load8(p));
    c = _mm_mulhi_epi16(_mm_sll_epi16(c, _mm_cvtsi32_si128(shift)), _mm_set1_epi16(static_cast<short>(SIMD_CHROMA_MULTIPLIER)));
    __m256i wide = _mm256_cvtepu16_epi32(c);
    return _mm256_or_si256(wide, _mm256_slli_epi32(wide, 16));
}

inline Colours12 convert16(const GroupRun& r, __m256i wr, __m256i wg, __m256i wb) {
    __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.luma)));
    y = _mm256_mulhi_epi16(_mm256_slli_epi16(y, 6), _mm256_set1_epi16(static_cast<short>(SIMD_LUMA_MULTIPLIER)));
    __m256i u = chroma16(r.cb, 4);
    __m256i v = chroma16(r.cr, 5);
    __m256i red = _mm256_add_epi16(y, _mm256_add_epi16(v, v));
    __m256i green = _mm256_sub_epi16(y, _mm256_add_epi16(u, v));
    __m256i blue = _mm256_add_epi16(y, _mm256_add_epi16(_mm256_slli_epi16(u, 2), u));
    const __m256i sub = _mm256_set1_epi16(static_cast<short>(SIMD_BIAS_SUBTRAHEND));
    return Colours12{_mm256_subs_epu16(_mm256_adds_epi16(red, wr), sub),
                     _mm256_subs_epu16(_mm256_adds_epi16(green, wg), sub),
                     _mm256_subs_epu16(_mm256_adds_epi16(blue, wb), sub)};
}

inline __m256i word(int channel) {
    return _mm256_set1_epi64x(static_cast<long long>(conversion_tables().dither_words[channel][0]));
}

inline __m256i place(__m256i c, int reduction, int position) {
    return _mm256_sll_epi16(_mm256_srl_epi16(c, _mm_cvtsi32_si128(reduction)), _mm_cvtsi32_si128(position));
}

template <bool RedHigh, bool Alpha>
void rgb32_pairs(GroupRun& r) {
    const __m256i wr = word(CHANNEL_RED), wg = word(CHANNEL_GREEN), wb = word(CHANNEL_BLUE);
    for (uint32_t i = 0; i < r.pairs; ++i) {
        Colours12 c = convert16(r, wr, wg, wb);
        __m256i red = _mm256_srli_epi16(c.red, 4);
        __m256i green = _mm256_slli_epi16(_mm256_srli_epi16(c.green, 4), 8);
        __m256i blue = _mm256_srli_epi16(c.blue, 4);
        __m256i low = _mm256_or_si256(RedHigh ? blue : red, green);
        __m256i high = RedHigh ? red : blue;
        if constexpr (Alpha) {
            __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.alpha)));
            high = _mm256_or_si256(high, _mm256_slli_epi16(a, 8));
            r.alpha += 16;
        }
        __m256i first = _mm256_unpacklo_epi16(low, high);   // pixels 0-3 and 8-11
        __m256i second = _mm256_unpackhi_epi16(low, high);  // pixels 4-7 and 12-15
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.dest), _mm256_permute2x128_si256(first, second, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.dest + 32), _mm256_permute2x128_si256(first, second, 0x31));
        r.dest += 64;
        r.luma += 16;
        r.cb += 8;
        r.cr += 8;
    }
}

}  // namespace

void rgb32_group_pairs_avx2(GroupRun& r, bool red_high, bool with_alpha) {
    if (red_high) with_alpha ? rgb32_pairs<true, true>(r) : rgb32_pairs<true, false>(r);
    else with_alpha ? rgb32_pairs<false, true>(r) : rgb32_pairs<false, false>(r);
}

void rgb16_group_pairs_avx2(GroupRun& r, const ChannelLayout& l, bool with_alpha, int bytes_out) {
    const __m256i wr = word(CHANNEL_RED), wg = word(CHANNEL_GREEN), wb = word(CHANNEL_BLUE);
    for (uint32_t i = 0; i < r.pairs; ++i) {
        Colours12 c = convert16(r, wr, wg, wb);
        __m256i p = _mm256_or_si256(_mm256_or_si256(place(c.red, l.red_reduction, l.red_position),
                                                    place(c.green, l.green_reduction, l.green_position)),
                                    place(c.blue, l.blue_reduction, l.blue_position));
        if (with_alpha) {
            __m256i a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r.alpha)));
            p = _mm256_or_si256(p, place(a, l.alpha_reduction, l.alpha_position));
            r.alpha += 16;
        }
        if (bytes_out == 1) {
            __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(p), _mm256_extracti128_si256(p, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(r.dest), bytes);
            r.dest += 16;
        } else {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.dest), p);
            r.dest += 32;
        }
        r.luma += 16;
        r.cb += 8;
        r.cr += 8;
    }
}

}  // namespace kivo
