/*
 * Turns 64 quantised coefficients into an 8 x 8 block of pixels or residues with an integer
 * inverse transform. transform_block scales the coefficients, transforms columns and then rows,
 * and passes each result to a callback that either cuts it to 8 bits or keeps it whole. The
 * functions that write into a plane go through idct_block and differ only in how they place or
 * combine its 64 bytes.
 */
#include "video/idct.h"

#include <cstring>

namespace kivo {
namespace {

// (x * k) >> 11 with the product wrapping at 32 bits and the shift rounding toward minus
// infinity. Values travel as uint32_t so that every sum wraps instead of overflowing.
inline uint32_t mul_shift(uint32_t x, int32_t k) {
    return static_cast<uint32_t>(static_cast<int32_t>(x * static_cast<uint32_t>(k)) >> 11);
}

// Even inputs form a0 to a3 and odd inputs b0 to b4; outputs i and 7 - i share the even part and
// take the odd part with opposite signs. Each mul_shift rounds down, so regrouping the arithmetic
// can change the low bits.
inline void transform(const uint32_t s[8], uint32_t o[8]) {
    const uint32_t a0 = s[0] + s[4];
    const uint32_t a1 = s[0] - s[4];
    const uint32_t a2 = s[2] + s[6];
    const uint32_t a3 = mul_shift(s[2] - s[6], IDCT_ROOT_TWO);
    const uint32_t a4 = s[5] + s[3];
    const uint32_t a5 = s[5] - s[3];
    const uint32_t a6 = s[1] + s[7];
    const uint32_t a7 = s[1] - s[7];

    const uint32_t b0 = a4 + a6;
    const uint32_t b1 = mul_shift(a5 + a7, IDCT_B1);
    const uint32_t b2 = mul_shift(a5, IDCT_B2) - b0 + b1;
    const uint32_t b3 = mul_shift(a6 - a4, IDCT_ROOT_TWO) - b2;
    const uint32_t b4 = mul_shift(a7, IDCT_B4) + b3 - b1;

    o[0] = a0 + a2 + b0;
    o[1] = a1 + a3 - a2 + b2;
    o[2] = a1 - a3 + a2 + b3;
    o[3] = a0 - a2 - b4;
    o[4] = a0 - a2 + b4;
    o[5] = a1 - a3 + a2 - b3;
    o[6] = a1 + a3 - a2 - b2;
    o[7] = a0 + a2 - b0;
}

// Dequantise and transform, handing each result (before it is cut to 8 bits) to store(index, value).
template <typename Store>
inline void transform_block(const int16_t block[64], const int32_t table[64], Store store) {
    uint32_t d[64];
    for (int i = 0; i < 64; ++i) d[i] = mul_shift(static_cast<uint32_t>(int32_t(block[i])), table[i]);

    uint32_t columns[64];  // columns[y * 8 + x]
    for (int x = 0; x < 8; ++x) {
        bool ac_zero = true;
        // With only s[0] set, transform yields s[0] in all eight outputs, so copying d[x] down the
        // column gives the identical result.
        for (int y = 1; y < 8; ++y) ac_zero &= block[y * 8 + x] == 0;
        uint32_t s[8], o[8];
        if (ac_zero) {
            for (int y = 0; y < 8; ++y) columns[y * 8 + x] = d[x];
            continue;
        }
        for (int y = 0; y < 8; ++y) s[y] = d[y * 8 + x];
        transform(s, o);
        for (int y = 0; y < 8; ++y) columns[y * 8 + x] = o[y];
    }
    for (int y = 0; y < 8; ++y) {
        uint32_t o[8];
        transform(columns + y * 8, o);
        // Exact halves round down: 128 gives 0 and 129 gives 1. A lone coefficient 16 with table
        // entry 32768 becomes 256 and makes all 64 results 1.
        for (int x = 0; x < 8; ++x) store(y * 8 + x, static_cast<int32_t>(o[x] + 127) >> 8);
    }
}

}  // namespace

void idct_block(const int16_t block[64], const int32_t table[64], uint8_t pixels[64]) {
    transform_block(block, table,
                    [pixels](int i, int32_t value) { pixels[i] = static_cast<uint8_t>(value); });
}

void idct_block_exact(const int16_t block[64], const int32_t table[64], int32_t values[64]) {
    transform_block(block, table, [values](int i, int32_t value) { values[i] = value; });
}

void idct_put(uint8_t* dest, uint32_t pitch, const int16_t block[64], const int32_t table[64]) {
    uint8_t pixels[64];
    idct_block(block, table, pixels);
    for (int y = 0; y < 8; ++y) std::memcpy(dest + size_t(y) * pitch, pixels + 8 * y, 8);
}

// Covers 16 x 16 pixels at dest, each result filling a 2 x 2 square.
void idct_put_doubled(uint8_t* dest, uint32_t pitch, const int16_t block[64], const int32_t table[64]) {
    uint8_t pixels[64];
    idct_block(block, table, pixels);
    for (int y = 0; y < 8; ++y) {
        uint8_t row[16];
        for (int x = 0; x < 8; ++x) row[2 * x] = row[2 * x + 1] = pixels[y * 8 + x];
        std::memcpy(dest + size_t(2 * y) * pitch, row, 16);
        std::memcpy(dest + size_t(2 * y + 1) * pitch, row, 16);
    }
}

void idct_add(uint8_t* dest, uint32_t pitch, const int16_t block[64], const int32_t table[64],
              const uint8_t* source) {
    uint8_t src[64];
    // The whole source is copied before dest is written, so the two may overlap; both use the same
    // pitch.
    for (int y = 0; y < 8; ++y) std::memcpy(src + 8 * y, source + size_t(y) * pitch, 8);
    uint8_t pixels[64];
    idct_block(block, table, pixels);
    // The sum wraps modulo 256, which lets negative residues work: -3 is held as 253, and 253 + 10
    // = 263 is stored as 7.
    for (int i = 0; i < 64; ++i) pixels[i] = static_cast<uint8_t>(pixels[i] + src[i]);
    for (int y = 0; y < 8; ++y) std::memcpy(dest + size_t(y) * pitch, pixels + 8 * y, 8);
}

}  // namespace kivo
