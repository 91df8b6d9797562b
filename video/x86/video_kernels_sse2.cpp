// SSE2 versions of the block kernels, and the x86 entry that fills the kernel record.
#include <emmintrin.h>

#include <cstring>

#include "video/coefficients.h"
#include "video/processor_features.h"
#include "video/video_kernels.h"
#include "video/x86/video_kernels_x86.h"

namespace kivo {
namespace {

inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

void copy_block_sse2(uint8_t* dest, const uint8_t* source, size_t pitch) {
    // Every row is loaded before any is stored: the areas may overlap.
    __m128i rows[8];
    for (size_t y = 0; y < 8; ++y) rows[y] = load8(source + y * pitch);
    for (size_t y = 0; y < 8; ++y) store8(dest + y * pitch, rows[y]);
}

void put_block_sse2(uint8_t* dest, const uint8_t pixels[64], size_t pitch) {
    for (size_t y = 0; y < 8; ++y) store8(dest + y * pitch, load8(pixels + 8 * y));
}

void fill_block_sse2(uint8_t* dest, uint8_t colour, size_t pitch) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(colour));
    for (size_t y = 0; y < 8; ++y) store8(dest + y * pitch, v);
}

void put_doubled_sse2(uint8_t* dest, const uint8_t pixels[64], size_t pitch) {
    for (size_t y = 0; y < 8; ++y) {
        const __m128i row = load8(pixels + 8 * y);
        const __m128i doubled = _mm_unpacklo_epi8(row, row);
        store16(dest + 2 * y * pitch, doubled);
        store16(dest + (2 * y + 1) * pitch, doubled);
    }
}

void add_residue_sse2(uint8_t* dest, const uint8_t* source, size_t pitch, const uint8_t residue[64]) {
    // Coefficient numbers 2j and 2j + 1 are horizontally adjacent pixels: 32 two-byte moves put
    // the residue in natural order.
    alignas(16) uint8_t natural[64];
    for (int j = 0; j < 32; ++j) std::memcpy(natural + COEFFICIENT_ORDER[2 * j], residue + 2 * j, 2);
    __m128i rows[8];
    for (size_t y = 0; y < 8; ++y) rows[y] = _mm_add_epi8(load8(source + y * pitch), load8(natural + 8 * y));
    for (size_t y = 0; y < 8; ++y) store8(dest + y * pitch, rows[y]);
}

}  // namespace

void put_doubled_pixels_sse2(uint8_t* dest, const uint8_t pixels[64], size_t pitch) {
    put_doubled_sse2(dest, pixels, pitch);
}

void add_pixels_sse2(uint8_t* dest, const uint8_t* source, size_t pitch, const uint8_t pixels[64]) {
    __m128i rows[8];
    for (size_t y = 0; y < 8; ++y) rows[y] = _mm_add_epi8(load8(source + y * pitch), load8(pixels + 8 * y));
    for (size_t y = 0; y < 8; ++y) store8(dest + y * pitch, rows[y]);
}

void video_kernels_init_arch(VideoKernels* k, uint32_t features) {
    if ((features & PROCESSOR_SSE2) == 0) return;
    k->copy_block = copy_block_sse2;
    k->put_block = put_block_sse2;
    k->fill_block = fill_block_sse2;
    k->put_doubled = put_doubled_sse2;
    k->add_residue = add_residue_sse2;
    // AVX2 is not in the feature word yet: asked here, only when SSE2 is allowed at all.
    if (__builtin_cpu_supports("avx2")) {
        k->idct_put = idct_put_avx2;
        k->idct_put_doubled = idct_put_doubled_avx2;
        k->idct_add = idct_add_avx2;
    }
}

}  // namespace kivo
