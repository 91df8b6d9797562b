#pragma once
// The x86 kernels of the video kernel record, which the x86 init puts into the record.
#include <cstddef>
#include <cstdint>

namespace kivo {

void copy_block_sse2(uint8_t* dest, const uint8_t* source, size_t pitch);
void put_block_sse2(uint8_t* dest, const uint8_t pixels[64], size_t pitch);
void fill_block_sse2(uint8_t* dest, uint8_t colour, size_t pitch);
void put_doubled_sse2(uint8_t* dest, const uint8_t pixels[64], size_t pitch);
void add_residue_sse2(uint8_t* dest, const uint8_t* source, size_t pitch, const uint8_t residue[64]);

void idct_put_avx2(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64]);
void idct_put_doubled_avx2(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64]);
void idct_add_avx2(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64],
                   const uint8_t* source);

// SSE2 output forms the AVX2 transforms finish with.
void put_doubled_pixels_sse2(uint8_t* dest, const uint8_t pixels[64], size_t pitch);
void add_pixels_sse2(uint8_t* dest, const uint8_t* source, size_t pitch, const uint8_t pixels[64]);

}  // namespace kivo
