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

// Which pixels the 16 lanes of the low (h = 0) and high (h = 1) colour vectors hold:
//   InLane  low = 0-7 | 16-23,             high = 8-15 | 24-31   (bytes: one pack gives memory order)
//   Natural low = 0-7 | 8-15,              high = 16-23 | 24-31  (16-bit pixels: stored as they stand)
//   Dword   low = 0-3, 8-11 | 4-7, 12-15,  high = the same + 16  (32-bit: one unpack gives memory order)
enum class Order { InLane, Natural, Dword };

constexpr int pixel_at(Order o, int h, int lane, int j) {
    if (o == Order::InLane) return 16 * lane + 8 * h + j;
    if (o == Order::Natural) return 16 * h + 8 * lane + j;
    return 16 * h + 4 * lane + (j < 4 ? j : 4 + j);
}

// Byte-shuffle controls that place one source byte in each 16-bit lane, either as the value
// (low byte) or as the value times 256 (high byte), the other byte zero. Luma and alpha take the
// pixel's own byte; chroma takes the sample of the pixel's pair, so the repeat for the two
// pixels of a pair comes with the placement. InLane luma comes from a whole 32-byte load (each
// 128-bit lane shuffles its own 16 bytes); every other source is 16 bytes loaded into both lanes.
enum class Source { Pixel, Chroma };

struct Control {
    alignas(32) uint8_t bytes[32];
};

constexpr Control control(Order o, int h, Source src, bool high_byte) {
    Control c{};
    for (int lane = 0; lane < 2; ++lane)
        for (int j = 0; j < 8; ++j) {
            int px = pixel_at(o, h, lane, j);
            int index = src == Source::Chroma ? px / 2 : o == Order::InLane ? px - 16 * lane : px - 16 * h;
            c.bytes[16 * lane + 2 * j + (high_byte ? 1 : 0)] = static_cast<uint8_t>(index);
            c.bytes[16 * lane + 2 * j + (high_byte ? 0 : 1)] = 0x80;  // zeroed
        }
    return c;
}

template <Order O, Source S, bool High>
struct Controls {
    static constexpr Control low = control(O, 0, S, High), high = control(O, 1, S, High);
};

inline __m256i load_control(const Control& c) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(c.bytes));
}
inline __m256i load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m256i both_lanes(const uint8_t* p) { return _mm256_broadcastsi128_si256(load16(p)); }
inline void store32(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// 32 luma or alpha bytes as two vectors of 16-bit lanes in the order O (times 256 when High).
template <Order O, bool High>
struct PixelBytes {
    __m256i low, high;
    explicit PixelBytes(const uint8_t* p) {
        using C = Controls<O, Source::Pixel, High>;
        if constexpr (O == Order::InLane) {
            __m256i b = load32(p);
            low = _mm256_shuffle_epi8(b, load_control(C::low));
            high = _mm256_shuffle_epi8(b, load_control(C::high));
        } else {
            low = _mm256_shuffle_epi8(both_lanes(p), load_control(C::low));
            high = _mm256_shuffle_epi8(both_lanes(p + 16), load_control(C::high));
        }
    }
};

// The chroma terms of the three sums (2v, u + v, 4u + u) for every pixel. With the sample c
// placed as c * 256, one unsigned multiply-high does the scaling without a shift:
// (c * 16) * 0x6810 / 65536 = (c * 256) * 1665 / 65536 and (c * 32) * 0x6810 / 65536 =
// (c * 256) * 3330 / 65536, both floored, for every byte c.
struct ChromaTerms {
    __m256i red, green, blue;
};

constexpr short CHROMA_U_FACTOR = SIMD_CHROMA_MULTIPLIER / 16;
constexpr short CHROMA_V_FACTOR = SIMD_CHROMA_MULTIPLIER / 8;
static_assert(CHROMA_U_FACTOR * 16 == SIMD_CHROMA_MULTIPLIER);

inline ChromaTerms chroma_terms(__m256i cb, __m256i cr, __m256i control) {
    __m256i u = _mm256_mulhi_epu16(_mm256_shuffle_epi8(cb, control), _mm256_set1_epi16(CHROMA_U_FACTOR));
    __m256i v = _mm256_mulhi_epu16(_mm256_shuffle_epi8(cr, control), _mm256_set1_epi16(CHROMA_V_FACTOR));
    __m256i u2 = _mm256_add_epi16(u, u);
    return ChromaTerms{_mm256_add_epi16(v, v), _mm256_add_epi16(u, v),
                       _mm256_add_epi16(_mm256_add_epi16(u2, u2), u)};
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

inline Colours12 colours(__m256i luma, const ChromaTerms& t, const BiasWords& w) {
    __m256i y = _mm256_mulhi_epi16(_mm256_slli_epi16(luma, 6),
                                   _mm256_set1_epi16(static_cast<short>(SIMD_LUMA_MULTIPLIER)));
    __m256i red = _mm256_add_epi16(y, t.red);
    __m256i green = _mm256_sub_epi16(y, t.green);
    __m256i blue = _mm256_add_epi16(y, t.blue);
    return Colours12{_mm256_subs_epu16(_mm256_adds_epi16(red, w.red), w.subtrahend),
                     _mm256_subs_epu16(_mm256_adds_epi16(green, w.green), w.subtrahend),
                     _mm256_subs_epu16(_mm256_adds_epi16(blue, w.blue), w.subtrahend)};
}

// Both colour vectors of one 32-pixel step in the order O.
template <Order O>
struct Step {
    Colours12 c[2];
    Step(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const BiasWords& w) {
        using C = Controls<O, Source::Chroma, true>;
        const __m256i u = both_lanes(cb), v = both_lanes(cr);
        const PixelBytes<O, false> luma(y);
        c[0] = colours(luma.low, chroma_terms(u, v, load_control(C::low)), w);
        c[1] = colours(luma.high, chroma_terms(u, v, load_control(C::high)), w);
    }
};

// 32-bit pixels keep only the top 8 of the 12 bits, so their clamp can be the byte pack's own:
// with X = T + w - 0x7000 (the sum, its bias word and the subtrahend in one), the 12-bit value is
// clamp(X, 0, 4095) and its top 8 bits are clamp(X >> 4, 0, 255), which the unsigned pack gives.
// X stays inside 16 bits for every input and bias word (|X| < 12000), and the saturating add
// of the 12-bit form only ever clips at that 4095. A bias that is the same for both columns of
// a pair (the 32-bit family's plain biases) then joins the chroma terms at chroma rate, and so
// do the multiplies: each chroma sample is scaled once, not once for each pixel of its pair.
//
// Chroma-rate order: word j of lane l holds sample 4 * (j / 2) + 2 * l + (j & 1), so that the
// in-lane interleave of such a vector with itself gives the pixel pairs of the Dword order.
constexpr Control chroma_rate_control() {
    Control c{};
    for (int lane = 0; lane < 2; ++lane)
        for (int j = 0; j < 8; ++j) {
            c.bytes[16 * lane + 2 * j] = 0x80;  // zeroed: the sample lands as c * 256
            c.bytes[16 * lane + 2 * j + 1] = static_cast<uint8_t>(4 * (j / 2) + 2 * lane + (j & 1));
        }
    return c;
}
struct ChromaRate {
    static constexpr Control control = chroma_rate_control();
};

// Alpha bytes in the order of the packed colour bytes: dwords 0, 2, 4, 6 | 1, 3, 5, 7.
inline __m256i alpha_bytes(const uint8_t* p) {
    return _mm256_permutevar8x32_epi32(load32(p), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

// The channel's bias word less the subtrahend (wrapping in 16 bits), when it is one value for
// both columns of the current row.
inline bool pair_bias(uint64_t word, __m256i* bias) {
    if (dither_lane(word, 0) != dither_lane(word, 1)) return false;
    *bias = _mm256_set1_epi16(static_cast<short>(dither_lane(word, 0) - SIMD_BIAS_SUBTRAHEND));
    return true;
}

// The top 8 bits of one channel for the 32 pixels, as bytes 0-3, 8-11, 16-19, 24-27 | 4-7, ...,
// from the chroma-rate term with its bias.
inline __m256i channel_bytes(__m256i y_low, __m256i y_high, __m256i term) {
    return _mm256_packus_epi16(
        _mm256_srai_epi16(_mm256_add_epi16(y_low, _mm256_unpacklo_epi16(term, term)), 4),
        _mm256_srai_epi16(_mm256_add_epi16(y_high, _mm256_unpackhi_epi16(term, term)), 4));
}

struct Rgb32Constants {
    __m256i red_bias, green_bias, blue_bias, chroma_control, luma_multiplier;
};

// Luma and alpha of one step: 32 pixels, or 16 as the low half of a 32-pixel step.
template <int Pixels>
inline void step_luma(const uint8_t* p, __m256i luma_multiplier, __m256i* low, __m256i* high) {
    using C = Controls<Order::Dword, Source::Pixel, false>;
    *low = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_shuffle_epi8(both_lanes(p), load_control(C::low)), 6),
                              luma_multiplier);
    if constexpr (Pixels == 32)
        *high = _mm256_mulhi_epi16(
            _mm256_slli_epi16(_mm256_shuffle_epi8(both_lanes(p + 16), load_control(C::high)), 6),
            luma_multiplier);
    else
        *high = *low;  // packed beside the low half and never stored
}
template <int Pixels>
inline __m256i step_chroma(const uint8_t* p) {
    // A 16-pixel step reads only its own 8 samples.
    if constexpr (Pixels == 32) return both_lanes(p);
    return _mm256_broadcastsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
template <int Pixels>
inline __m256i step_alpha(const uint8_t* p) {
    if constexpr (Pixels == 32) return alpha_bytes(p);
    return _mm256_permutevar8x32_epi32(_mm256_zextsi128_si256(load16(p)),
                                       _mm256_setr_epi32(0, 2, 0, 0, 1, 3, 0, 0));
}

template <bool RedHigh, bool Alpha, int Pixels>
inline void rgb32_step(const Rgb32Constants& k, uint8_t* d, const uint8_t* y, const uint8_t* cb,
                       const uint8_t* cr, const uint8_t* a) {
    const __m256i u = _mm256_mulhi_epu16(_mm256_shuffle_epi8(step_chroma<Pixels>(cb), k.chroma_control),
                                         _mm256_set1_epi16(CHROMA_U_FACTOR));
    const __m256i v = _mm256_mulhi_epu16(_mm256_shuffle_epi8(step_chroma<Pixels>(cr), k.chroma_control),
                                         _mm256_set1_epi16(CHROMA_V_FACTOR));
    const __m256i red = _mm256_add_epi16(_mm256_add_epi16(v, v), k.red_bias);
    const __m256i green = _mm256_sub_epi16(k.green_bias, _mm256_add_epi16(u, v));
    const __m256i blue = _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(u, 2), u), k.blue_bias);

    __m256i y_low, y_high;
    step_luma<Pixels>(y, k.luma_multiplier, &y_low, &y_high);
    const __m256i r8 = channel_bytes(y_low, y_high, red);
    const __m256i g8 = channel_bytes(y_low, y_high, green);
    const __m256i b8 = channel_bytes(y_low, y_high, blue);
    const __m256i top = Alpha ? step_alpha<Pixels>(a) : _mm256_setzero_si256();
    // Bytes 0 and 1 of each pixel, then bytes 2 and 3; one more interleave gives the pixels.
    const __m256i first = RedHigh ? b8 : r8, third = RedHigh ? r8 : b8;
    const __m256i low_a = _mm256_unpacklo_epi8(first, g8), high_a = _mm256_unpacklo_epi8(third, top);
    store32(d, _mm256_unpacklo_epi16(low_a, high_a));       // pixels 0-7
    store32(d + 32, _mm256_unpackhi_epi16(low_a, high_a));  // pixels 8-15
    if constexpr (Pixels == 32) {
        const __m256i low_b = _mm256_unpackhi_epi8(first, g8), high_b = _mm256_unpackhi_epi8(third, top);
        store32(d + 64, _mm256_unpacklo_epi16(low_b, high_b));  // pixels 16-23
        store32(d + 96, _mm256_unpackhi_epi16(low_b, high_b));  // pixels 24-31
    }
}

template <bool RedHigh, bool Alpha>
uint32_t rgb32_groups(GroupRun& r, const Rgb32Constants& k) {
    uint8_t* d = r.dest;
    const uint8_t *y = r.luma, *cb = r.cb, *cr = r.cr, *a = r.alpha;
    const uint32_t groups = r.steps;
    for (uint32_t i = 0; i < groups / 4; ++i) {
        rgb32_step<RedHigh, Alpha, 32>(k, d, y, cb, cr, a);
        d += 4 * 32, y += 32, cb += 16, cr += 16;
        if constexpr (Alpha) a += 32;
    }
    if (groups & 2) {
        rgb32_step<RedHigh, Alpha, 16>(k, d, y, cb, cr, a);
        d += 4 * 16, y += 16, cb += 8, cr += 8;
        if constexpr (Alpha) a += 16;
    }
    r.dest = d, r.luma = y, r.cb = cb, r.cr = cr, r.alpha = a;
    return groups & ~1u;
}

// (c >> reduction) << position in one shift and a mask: a left shift by position - reduction
// when that is not negative, else a right shift by reduction - position, then the field's mask.
// Only red ever moves left in the layouts, so the direction of the others is checked once.
struct Field {
    __m128i count;
    __m256i mask;
    bool left;
    Field(int reduction, int position)
        : count(_mm_cvtsi32_si128(position > reduction ? position - reduction : reduction - position)),
          mask(_mm256_set1_epi16(static_cast<short>((0xFFFF >> reduction) << position))),
          left(position > reduction) {}
};

template <bool Left>
inline __m256i place(__m256i c, const Field& f) {
    return _mm256_and_si256(Left ? _mm256_sll_epi16(c, f.count) : _mm256_srl_epi16(c, f.count), f.mask);
}

struct Fields {
    Field red, green, blue, alpha;
    // The alpha byte arrives as A << 8, so its reduction counts 8 more.
    explicit Fields(const ChannelLayout& l)
        : red(l.red_reduction, l.red_position),
          green(l.green_reduction, l.green_position),
          blue(l.blue_reduction, l.blue_position),
          alpha(l.alpha_reduction + 8, l.alpha_position) {}
};

// The placement of the three colours, from the stored layout at run time...
template <bool RedLeft>
struct RuntimePlacement {
    const Fields f;
    __m256i operator()(const Colours12& c) const {
        return _mm256_or_si256(_mm256_or_si256(place<RedLeft>(c.red, f.red), place<false>(c.green, f.green)),
                               place<false>(c.blue, f.blue));
    }
};

// ... or fixed for the common layouts, with immediate shifts and no mask where a right shift
// to position 0 already leaves only the field.
template <int Reduction, int Position>
inline __m256i place_fixed(__m256i c) {
    constexpr short mask = static_cast<short>((0xFFFF >> Reduction) << Position);
    if constexpr (Position > Reduction)
        return _mm256_and_si256(_mm256_slli_epi16(c, Position - Reduction), _mm256_set1_epi16(mask));
    else if constexpr (Position == 0)
        return _mm256_srli_epi16(c, Reduction);
    else
        return _mm256_and_si256(_mm256_srli_epi16(c, Reduction - Position), _mm256_set1_epi16(mask));
}

template <int RedReduction, int RedPosition, int GreenReduction, int GreenPosition, int BlueReduction,
          int BluePosition>
struct FixedPlacement {
    static bool matches(const ChannelLayout& l) {
        return l.red_reduction == RedReduction && l.red_position == RedPosition &&
               l.green_reduction == GreenReduction && l.green_position == GreenPosition &&
               l.blue_reduction == BlueReduction && l.blue_position == BluePosition;
    }
    __m256i operator()(const Colours12& c) const {
        return _mm256_or_si256(_mm256_or_si256(place_fixed<RedReduction, RedPosition>(c.red),
                                               place_fixed<GreenReduction, GreenPosition>(c.green)),
                               place_fixed<BlueReduction, BluePosition>(c.blue));
    }
};
using Placement565 = FixedPlacement<7, 11, 6, 5, 7, 0>;
using Placement555 = FixedPlacement<7, 10, 7, 5, 7, 0>;

// Bytes == 1: palette indices; Bytes == 2: 16-bit pixels. r.steps counts 8-pixel groups: the
// 32-pixel steps take four at a time, and for 16-bit pixels a 16-pixel step (the low half of one)
// takes two more. Returns the groups converted.
template <int Bytes, bool Alpha, typename Placement>
uint32_t rgb16_steps(GroupRun& r, const Fields& f, const Placement& placement) {
    constexpr Order O = Bytes == 1 ? Order::InLane : Order::Natural;
    const BiasWords w;
    const Field alpha_field = f.alpha;
    uint8_t* d = r.dest;
    const uint8_t *y = r.luma, *cb = r.cb, *cr = r.cr, *a = r.alpha;
    const uint32_t groups = r.steps;
    for (uint32_t i = 0, steps = groups / 4; i < steps; ++i) {
        const Step<O> s(y, cb, cr, w);
        __m256i p[2] = {placement(s.c[0]), placement(s.c[1])};
        if constexpr (Alpha) {
            const PixelBytes<O, true> alpha(a);
            p[0] = _mm256_or_si256(p[0], place<false>(alpha.low, alpha_field));
            p[1] = _mm256_or_si256(p[1], place<false>(alpha.high, alpha_field));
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
    uint32_t done = groups & ~3u;
    if constexpr (Bytes == 2) {
        if (groups & 2) {
            // Pixels 0-15 of the Natural order: 16 luma bytes and only the 8 chroma samples they use.
            using C = Controls<O, Source::Chroma, true>;
            const __m256i luma =
                _mm256_shuffle_epi8(both_lanes(y), load_control(Controls<O, Source::Pixel, false>::low));
            __m256i p = placement(colours(
                luma, chroma_terms(step_chroma<16>(cb), step_chroma<16>(cr), load_control(C::low)), w));
            if constexpr (Alpha) {
                const __m256i alpha =
                    _mm256_shuffle_epi8(both_lanes(a), load_control(Controls<O, Source::Pixel, true>::low));
                p = _mm256_or_si256(p, place<false>(alpha, alpha_field));
                a += 16;
            }
            store32(d, p);
            d += 32, y += 16, cb += 8, cr += 8;
            done += 2;
        }
    }
    r.dest = d, r.luma = y, r.cb = cb, r.cr = cr, r.alpha = a;
    return done;
}

template <int Bytes, bool Alpha>
uint32_t rgb16_steps(GroupRun& r, const ChannelLayout& l, const Fields& f) {
    if constexpr (Bytes == 2 && !Alpha) {
        if (Placement565::matches(l)) return rgb16_steps<Bytes, Alpha>(r, f, Placement565{});
        if (Placement555::matches(l)) return rgb16_steps<Bytes, Alpha>(r, f, Placement555{});
    }
    return f.red.left ? rgb16_steps<Bytes, Alpha>(r, f, RuntimePlacement<true>{f})
                      : rgb16_steps<Bytes, Alpha>(r, f, RuntimePlacement<false>{f});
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
        __m256i uv = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi8(u, v)),
                                             _mm_unpackhi_epi8(u, v), 1);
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

uint32_t rgb32_groups_avx2(GroupRun& r, bool red_high, bool with_alpha) {
    const ConversionTables& t = conversion_tables();
    Rgb32Constants k;
    if (!pair_bias(t.dither_words[CHANNEL_RED][0], &k.red_bias) ||
        !pair_bias(t.dither_words[CHANNEL_GREEN][0], &k.green_bias) ||
        !pair_bias(t.dither_words[CHANNEL_BLUE][0], &k.blue_bias))
        return 0;
    k.chroma_control = load_control(ChromaRate::control);
    k.luma_multiplier = _mm256_set1_epi16(static_cast<short>(SIMD_LUMA_MULTIPLIER));
    if (red_high) return with_alpha ? rgb32_groups<true, true>(r, k) : rgb32_groups<true, false>(r, k);
    return with_alpha ? rgb32_groups<false, true>(r, k) : rgb32_groups<false, false>(r, k);
}

uint32_t rgb16_groups_avx2(GroupRun& r, const ChannelLayout& l, bool with_alpha, int bytes_out) {
    const Fields f(l);
    if (f.green.left || f.blue.left || (with_alpha && f.alpha.left)) return 0;
    if (bytes_out == 1) return with_alpha ? rgb16_steps<1, true>(r, l, f) : rgb16_steps<1, false>(r, l, f);
    return with_alpha ? rgb16_steps<2, true>(r, l, f) : rgb16_steps<2, false>(r, l, f);
}

void packed_group_steps_avx2(GroupRun& r, bool chroma_first) {
    chroma_first ? packed_steps<true>(r) : packed_steps<false>(r);
}

}  // namespace kivo
