// The inverse transform with eight 32-bit lanes: the column pass works on the eight columns at
// once, the row pass on the transposed block. The arithmetic is the C version's exactly: 32-bit
// wrapping products and sums, arithmetic shifts; a column whose AC coefficients are all zero
// gives its dequantised DC in every row through the full transform just as through the shortcut.
#include <immintrin.h>

#include <cstring>

#include "video/x86/video_kernels_x86.h"

namespace kivo {
namespace {

inline __m256i mul_shift(__m256i x, int32_t k) {
    return _mm256_srai_epi32(_mm256_mullo_epi32(x, _mm256_set1_epi32(k)), 11);
}

inline void transform(const __m256i s[8], __m256i o[8]) {
    const __m256i a0 = _mm256_add_epi32(s[0], s[4]);
    const __m256i a1 = _mm256_sub_epi32(s[0], s[4]);
    const __m256i a2 = _mm256_add_epi32(s[2], s[6]);
    const __m256i a3 = mul_shift(_mm256_sub_epi32(s[2], s[6]), 2896);
    const __m256i a4 = _mm256_add_epi32(s[5], s[3]);
    const __m256i a5 = _mm256_sub_epi32(s[5], s[3]);
    const __m256i a6 = _mm256_add_epi32(s[1], s[7]);
    const __m256i a7 = _mm256_sub_epi32(s[1], s[7]);

    const __m256i b0 = _mm256_add_epi32(a4, a6);
    const __m256i b1 = mul_shift(_mm256_add_epi32(a5, a7), 3784);
    const __m256i b2 = _mm256_add_epi32(_mm256_sub_epi32(mul_shift(a5, -5352), b0), b1);
    const __m256i b3 = _mm256_sub_epi32(mul_shift(_mm256_sub_epi32(a6, a4), 2896), b2);
    const __m256i b4 = _mm256_sub_epi32(_mm256_add_epi32(mul_shift(a7, 2217), b3), b1);

    const __m256i a1_plus = _mm256_sub_epi32(_mm256_add_epi32(a1, a3), a2);   // a1 + a3 - a2
    const __m256i a1_minus = _mm256_add_epi32(_mm256_sub_epi32(a1, a3), a2);  // a1 - a3 + a2
    const __m256i a0_plus = _mm256_add_epi32(a0, a2);
    const __m256i a0_minus = _mm256_sub_epi32(a0, a2);
    o[0] = _mm256_add_epi32(a0_plus, b0);
    o[1] = _mm256_add_epi32(a1_plus, b2);
    o[2] = _mm256_add_epi32(a1_minus, b3);
    o[3] = _mm256_sub_epi32(a0_minus, b4);
    o[4] = _mm256_add_epi32(a0_minus, b4);
    o[5] = _mm256_sub_epi32(a1_minus, b3);
    o[6] = _mm256_sub_epi32(a1_plus, b2);
    o[7] = _mm256_sub_epi32(a0_plus, b0);
}

// 8 x 8 transpose of 32-bit values held as eight rows.
inline void transpose(__m256i r[8]) {
    const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
    const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
    const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
    const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
    const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
    const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
    const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
    const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
    const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
    const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
    const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
    const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
    r[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
    r[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
    r[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
    r[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
    r[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
    r[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
    r[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
    r[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Four rows of eight 32-bit values, low 8 bits each, as 32 bytes in row order.
inline __m256i low_bytes(const __m256i r[4]) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i p01 = _mm256_packus_epi32(_mm256_and_si256(r[0], byte), _mm256_and_si256(r[1], byte));
    const __m256i p23 = _mm256_packus_epi32(_mm256_and_si256(r[2], byte), _mm256_and_si256(r[3], byte));
    // Per 128-bit lane: row 0 x 0-3, row 1 x 0-3, row 2 x 0-3, row 3 x 0-3 | the same for x 4-7.
    const __m256i bytes = _mm256_packus_epi16(p01, p23);
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

void idct_pixels(const int16_t block[64], const int32_t table[64], uint8_t pixels[64]) {
    __m256i r[8];
    for (int y = 0; y < 8; ++y) {
        const __m256i c =
            _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y)));
        const __m256i q = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 8 * y));
        r[y] = _mm256_srai_epi32(_mm256_mullo_epi32(c, q), 11);
    }
    __m256i o[8];
    transform(r, o);  // columns: o[y] holds row y of the intermediate block
    transpose(o);     // o[x] holds column x
    transform(o, r);  // rows: r[x] holds output x of every row
    const __m256i bias = _mm256_set1_epi32(127);
    for (int x = 0; x < 8; ++x) r[x] = _mm256_srai_epi32(_mm256_add_epi32(r[x], bias), 8);
    transpose(r);  // r[y] holds pixel row y
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels), low_bytes(r));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + 32), low_bytes(r + 4));
}

}  // namespace

void idct_put_avx2(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64]) {
    alignas(32) uint8_t pixels[64];
    idct_pixels(block, table, pixels);
    for (size_t y = 0; y < 8; ++y) std::memcpy(dest + y * pitch, pixels + 8 * y, 8);
}

void idct_put_doubled_avx2(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64]) {
    alignas(32) uint8_t pixels[64];
    idct_pixels(block, table, pixels);
    put_doubled_pixels_sse2(dest, pixels, pitch);
}

void idct_add_avx2(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64],
                   const uint8_t* source) {
    alignas(32) uint8_t pixels[64];
    idct_pixels(block, table, pixels);
    add_pixels_sse2(dest, source, pitch, pixels);
}

}  // namespace kivo
