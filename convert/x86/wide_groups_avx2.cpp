// AVX2 steps of 32 pixels. The in-lane unpacks of AVX2 work on the two 128-bit halves of a
// register separately, so a plain load-unpack-store would leave the pixels of each output
// register half in the wrong places and need cross-lane fixing at the end. Instead the 32
// source pixels are arranged once at load time (one permute of the luma bytes and one of the
// chroma words) so that every later unpack, the output's included, lands the pixels in memory
// order. The arrangement moves pixels in blocks of two or four, so a pixel's column parity,
// and with it its dither lane, stays what it was.
#include <immintrin.h>

#include "convert/x86/wide_groups.h"

namespace kivo {
namespace {

// Which pixels the 16 lanes of the low and high colour vectors hold:
//   InLane  low = 0-7 | 16-23,          high = 8-15 | 24-31    (bytes: one pack gives memory order)
//   Natural low = 0-7 | 8-15,           high = 16-23 | 24-31   (16-bit pixels: stored as they stand)
//   Dword   low = 0-3, 8-11 | 4-7, 12-15, high = the same + 16  (32-bit: one unpack gives memory order)
enum class Order { InLane, Natural, Dword };

template <Order O>
inline __m256i arrange(__m256i v) {
    if constexpr (O == Order::InLane) return v;
    else if constexpr (O == Order::Natural) return _mm256_permute4x64_epi64(v, 0xD8);
    else return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

inline __m256i load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// 32 bytes (luma or alpha) as two vectors of 16-bit lanes in the order O.
template <Order O>
struct Bytes16 {
    __m256i low, high;
    explicit Bytes16(const uint8_t* p) {
        __m256i b = arrange<O>(load32(p));
        low = _mm256_unpacklo_epi8(b, _mm256_setzero_si256());
        high = _mm256_unpackhi_epi8(b, _mm256_setzero_si256());
    }
};

// The chroma terms of the three sums (2v, u + v, 4u + u), formed once for the 16 samples and
// then repeated for the two pixels of each pair. The sums wrap at 16 bits, so forming a term
// before the luma is added gives the same value as forming it per pixel.
struct ChromaTerms {
    __m256i red[2], green[2], blue[2];  // [0] for the low colour vector, [1] for the high
};

inline void repeat_for_pairs(__m256i t, __m256i out[2]) {
    out[0] = _mm256_unpacklo_epi16(t, t);
    out[1] = _mm256_unpackhi_epi16(t, t);
}

template <Order O>
inline ChromaTerms chroma_terms(const uint8_t* cb, const uint8_t* cr) {
    const __m256i mul = _mm256_set1_epi16(static_cast<short>(SIMD_CHROMA_MULTIPLIER));
    __m256i u = _mm256_mulhi_epi16(_mm256_slli_epi16(arrange<O>(_mm256_cvtepu8_epi16(load16(cb))), 4), mul);
    __m256i v = _mm256_mulhi_epi16(_mm256_slli_epi16(arrange<O>(_mm256_cvtepu8_epi16(load16(cr))), 5), mul);
    ChromaTerms t;
    repeat_for_pairs(_mm256_add_epi16(v, v), t.red);
    repeat_for_pairs(_mm256_add_epi16(u, v), t.green);
    repeat_for_pairs(_mm256_add_epi16(_mm256_slli_epi16(u, 2), u), t.blue);
    return t;
}

struct Colours12 {
    __m256i red, green, blue;
};

struct BiasWords {
    __m256i red, green, blue, subtrahend;
    BiasWords() {
        const ConversionTables& t = conversion_tables();
        red = _mm256_set1_epi64x(static_cast<long long>(t.dither_words[CHANNEL_RED][0]));
        green = _mm256_set1_epi64x(static_cast<long long>(t.dither_words[CHANNEL_GREEN][0]));
        blue = _mm256_set1_epi64x(static_cast<long long>(t.dither_words[CHANNEL_BLUE][0]));
        subtrahend = _mm256_set1_epi16(static_cast<short>(SIMD_BIAS_SUBTRAHEND));
    }
};

inline __m256i scaled_luma(__m256i y) {
    return _mm256_mulhi_epi16(_mm256_slli_epi16(y, 6), _mm256_set1_epi16(static_cast<short>(SIMD_LUMA_MULTIPLIER)));
}

// One colour vector: h selects the low (0) or high (1) half of the step.
inline Colours12 colours(__m256i y_scaled, const ChromaTerms& t, int h, const BiasWords& w) {
    __m256i red = _mm256_add_epi16(y_scaled, t.red[h]);
    __m256i green = _mm256_sub_epi16(y_scaled, t.green[h]);
    __m256i blue = _mm256_add_epi16(y_scaled, t.blue[h]);
    return Colours12{_mm256_subs_epu16(_mm256_adds_epi16(red, w.red), w.subtrahend),
                     _mm256_subs_epu16(_mm256_adds_epi16(green, w.green), w.subtrahend),
                     _mm256_subs_epu16(_mm256_adds_epi16(blue, w.blue), w.subtrahend)};
}

template <bool RedHigh, bool Alpha>
void rgb32_steps(GroupRun& r) {
    const BiasWords w;
    uint8_t* d = r.dest;
    const uint8_t *y = r.luma, *cb = r.cb, *cr = r.cr, *a = r.alpha;
    for (uint32_t i = 0; i < r.steps; ++i) {
        const ChromaTerms t = chroma_terms<Order::Dword>(cb, cr);
        const Bytes16<Order::Dword> luma(y);
        __m256i alpha_high[2] = {};
        if constexpr (Alpha) {
            // The alpha byte lands in the high byte of each 16-bit lane: A << 8 for free.
            __m256i b = arrange<Order::Dword>(load32(a));
            alpha_high[0] = _mm256_unpacklo_epi8(_mm256_setzero_si256(), b);
            alpha_high[1] = _mm256_unpackhi_epi8(_mm256_setzero_si256(), b);
            a += WIDE_STEP_PIXELS;
        }
        const __m256i ys[2] = {scaled_luma(luma.low), scaled_luma(luma.high)};
        for (int h = 0; h < 2; ++h) {
            Colours12 c = colours(ys[h], t, h, w);
            __m256i red = _mm256_srli_epi16(c.red, 4);
            __m256i green = _mm256_slli_epi16(_mm256_srli_epi16(c.green, 4), 8);
            __m256i blue = _mm256_srli_epi16(c.blue, 4);
            __m256i low = _mm256_or_si256(RedHigh ? blue : red, green);
            __m256i high = RedHigh ? red : blue;
            if constexpr (Alpha) high = _mm256_or_si256(high, alpha_high[h]);
            store32(d + 64 * h, _mm256_unpacklo_epi16(low, high));       // pixels 16h + 0-7
            store32(d + 64 * h + 32, _mm256_unpackhi_epi16(low, high));  // pixels 16h + 8-15
        }
        d += 4 * WIDE_STEP_PIXELS;
        y += WIDE_STEP_PIXELS;
        cb += WIDE_STEP_PIXELS / 2;
        cr += WIDE_STEP_PIXELS / 2;
    }
    r.dest = d, r.luma = y, r.cb = cb, r.cr = cr, r.alpha = a;
}

struct Placement {
    __m128i red_down, red_up, green_down, green_up, blue_down, blue_up, alpha_down, alpha_up;
    explicit Placement(const ChannelLayout& l)
        : red_down(_mm_cvtsi32_si128(l.red_reduction)),
          red_up(_mm_cvtsi32_si128(l.red_position)),
          green_down(_mm_cvtsi32_si128(l.green_reduction)),
          green_up(_mm_cvtsi32_si128(l.green_position)),
          blue_down(_mm_cvtsi32_si128(l.blue_reduction)),
          blue_up(_mm_cvtsi32_si128(l.blue_position)),
          alpha_down(_mm_cvtsi32_si128(l.alpha_reduction)),
          alpha_up(_mm_cvtsi32_si128(l.alpha_position)) {}
};

inline __m256i place(__m256i c, __m128i down, __m128i up) { return _mm256_sll_epi16(_mm256_srl_epi16(c, down), up); }

// Bytes == 1: palette indices; Bytes == 2: 16-bit pixels.
template <int Bytes, bool Alpha>
void rgb16_steps(GroupRun& r, const ChannelLayout& l) {
    constexpr Order O = Bytes == 1 ? Order::InLane : Order::Natural;
    const BiasWords w;
    const Placement s(l);
    uint8_t* d = r.dest;
    const uint8_t *y = r.luma, *cb = r.cb, *cr = r.cr, *a = r.alpha;
    for (uint32_t i = 0; i < r.steps; ++i) {
        const ChromaTerms t = chroma_terms<O>(cb, cr);
        const Bytes16<O> luma(y);
        const __m256i ys[2] = {scaled_luma(luma.low), scaled_luma(luma.high)};
        __m256i p[2];
        for (int h = 0; h < 2; ++h) {
            Colours12 c = colours(ys[h], t, h, w);
            p[h] = _mm256_or_si256(_mm256_or_si256(place(c.red, s.red_down, s.red_up),
                                                   place(c.green, s.green_down, s.green_up)),
                                   place(c.blue, s.blue_down, s.blue_up));
        }
        if constexpr (Alpha) {
            const Bytes16<O> alpha(a);
            p[0] = _mm256_or_si256(p[0], place(alpha.low, s.alpha_down, s.alpha_up));
            p[1] = _mm256_or_si256(p[1], place(alpha.high, s.alpha_down, s.alpha_up));
            a += WIDE_STEP_PIXELS;
        }
        if constexpr (Bytes == 1) {
            store32(d, _mm256_packus_epi16(p[0], p[1]));  // indices fit a byte: the pack is exact
        } else {
            store32(d, p[0]);
            store32(d + 32, p[1]);
        }
        d += Bytes * WIDE_STEP_PIXELS;
        y += WIDE_STEP_PIXELS;
        cb += WIDE_STEP_PIXELS / 2;
        cr += WIDE_STEP_PIXELS / 2;
    }
    r.dest = d, r.luma = y, r.cb = cb, r.cr = cr, r.alpha = a;
}

template <bool ChromaFirst>
void packed_steps(GroupRun& r) {
    uint8_t* d = r.dest;
    const uint8_t *y = r.luma, *cb = r.cb, *cr = r.cr;
    for (uint32_t i = 0; i < r.steps; ++i) {
        // Luma as 0-7, 16-23 | 8-15, 24-31 and the chroma pairs to match, so that the two
        // in-lane interleaves give pixels 0-15 and 16-31 in memory order.
        __m256i luma = _mm256_permute4x64_epi64(load32(y), 0xD8);
        __m128i u = load16(cb), v = load16(cr);
        __m256i uv = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(u, v)), _mm_unpackhi_epi8(u, v), 1);
        uv = _mm256_permute4x64_epi64(uv, 0xD8);
        if constexpr (ChromaFirst) {
            store32(d, _mm256_unpacklo_epi8(uv, luma));
            store32(d + 32, _mm256_unpackhi_epi8(uv, luma));
        } else {
            store32(d, _mm256_unpacklo_epi8(luma, uv));
            store32(d + 32, _mm256_unpackhi_epi8(luma, uv));
        }
        d += 2 * WIDE_STEP_PIXELS;
        y += WIDE_STEP_PIXELS;
        cb += WIDE_STEP_PIXELS / 2;
        cr += WIDE_STEP_PIXELS / 2;
    }
    r.dest = d, r.luma = y, r.cb = cb, r.cr = cr;
}

}  // namespace

void rgb32_group_steps_avx2(GroupRun& r, bool red_high, bool with_alpha) {
    if (red_high) with_alpha ? rgb32_steps<true, true>(r) : rgb32_steps<true, false>(r);
    else with_alpha ? rgb32_steps<false, true>(r) : rgb32_steps<false, false>(r);
}

void rgb16_group_steps_avx2(GroupRun& r, const ChannelLayout& l, bool with_alpha, int bytes_out) {
    if (bytes_out == 1) with_alpha ? rgb16_steps<1, true>(r, l) : rgb16_steps<1, false>(r, l);
    else with_alpha ? rgb16_steps<2, true>(r, l) : rgb16_steps<2, false>(r, l);
}

void packed_group_steps_avx2(GroupRun& r, bool chroma_first) {
    chroma_first ? packed_steps<true>(r) : packed_steps<false>(r);
}

}  // namespace kivo
