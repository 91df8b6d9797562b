// SSE2 packers: 32-byte blocks first, then 8-byte units, then the plain tail. Byte for byte
// the same as the plain packers.
#include <emmintrin.h>

#include <cstring>

#include "convert/x86/simd_converters.h"

namespace kivo {
namespace {

// The unaligned forms are used because the pointers advance by pixel counts and need not sit on
// 16-byte boundaries.
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

enum class Unit { Byte, Word, Dword };

// Unpacking a register with itself repeats each unit in place: bytes a b c become a a b b c c. The
// low half fills the first 16 bytes and the high half the next 16.
template <Unit U>
inline void double_block(uint8_t* d, __m128i v) {
    if constexpr (U == Unit::Byte) {
        store16(d, _mm_unpacklo_epi8(v, v));
        store16(d + 16, _mm_unpackhi_epi8(v, v));
    } else if constexpr (U == Unit::Word) {
        store16(d, _mm_unpacklo_epi16(v, v));
        store16(d + 16, _mm_unpackhi_epi16(v, v));
    } else {
        store16(d, _mm_unpacklo_epi32(v, v));
        store16(d + 16, _mm_unpackhi_epi32(v, v));
    }
}

// Doubles the units between first and last, which are byte pointers. dest moves twice as fast as
// the source, so the two must not overlap. Returns what the tail packer returns.
template <Unit U>
uint8_t* double_span(uint8_t* dest, const uint8_t* first, const uint8_t* last, Packer tail) {
    const uint8_t* p = first;
    for (; last - p >= 32; p += 32, dest += 64) {
        double_block<U>(dest, load16(p));
        double_block<U>(dest + 32, load16(p + 16));
    }
    for (; last - p >= 8; p += 8, dest += 16) {
        __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        if constexpr (U == Unit::Byte)
            store16(dest, _mm_unpacklo_epi8(v, v));
        else if constexpr (U == Unit::Word)
            store16(dest, _mm_unpacklo_epi16(v, v));
        else
            store16(dest, _mm_unpacklo_epi32(v, v));
    }
    // Fewer than 8 bytes are left here. The tail gets a null cursor, so it must be a packer that
    // does not use one.
    return tail(nullptr, dest, p, last);
}

// Four 4:2:2 pairs (16 bytes) become eight, each repeating one luma sample of its source pair.
template <bool ChromaFirst>
inline void double_pairs(uint8_t* d, __m128i v) {
    // For Y0 U Y1 V = 10 20 30 40 the result is 10 20 10 40, then 30 20 30 40: both pairs keep the
    // chroma, and each repeats one luma.
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    __m128i chroma, y0, y1;
    if (ChromaFirst) {  // U Y0 V Y1
        chroma = _mm_and_si128(v, _mm_set1_epi32(0x00FF00FF));
        y0 = _mm_and_si128(_mm_srli_epi32(v, 8), low_byte);
        // The logical shift brings in zeros, so the top byte needs no mask.
        y1 = _mm_srli_epi32(v, 24);
        y0 = _mm_or_si128(_mm_slli_epi32(y0, 8), _mm_slli_epi32(y0, 24));
        y1 = _mm_or_si128(_mm_slli_epi32(y1, 8), _mm_slli_epi32(y1, 24));
    } else {  // Y0 U Y1 V
        chroma = _mm_and_si128(v, _mm_set1_epi32(static_cast<int>(0xFF00FF00u)));
        y0 = _mm_and_si128(v, low_byte);
        y1 = _mm_and_si128(_mm_srli_epi32(v, 16), low_byte);
        y0 = _mm_or_si128(y0, _mm_slli_epi32(y0, 16));
        y1 = _mm_or_si128(y1, _mm_slli_epi32(y1, 16));
    }
    __m128i first = _mm_or_si128(chroma, y0);
    __m128i second = _mm_or_si128(chroma, y1);
    // first holds the Y0 pairs and second the Y1 pairs; interleaving them by 32-bit units puts
    // each source pair's two results side by side, in picture order.
    store16(d, _mm_unpacklo_epi32(first, second));
    store16(d + 16, _mm_unpackhi_epi32(first, second));
}

// There is no 8-byte step here, so the plain packer finishes up to 31 bytes.
template <bool ChromaFirst>
uint8_t* double_packed_span(uint8_t* dest, const uint8_t* first, const uint8_t* last, Packer tail) {
    const uint8_t* p = first;
    for (; last - p >= 32; p += 32, dest += 64) {
        double_pairs<ChromaFirst>(dest, load16(p));
        double_pairs<ChromaFirst>(dest + 32, load16(p + 16));
    }
    return tail(nullptr, dest, p, last);
}

// Four staged 32-bit pixels to twelve bytes: the low three bytes of each, in order.
inline __m128i squeeze4(__m128i v) {
    // The fourth byte is cleared first, or it would be ORed into the next pixel's first byte.
    __m128i a = _mm_and_si128(v, _mm_set1_epi32(0x00FFFFFF));
    // Within each 64-bit half: p0 | p1 << 24.
    __m128i joined = _mm_or_si128(
        _mm_and_si128(a, _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF)),
        _mm_and_si128(_mm_srli_epi64(a, 8), _mm_set_epi32(0x0000FFFF, static_cast<int>(0xFF000000u),
                                                          0x0000FFFF, static_cast<int>(0xFF000000u))));
    // The high half's six bytes moved down to follow the low half's six.
    __m128i low = _mm_and_si128(joined, _mm_set_epi32(0, 0, -1, -1));
    // Bytes 8 to 13 move to 6 to 11, closing the two-byte gap. The top four bytes end up zero,
    // which store24 relies on when it ORs the next group in.
    __m128i high = _mm_srli_si128(_mm_and_si128(joined, _mm_set_epi32(-1, -1, 0, 0)), 2);
    return _mm_or_si128(low, high);
}

// Two groups of twelve bytes to 24 output bytes, with no store past them.
inline void store24(uint8_t* d, __m128i first12, __m128i second12) {
    // The first store takes all twelve bytes of first12 and four of second12; the second store
    // takes the other eight, 16 + 8 = 24.
    store16(d, _mm_or_si128(first12, _mm_slli_si128(second12, 12)));
    store8(d + 16, _mm_srli_si128(second12, 4));
}

}  // namespace

uint8_t* pack_double8_simd(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    return double_span<Unit::Byte>(dest, first, last, pack_double8);
}
uint8_t* pack_double16_simd(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    return double_span<Unit::Word>(dest, first, last, pack_double16);
}
uint8_t* pack_double32_simd(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    return double_span<Unit::Dword>(dest, first, last, pack_double32);
}
uint8_t* pack_double_yuy2_simd(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    return double_packed_span<false>(dest, first, last, pack_double_yuy2);
}
uint8_t* pack_double_uyvy_simd(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    return double_packed_span<true>(dest, first, last, pack_double_uyvy);
}

uint8_t* pack_rgb24_simd(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    const uint8_t* p = first;
    // Eight 32-bit pixels become 24 bytes a step.
    for (; last - p >= 32; p += 32, dest += 24) store24(dest, squeeze4(load16(p)), squeeze4(load16(p + 16)));
    return pack_rgb24(nullptr, dest, p, last);
}

uint8_t* pack_rgb24_doubled_simd(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    const uint8_t* p = first;
    // Four source pixels are doubled to eight before squeezing, so 16 bytes in also give 24 out.
    for (; last - p >= 16; p += 16, dest += 24) {
        __m128i v = load16(p);
        store24(dest, squeeze4(_mm_unpacklo_epi32(v, v)), squeeze4(_mm_unpackhi_epi32(v, v)));
    }
    return pack_rgb24_doubled(nullptr, dest, p, last);
}

}  // namespace kivo
