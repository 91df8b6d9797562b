#pragma once
// The x86 kernels of the encoder kernel record, which the x86 init puts into the record.
#include <cstddef>
#include <cstdint>

#include "encoder/block_transform.h"
#include "encoder/coefficient_writer.h"

namespace kivo::encoder {

int sad_8x8_sse2(const uint8_t block[64], const uint8_t* ref, size_t pitch, int limit);
void sad_8x8_at_sse2(const uint8_t block[64], const uint8_t* ref, size_t pitch, const ptrdiff_t* offsets,
                     int count, int* sums);
int coefficient_bits_sse2(const int16_t values[64]);
void coefficient_layout_sse2(const int16_t values[64], CoefficientLayout* layout);
void forward_dct_avx2(const int32_t samples[64], const ForwardDctMatrices& m, double raw[64]);

}  // namespace kivo::encoder
