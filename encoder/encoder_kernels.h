#pragma once
// The encoder's pixel kernels as one record of functions: C versions, and SIMD versions that give
// the same results, chosen once from the processor features.
#include <cstddef>
#include <cstdint>

#include "encoder/block_transform.h"
#include "encoder/coefficient_writer.h"

namespace kivo::encoder {

struct EncoderKernels {
    // The sum of absolute differences of a block (rows of 8) from the 8 x 8 area at ref (pitch
    // bytes a row). The sum of the first four rows alone is returned when it reaches limit: a
    // motion search needs no more to reject the offset.
    int (*sad_8x8)(const uint8_t block[64], const uint8_t* ref, size_t pitch, int limit);
    // The whole sums of absolute differences of the block from the areas at ref + offsets[i], for
    // i below count (at most 8): sums[i].
    void (*sad_8x8_at)(const uint8_t block[64], const uint8_t* ref, size_t pitch, const ptrdiff_t* offsets,
                       int count, int* sums);
    // The bits the coefficient coding of values (64 by coefficient number, each within
    // +-COEFFICIENT_LIMIT; the DC, values[0], is not coded) takes: coefficient_bits' count.
    int (*coefficient_bits)(const int16_t values[64]);
    // forward_dct_wide of 64 samples (each within +-255) with the matrices m: the same sums in the
    // same order, so the same doubles.
    void (*forward_dct)(const int32_t samples[64], const ForwardDctMatrices& m, double raw[64]);
    // coefficient_layout of 64 values within +-COEFFICIENT_LIMIT, every field the same.
    void (*coefficient_layout)(const int16_t values[64], CoefficientLayout* layout);
};

// The C versions, then whatever the features allow on this processor.
void encoder_kernels_init(EncoderKernels* kernels, uint32_t features);
// The C versions only.
void encoder_kernels_init_c(EncoderKernels* kernels);
// Fills the entries this architecture has SIMD versions of for `features`; the portable build has
// a version that changes nothing.
void encoder_kernels_init_arch(EncoderKernels* kernels, uint32_t features);

// The record for this process, filled once from the processor features word.
const EncoderKernels& encoder_kernels();

}  // namespace kivo::encoder
