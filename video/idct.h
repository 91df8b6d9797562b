#pragma once
// Dequantisation and the integer inverse DCT in its three output forms, and whole for an encoder.
// All arithmetic is exact 32-bit two's complement; pixels keep the low 8 bits of the result (no
// clamping).
#include <cstdint>

namespace kivo {

// The multipliers of the 8-point transform, in units of 1/2048: M(x, k) = (x * k) >> 11.
constexpr int32_t IDCT_ROOT_TWO = 2896;  // a3 and b3
constexpr int32_t IDCT_B1 = 3784;
constexpr int32_t IDCT_B2 = -5352;
constexpr int32_t IDCT_B4 = 2217;

// The 8 x 8 pixel values (low 8 bits) of a block: coefficients in natural order, table the
// quantiser table to dequantise with.
void idct_block(const int16_t block[64], const int32_t table[64], uint8_t pixels[64]);
// The same transform with every result whole, before it is cut to 8 bits (an encoder measures its
// distortion on these).
void idct_block_exact(const int16_t block[64], const int32_t table[64], int32_t values[64]);

void idct_put(uint8_t* dest, uint32_t pitch, const int16_t block[64], const int32_t table[64]);
// Each result pixel becomes a 2 x 2 square of a 16 x 16 destination.
void idct_put_doubled(uint8_t* dest, uint32_t pitch, const int16_t block[64], const int32_t table[64]);
// dest = source + result, modulo 256; source and dest have the same pitch and may overlap.
void idct_add(uint8_t* dest, uint32_t pitch, const int16_t block[64], const int32_t table[64],
              const uint8_t* source);

}  // namespace kivo
