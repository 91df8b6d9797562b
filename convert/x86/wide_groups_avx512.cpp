// AVX-512 (F and BW) steps of 64 pixels for the 32-bit converters, with the arithmetic of the
// 32-pixel AVX2 steps: each chroma sample scaled once, the biases folded in at chroma rate and the
// clamp left to the byte pack. As there, the sources are arranged once at load time so that the
// in-lane unpacks and packs that follow, the output's included, land the pixels in memory order;
// here a register has four 128-bit lanes, and lane l of each output register holds pixels
// 4l to 4l + 3 of its 16.
//
// Working back from the stores: after the byte pack, byte j of lane l in a channel's register is
// pixel 16 * (j / 4) + 4l + j % 4. So the low 16-bit register of luma needs, in lane l, the pixels
// of 4-byte blocks l and 4 + l, the high register those of blocks 8 + l and 12 + l; one dword
// permute of the 64 luma bytes puts the four blocks of lane l into lane l, and the unpacks against
// zero widen them. The alpha bytes take the same permute and are then already in the pack's order.
// The chroma terms at chroma rate hold, in lane l, the sample pairs l, 4 + l, 8 + l, 12 + l (the
// in-lane interleave of such a register with itself gives the pixel pairs), for Cb and Cr side by
// side after one two-source word permute.
//
// The compiler's own AVX-512 header fills the unused operands of some intrinsics with a
// deliberately undefined value, which its uninitialised-use warning then reports in the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "convert/convert_functions.h"
#include "convert/pixel_store.h"
#include "convert/x86/simd_converters.h"
#include "convert/x86/wide_groups.h"

namespace kivo {
namespace {

constexpr short CHROMA_U_FACTOR = SIMD_CHROMA_MULTIPLIER / 16;
constexpr short CHROMA_V_FACTOR = SIMD_CHROMA_MULTIPLIER / 8;
static_assert(CHROMA_U_FACTOR * 16 == SIMD_CHROMA_MULTIPLIER);

struct Constants {
    __m512i red_bias, green_bias, blue_bias, luma_multiplier, u_factor, v_factor;
    __m512i block_order;   // dwords: lane l takes the 4-byte blocks l, 4 + l, 8 + l, 12 + l
    __m512i sample_pairs;  // words: Cb pairs l, 4 + l, 8 + l, 12 + l, then the same of Cr
};

// Word indices of the two-source permute: 0-15 the Cb pairs, 32-47 the Cr pairs.
alignas(64) constexpr uint16_t SAMPLE_PAIRS[32] = {0,  4,  8,  12, 32, 36, 40, 44, 1,  5,  9,
                                                   13, 33, 37, 41, 45, 2,  6,  10, 14, 34, 38,
                                                   42, 46, 3,  7,  11, 15, 35, 39, 43, 47};

// The channel's bias word less the subtrahend (wrapping in 16 bits), when it is one value for
// both columns of the current row.
inline bool pair_bias(uint64_t word, __m512i* bias) {
    if (dither_lane(word, 0) != dither_lane(word, 1)) return false;
    *bias = _mm512_set1_epi16(static_cast<short>(dither_lane(word, 0) - SIMD_BIAS_SUBTRAHEND));
    return true;
}

// The top 8 bits of one channel for the 64 pixels in the pack's order, from the chroma-rate term
// with its bias.
inline __m512i channel_bytes(__m512i y_low, __m512i y_high, __m512i term) {
    return _mm512_packus_epi16(
        _mm512_srai_epi16(_mm512_add_epi16(y_low, _mm512_unpacklo_epi16(term, term)), 4),
        _mm512_srai_epi16(_mm512_add_epi16(y_high, _mm512_unpackhi_epi16(term, term)), 4));
}

// The sources of one step: all 64 pixels, or (Full false) the first `pixels` of them, a multiple
// of 8, with nothing read past them (the masked loads read zeros there).
template <bool Full>
struct Sources {
    __m512i luma, cb, cr;
    __mmask64 pixel_mask = 0, chroma_mask = 0;
    Sources(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t pixels) {
        if constexpr (Full) {
            (void)pixels;
            luma = _mm512_loadu_si512(y);
            cb = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u)));
            cr = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)));
        } else {
            pixel_mask = _cvtu64_mask64(~uint64_t{0} >> (64 - pixels));
            chroma_mask = _cvtu64_mask64(~uint64_t{0} >> (64 - pixels / 2));
            luma = _mm512_maskz_loadu_epi8(pixel_mask, y);
            cb = _mm512_maskz_loadu_epi8(chroma_mask, u);
            cr = _mm512_maskz_loadu_epi8(chroma_mask, v);
        }
    }
    __m512i alpha(const uint8_t* a) const {
        if constexpr (Full) return _mm512_loadu_si512(a);
        return _mm512_maskz_loadu_epi8(pixel_mask, a);
    }
};

// One step of 64 pixels, or with Full false of `pixels` (8 to 56, a multiple of 8): the stores
// are then masked to them.
template <bool RedHigh, bool Alpha, bool Full>
inline void rgb32_step(const Constants& k, uint8_t* d, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                       const uint8_t* a, uint32_t pixels = 64) {
    const __m512i zero = _mm512_setzero_si512();
    const Sources<Full> in(y, cb, cr, pixels);
    // Samples as c * 256 (the high byte of each word), Cb below Cr in every lane.
    const __m512i pairs = _mm512_permutex2var_epi16(in.cb, k.sample_pairs, in.cr);
    const __m512i u = _mm512_mulhi_epu16(_mm512_unpacklo_epi8(zero, pairs), k.u_factor);
    const __m512i v = _mm512_mulhi_epu16(_mm512_unpackhi_epi8(zero, pairs), k.v_factor);
    const __m512i red = _mm512_add_epi16(_mm512_add_epi16(v, v), k.red_bias);
    const __m512i green = _mm512_sub_epi16(k.green_bias, _mm512_add_epi16(u, v));
    const __m512i blue = _mm512_add_epi16(_mm512_add_epi16(_mm512_slli_epi16(u, 2), u), k.blue_bias);

    const __m512i luma = _mm512_permutexvar_epi32(k.block_order, in.luma);
    const __m512i y_low =
        _mm512_mulhi_epi16(_mm512_slli_epi16(_mm512_unpacklo_epi8(luma, zero), 6), k.luma_multiplier);
    const __m512i y_high =
        _mm512_mulhi_epi16(_mm512_slli_epi16(_mm512_unpackhi_epi8(luma, zero), 6), k.luma_multiplier);
    const __m512i r8 = channel_bytes(y_low, y_high, red);
    const __m512i g8 = channel_bytes(y_low, y_high, green);
    const __m512i b8 = channel_bytes(y_low, y_high, blue);
    const __m512i top = Alpha ? _mm512_permutexvar_epi32(k.block_order, in.alpha(a)) : zero;
    // Bytes 0 and 1 of each pixel, then bytes 2 and 3; one more interleave gives the pixels.
    const __m512i first = RedHigh ? b8 : r8, third = RedHigh ? r8 : b8;
    const __m512i low_a = _mm512_unpacklo_epi8(first, g8), high_a = _mm512_unpacklo_epi8(third, top);
    const __m512i low_b = _mm512_unpackhi_epi8(first, g8), high_b = _mm512_unpackhi_epi8(third, top);
    const __m512i out0 = _mm512_unpacklo_epi16(low_a, high_a), out1 = _mm512_unpackhi_epi16(low_a, high_a);
    const __m512i out2 = _mm512_unpacklo_epi16(low_b, high_b), out3 = _mm512_unpackhi_epi16(low_b, high_b);
    if constexpr (Full) {
        _mm512_storeu_si512(d, out0);  // pixels 0-15
        _mm512_storeu_si512(d + 64, out1);
        _mm512_storeu_si512(d + 128, out2);
        _mm512_storeu_si512(d + 192, out3);  // pixels 48-63
    } else {
        // A masked store is slow on some processors even where its mask is all zeros: the
        // registers the short step fills are stored plainly, and only one that holds its last 8
        // pixels alone is masked.
        __m512i last = out0;
        if (pixels >= 16) _mm512_storeu_si512(d, out0), last = out1;
        if (pixels >= 32) _mm512_storeu_si512(d + 64, out1), last = out2;
        if (pixels >= 48) _mm512_storeu_si512(d + 128, out2), last = out3;
        if (pixels & 8) _mm512_mask_storeu_epi32(d + 4 * (pixels & ~15u), 0xFF, last);
    }
}

// The positions of a row's run, kept in registers through the steps, which are inlined into the
// row for that: a record in memory written with 8-byte stores and read back in one wider load (as
// the compiler likes to copy such records) stalls on the store forwarding.
struct Positions {
    uint8_t* dest;
    const uint8_t *luma, *cb, *cr, *alpha;
};

template <bool RedHigh, bool Alpha>
[[gnu::always_inline]] inline Positions rgb32_steps(Positions p, uint32_t groups, const Constants& k) {
    uint8_t* d = p.dest;
    const uint8_t *y = p.luma, *cb = p.cb, *cr = p.cr, *a = p.alpha;
    for (uint32_t i = 0, steps = groups / 8; i < steps; ++i) {
        rgb32_step<RedHigh, Alpha, true>(k, d, y, cb, cr, a);
        d += 4 * 64, y += 64, cb += 32, cr += 32;
        if constexpr (Alpha) a += 64;
    }
    // The groups left: one shorter step.
    if (const uint32_t pixels = 8 * (groups & 7)) {
        rgb32_step<RedHigh, Alpha, false>(k, d, y, cb, cr, a, pixels);
        d += 4 * pixels, y += pixels, cb += pixels / 2, cr += pixels / 2;
        if constexpr (Alpha) a += pixels;
    }
    return Positions{d, y, cb, cr, a};
}

// The constants of the current row; false when a bias word differs between the columns of a pair.
[[gnu::always_inline]] inline bool rgb32_constants(const ConversionTables& t, Constants* k) {
    if (!pair_bias(t.dither_words[CHANNEL_RED][0], &k->red_bias) ||
        !pair_bias(t.dither_words[CHANNEL_GREEN][0], &k->green_bias) ||
        !pair_bias(t.dither_words[CHANNEL_BLUE][0], &k->blue_bias))
        return false;
    k->luma_multiplier = _mm512_set1_epi16(static_cast<short>(SIMD_LUMA_MULTIPLIER));
    k->u_factor = _mm512_set1_epi16(CHROMA_U_FACTOR);
    k->v_factor = _mm512_set1_epi16(CHROMA_V_FACTOR);
    k->block_order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    k->sample_pairs = _mm512_load_si512(SAMPLE_PAIRS);
    return true;
}

[[gnu::always_inline]] inline Positions rgb32_groups(Positions p, uint32_t groups, const Constants& k,
                                                     bool red_high, bool with_alpha) {
    if (red_high)
        return with_alpha ? rgb32_steps<true, true>(p, groups, k) : rgb32_steps<true, false>(p, groups, k);
    return with_alpha ? rgb32_steps<false, true>(p, groups, k) : rgb32_steps<false, false>(p, groups, k);
}

// The whole row in this one function, as the changed-block copy calls it once per run: the pixels
// before the first column that is a multiple of 8 through the plain row (whose bytes the steps
// give), then every group in the steps. Rows whose bias words the steps cannot take go to the
// AVX2 row.
template <bool Alpha>
uint32_t rgb32_row(RowCursor* c, uint32_t n, uint32_t x) {
    constexpr RowFunction plain = Alpha ? row_fixed_rgb32_alpha : row_fixed_rgb32;
    if (n < 8) return plain(c, n, x);
    const uint32_t lead = (8 - x) & 7;
    if (lead) plain(c, lead, x);  // ends on a multiple of 8, so it takes every pixel
    const ConversionTables& t = conversion_tables();
    Constants k;
    if (!rgb32_constants(t, &k))
        return (Alpha ? row_simd_rgb32_alpha_avx2 : row_simd_rgb32_avx2)(c, n - lead, x + lead);
    const Positions p = rgb32_groups(Positions{c->dest, c->luma, c->u, c->v, c->alpha}, (n - lead) >> 3, k,
                                     t.layout.red_position >= 16, Alpha);
    c->dest = p.dest;
    c->luma = p.luma;
    c->u = p.cb;
    c->v = p.cr;
    if constexpr (Alpha) c->alpha = p.alpha;
    return (n - lead) & 7;
}

// Every run of a row in one call: the constants once for the row (its bias words hold for all its
// columns), then each run from the row's start with its positions in registers. A run that does
// not start on a multiple of 8, is shorter than a group or meets bias words the steps cannot take
// goes through the row above as the row loop would hand it; the pixels after the last group
// through the plain row.
template <bool Alpha>
void rgb32_runs(const RowCursor* row, const PixelRun* runs, uint32_t count, uint32_t x) {
    constexpr RowFunction plain = Alpha ? row_fixed_rgb32_alpha : row_fixed_rgb32;
    const ConversionTables& t = conversion_tables();
    Constants k;
    const bool steps = rgb32_constants(t, &k);
    const bool red_high = t.layout.red_position >= 16;
    auto through = [&](RowFunction convert, const Positions& p, uint32_t n, uint32_t column) {
        RowCursor c = *row;
        c.dest = p.dest, c.luma = p.luma, c.u = p.cb, c.v = p.cr, c.alpha = p.alpha;
        while (n > 0) {
            const uint32_t left = convert(&c, n, column);
            if (left >= n) break;
            column += n - left;
            n = left;
        }
    };
    for (uint32_t i = 0; i < count; ++i) {
        const PixelRun& g = runs[i];
        const uint32_t column = x + g.start;
        const intptr_t chroma = static_cast<intptr_t>(column / 2 - x / 2);
        Positions p{step_bytes(row->dest, 4 * static_cast<intptr_t>(g.start)), step_bytes(row->luma, g.start),
                    step_bytes(row->u, chroma), step_bytes(row->v, chroma), step_bytes(row->alpha, g.start)};
        if (!steps || g.length < 8 || (column & 7)) {
            through(rgb32_row<Alpha>, p, g.length, column);
            continue;
        }
        p = rgb32_groups(p, g.length >> 3, k, red_high, Alpha);
        if (g.length & 7) through(plain, p, g.length & 7, column + (g.length & ~7u));
    }
}

}  // namespace

void runs_simd_rgb32_avx512(const RowCursor* c, const PixelRun* runs, uint32_t count, uint32_t x) {
    rgb32_runs<false>(c, runs, count, x);
}
void runs_simd_rgb32_alpha_avx512(const RowCursor* c, const PixelRun* runs, uint32_t count, uint32_t x) {
    rgb32_runs<true>(c, runs, count, x);
}

uint32_t rgb32_groups_avx512(GroupRun& r, bool red_high, bool with_alpha) {
    Constants k;
    if (!rgb32_constants(conversion_tables(), &k)) return 0;
    const Positions p =
        rgb32_groups(Positions{r.dest, r.luma, r.cb, r.cr, r.alpha}, r.steps, k, red_high, with_alpha);
    r.dest = p.dest, r.luma = p.luma, r.cb = p.cb, r.cr = p.cr, r.alpha = p.alpha;
    return r.steps;
}

uint32_t row_simd_rgb32_avx512(RowCursor* c, uint32_t n, uint32_t x) { return rgb32_row<false>(c, n, x); }
uint32_t row_simd_rgb32_alpha_avx512(RowCursor* c, uint32_t n, uint32_t x) {
    return rgb32_row<true>(c, n, x);
}

}  // namespace kivo
