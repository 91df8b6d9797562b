#pragma once
// The pixel kernels of the video decoder as one record of functions: C versions, and SIMD
// versions that give the same bytes, chosen once from the processor features.
#include <cstddef>
#include <cstdint>

namespace kivo {

struct VideoKernels {
    // 8 x 8 block from source to dest, same pitch; the two may overlap (one plane set).
    void (*copy_block)(uint8_t* dest, const uint8_t* source, size_t pitch);
    // 64 pixels, rows of 8, to an 8 x 8 area.
    void (*put_block)(uint8_t* dest, const uint8_t pixels[64], size_t pitch);
    void (*fill_block)(uint8_t* dest, uint8_t colour, size_t pitch);
    // Each of the 64 pixels as a 2 x 2 square of a 16 x 16 area.
    void (*put_doubled)(uint8_t* dest, const uint8_t pixels[64], size_t pitch);
    // dest pixel at natural index i = source pixel + residue of the coefficient stored there,
    // modulo 256; dest and source may overlap.
    void (*add_residue)(uint8_t* dest, const uint8_t* source, size_t pitch, const uint8_t residue[64]);
    // Dequantise and inverse-transform a block (natural order) and store it: as it is, doubled
    // to 16 x 16, or added to a source block (which may overlap dest).
    void (*idct_put)(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64]);
    void (*idct_put_doubled)(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64]);
    void (*idct_add)(uint8_t* dest, size_t pitch, const int16_t block[64], const int32_t table[64],
                     const uint8_t* source);
};

// The C versions, then whatever the features allow on this processor.
void video_kernels_init(VideoKernels* kernels, uint32_t features);
// The C versions only.
void video_kernels_init_c(VideoKernels* kernels);
// Fills the entries this architecture has SIMD versions of for `features`; the portable build
// has a version that changes nothing.
void video_kernels_init_arch(VideoKernels* kernels, uint32_t features);

// The record for this process, filled once from the processor features word.
const VideoKernels& video_kernels();

}  // namespace kivo
