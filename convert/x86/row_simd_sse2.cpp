// SSE2 RGB, palette and packed 4:2:2 row converters. Eight pixels (four chroma pairs) per step,
// each step starting at a column that is a multiple of 8; the pixels before and after the
// groups go through the same arithmetic in scalar form.
#include <emmintrin.h>

#include <cstring>

#include "convert/pixel_store.h"
#include "convert/row_fixed.h"
#include "convert/x86/simd_converters.h"
#include "convert/x86/wide_groups.h"
#include "convert/yuv_to_rgb.h"

namespace kivo {
namespace {

// Reads exactly 8 bytes, at any alignment, so a group never touches samples past its own eight
// pixels; the zero bytes widen each sample to a 16-bit word.
inline __m128i load8(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Four chroma samples, each repeated for the two pixels of its pair.
inline __m128i load4_paired(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(w)), _mm_setzero_si128());
    return _mm_unpacklo_epi16(v, v);
}

// Eight pixels, one 16-bit word per channel. store_group shifts the words right by 4 and ORs the
// results together without a mask, so a word must stay within 0 to 4095.
struct Colours12 {
    __m128i red, green, blue;
};

// The bias added to each channel, with the dither in it: four 16-bit words repeated twice. Groups
// start at multiples of 8, so lane k always serves columns whose low two bits equal those of k.
// The row loops swap the dither phase between rows, so this has to be built anew in each call.
struct Words {
    __m128i red, green, blue;
    explicit Words(const ConversionTables& t) {
        red = _mm_set1_epi64x(static_cast<long long>(t.dither_words[CHANNEL_RED][0]));
        green = _mm_set1_epi64x(static_cast<long long>(t.dither_words[CHANNEL_GREEN][0]));
        blue = _mm_set1_epi64x(static_cast<long long>(t.dither_words[CHANNEL_BLUE][0]));
    }
};

// With u scaled by 16 and v by 32 before the shared multiplier, the sums below weight the raw
// samples as 64 cr for red, -16 cb - 32 cr for green and 80 cb for blue. No offset is subtracted
// from the samples here, so it has to come in through w and the subtrahend.
inline Colours12 convert8(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, const Words& w) {
    const __m128i luma_mul = _mm_set1_epi16(static_cast<short>(SIMD_LUMA_MULTIPLIER));
    const __m128i chroma_mul = _mm_set1_epi16(static_cast<short>(SIMD_CHROMA_MULTIPLIER));
    const __m128i subtrahend = _mm_set1_epi16(static_cast<short>(SIMD_BIAS_SUBTRAHEND));
    __m128i y = _mm_mulhi_epi16(_mm_slli_epi16(load8(luma), 6), luma_mul);
    __m128i u = _mm_mulhi_epi16(_mm_slli_epi16(load4_paired(cb), 4), chroma_mul);
    __m128i v = _mm_mulhi_epi16(_mm_slli_epi16(load4_paired(cr), 5), chroma_mul);
    // These plain adds cannot wrap: whatever the multipliers, the high halves are at most 8160 for
    // y, 2040 for u and 4080 for v in magnitude, so the largest sum, y + 5u, stays within 18360.
    __m128i red = _mm_add_epi16(y, _mm_add_epi16(v, v));
    __m128i green = _mm_sub_epi16(y, _mm_add_epi16(u, v));
    __m128i blue = _mm_add_epi16(y, _mm_add_epi16(_mm_slli_epi16(u, 2), u));
    // Clamps both ends without a compare: the signed add saturates at 32767, then the unsigned
    // subtract stops at 0. The bias must keep the sum non-negative, since the subtract would read
    // a negative word as a large one.
    return Colours12{_mm_subs_epu16(_mm_adds_epi16(red, w.red), subtrahend),
                     _mm_subs_epu16(_mm_adds_epi16(green, w.green), subtrahend),
                     _mm_subs_epu16(_mm_adds_epi16(blue, w.blue), subtrahend)};
}

// Drops the low bits, then moves the rest into its field. Nothing is masked, so the reduction must
// leave no more bits than the field holds: 4095 with reduction 7 becomes 31, and at position 11 it
// is 0xF800. The counts are only known at run time, hence the shifts that take them from a
// register.
inline __m128i place(__m128i c12, int reduction, int position) {
    return _mm_sll_epi16(_mm_srl_epi16(c12, _mm_cvtsi32_si128(reduction)), _mm_cvtsi32_si128(position));
}

inline __m128i pack16(const Colours12& c, const ChannelLayout& l) {
    return _mm_or_si128(_mm_or_si128(place(c.red, l.red_reduction, l.red_position),
                                     place(c.green, l.green_reduction, l.green_position)),
                        place(c.blue, l.blue_reduction, l.blue_position));
}

using fixed_row::bytes_of;
using fixed_row::convert_scalar;
using fixed_row::Family;
using fixed_row::has_alpha;

// Writes eight pixels, 8 bytes for Pal8, 16 for the 16-bit families and 32 otherwise, at any
// alignment. The alpha pointer is read only by the two alpha families.
template <Family F>
inline void store_group(uint8_t* d, const Colours12& c, const uint8_t* alpha, const ChannelLayout& l) {
    if constexpr (F == Family::Pal8) {
        __m128i p = pack16(c, l);
        // The pack saturates rather than truncates, so the combined fields must fit in 8 bits.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(p, p));
    } else if constexpr (F == Family::Rgb16 || F == Family::Rgb16Alpha) {
        __m128i p = pack16(c, l);
        if constexpr (F == Family::Rgb16Alpha)
            p = _mm_or_si128(p, place(load8(alpha), l.alpha_reduction, l.alpha_position));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), p);
    } else {
        __m128i r = _mm_srli_epi16(c.red, 4);
        __m128i g = _mm_slli_epi16(_mm_srli_epi16(c.green, 4), 8);
        __m128i b = _mm_srli_epi16(c.blue, 4);
        // Red at bit 16 (B, G, R byte order) or at bit 0 (R, G, B).
        bool red_high = l.red_position >= 16;
        // Each pixel is built as two words, bytes 0 and 1 in low and bytes 2 and 3 in high. Red
        // 0x11, green 0x22, blue 0x33 and alpha 0xFF with red high give 0x2233 and 0xFF11, stored
        // as 33 22 11 FF. Without alpha the fourth byte is 0.
        __m128i low = _mm_or_si128(red_high ? b : r, g);
        __m128i high = red_high ? r : b;
        if constexpr (F == Family::Rgb32Alpha) high = _mm_or_si128(high, _mm_slli_epi16(load8(alpha), 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi16(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), _mm_unpackhi_epi16(low, high));
    }
}

// Wide: the 32-pixel AVX2 groups take the whole steps before the 8-pixel groups.
template <Family F, bool Wide>
uint32_t convert_row(RowCursor* c, uint32_t n, uint32_t x) {
    const ConversionTables& t = conversion_tables();
    const ChannelLayout& l = t.layout;
    // The return value is the number of pixels left, which the row loop passes in again from the
    // column reached. A tail of under 8 pixels therefore comes back through this line.
    if (n < 8) return n - convert_scalar<F>(c, n, x, l);
    uint32_t lead = (8 - x) & 7;
    if (lead) convert_scalar<F>(c, lead, x, l);
    // For x = 5 and n = 30 the lead is 3, three groups follow and 3 pixels are left at column 32.
    // With n at least 8, either the lead or the group count is non-zero, so each call makes
    // progress, without which convert_run would abandon the row.
    uint32_t groups = (n - lead) >> 3;
    constexpr int B = bytes_of<F>();
    // Taken after the lead, which has already moved the cursor.
    uint8_t* d = c->dest;
    const uint8_t* y = c->luma;
    const uint8_t* cb = c->u;
    const uint8_t* cr = c->v;
    const uint8_t* a = c->alpha;
    // Down to 16 pixels (32 for palette bytes): each pixel is cheaper there than in the
    // 8-pixel groups.
    if (Wide && groups >= (F == Family::Pal8 ? 4u : 2u)) {
        // The AVX2 functions advance the positions in run and return how many 8-pixel groups they
        // took; the loop below does the rest from there.
        GroupRun run{d, y, cb, cr, a, groups};
        if constexpr (F == Family::Rgb32 || F == Family::Rgb32Alpha)
            groups -= rgb32_groups_avx2(run, l.red_position >= 16, has_alpha<F>());
        else
            groups -= rgb16_groups_avx2(run, l, has_alpha<F>(), B);
        d = run.dest, y = run.luma, cb = run.cb, cr = run.cr, a = run.alpha;
    }
    const Words w(t);
    for (uint32_t g = 0; g < groups; ++g) {
        store_group<F>(d, convert8(y, cb, cr, w), a, l);
        d += 8 * B;
        y += 8;
        cb += 4;
        cr += 4;
        if constexpr (has_alpha<F>()) a += 8;
    }
    c->dest = d;
    c->luma = y;
    c->u = cb;
    c->v = cr;
    if constexpr (has_alpha<F>()) c->alpha = a;
    return (n - lead) & 7;
}

// Packed 4:2:2: eight pixels become sixteen interleaved bytes.
template <bool ChromaFirst, bool Wide>
uint32_t convert_packed(RowCursor* c, uint32_t n, uint32_t x) {
    // Works on the cursor directly. The first callback handles a pixel without its partner, the
    // second a whole pair.
    auto scalar = [c](uint32_t count, uint32_t col0) {
        return convert_in_pixel_order(
            count, col0,
            [&](uint32_t col) {
                // An odd column is the second half of its pair and carries cr, an even one cb.
                // Both chroma positions move on even for a lone pixel, which matches the sample
                // count in init_row_cursor: 5 pixels from column 0 use 3 samples.
                uint8_t chroma = (col & 1) ? c->v[0] : c->u[0];
                c->dest[ChromaFirst ? 1 : 0] = c->luma[0];
                c->dest[ChromaFirst ? 0 : 1] = chroma;
                c->luma += 1;
                c->u += 1;
                c->v += 1;
                c->dest += 2;
            },
            [&](uint32_t) {
                uint8_t y0 = c->luma[0], y1 = c->luma[1], cb = c->u[0], cr = c->v[0];
                uint8_t* d = c->dest;
                if (ChromaFirst) {
                    d[0] = cb, d[1] = y0, d[2] = cr, d[3] = y1;
                } else {
                    d[0] = y0, d[1] = cb, d[2] = y1, d[3] = cr;
                }
                c->luma += 2;
                c->u += 1;
                c->v += 1;
                c->dest += 4;
            });
    };
    if (n < 8) return n - scalar(n, x);
    uint32_t lead = (8 - x) & 7;
    if (lead) scalar(lead, x);
    uint32_t groups = (n - lead) >> 3;
    // Positions in locals: the stores could alias the cursor, which would otherwise be
    // reloaded and written back around every one of them.
    uint8_t* d = c->dest;
    const uint8_t *y = c->luma, *cb = c->u, *cr = c->v;
    if (Wide && groups >= WIDE_STEP_PIXELS / 8) {
        // The count here is in wide steps, not in 8-pixel groups as in convert_row. All of them
        // are taken, so only the remainder is left for the loop below.
        GroupRun run{d, y, cb, cr, nullptr, groups / (WIDE_STEP_PIXELS / 8)};
        packed_group_steps_avx2(run, ChromaFirst);
        d = run.dest, y = run.luma, cb = run.cb, cr = run.cr;
        groups %= WIDE_STEP_PIXELS / 8;
    }
    for (uint32_t g = 0; g < groups; ++g) {
        __m128i luma = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y));
        uint32_t u4, v4;
        std::memcpy(&u4, cb, 4);
        std::memcpy(&v4, cr, 4);
        // Interleaves to cb0 cr0 cb1 cr1 and so on; the next unpack weaves in the luma, giving y0
        // cb0 y1 cr0, or cb0 y0 cr0 y1 with chroma first.
        __m128i uv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(u4)),
                                       _mm_cvtsi32_si128(static_cast<int>(v4)));
        __m128i out = ChromaFirst ? _mm_unpacklo_epi8(uv, luma) : _mm_unpacklo_epi8(luma, uv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
        d += 16;
        y += 8;
        cb += 4;
        cr += 4;
    }
    c->dest = d;
    c->luma = y;
    c->u = cb;
    c->v = cr;
    return (n - lead) & 7;
}

}  // namespace

uint32_t row_simd_pal8(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_row<Family::Pal8, false>(c, n, x);
}
uint32_t row_simd_rgb16(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_row<Family::Rgb16, false>(c, n, x);
}
uint32_t row_simd_rgb16_alpha(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_row<Family::Rgb16Alpha, false>(c, n, x);
}
uint32_t row_simd_rgb32(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_row<Family::Rgb32, false>(c, n, x);
}
uint32_t row_simd_rgb32_alpha(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_row<Family::Rgb32Alpha, false>(c, n, x);
}
// The template arguments are ChromaFirst, then Wide.
uint32_t row_simd_yuy2(RowCursor* c, uint32_t n, uint32_t x) { return convert_packed<false, false>(c, n, x); }
uint32_t row_simd_uyvy(RowCursor* c, uint32_t n, uint32_t x) { return convert_packed<true, false>(c, n, x); }

// Nothing from here on tests the processor: these entries may be installed only once AVX2 is known
// to be present, as convert_functions_init_arch does.
uint32_t row_simd_pal8_avx2(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_row<Family::Pal8, true>(c, n, x);
}
uint32_t row_simd_rgb16_avx2(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_row<Family::Rgb16, true>(c, n, x);
}
uint32_t row_simd_rgb16_alpha_avx2(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_row<Family::Rgb16Alpha, true>(c, n, x);
}
uint32_t row_simd_rgb32_avx2(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_row<Family::Rgb32, true>(c, n, x);
}
uint32_t row_simd_rgb32_alpha_avx2(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_row<Family::Rgb32Alpha, true>(c, n, x);
}
uint32_t row_simd_yuy2_avx2(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_packed<false, true>(c, n, x);
}
uint32_t row_simd_uyvy_avx2(RowCursor* c, uint32_t n, uint32_t x) {
    return convert_packed<true, true>(c, n, x);
}

}  // namespace kivo
