// SSE2 versions of the block kernels.
#include <emmintrin.h>

#include <cstring>

#include "video/coefficients.h"
#include "video/video_kernels.h"
#include "video/x86/video_kernels_x86.h"

namespace kivo {
namespace {

// Each row moves through the low 8 bytes of a register, so these kernels never touch the pixels
// beside a block. No pointer or pitch has to be aligned.
inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

void copy_block_sse2(uint8_t* dest, const uint8_t* source, size_t pitch) {
    // Every row is loaded before any is stored: the areas may overlap.
    __m128i rows[8];
    for (size_t y = 0; y < 8; ++y) rows[y] = load8(source + y * pitch);
    for (size_t y = 0; y < 8; ++y) store8(dest + y * pitch, rows[y]);
}

// The source rows are packed 8 bytes apart. Each is stored before the next is loaded, so pixels
// must not overlap dest.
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
        // Interleaving the row with itself repeats each byte: 1, 2, 3 becomes 1, 1, 2, 2, 3, 3.
        const __m128i doubled = _mm_unpacklo_epi8(row, row);
        // Row y fills output rows 2y and 2y + 1, so dest needs 16 rows of 16 bytes.
        store16(dest + 2 * y * pitch, doubled);
        store16(dest + (2 * y + 1) * pitch, doubled);
    }
}

void add_residue_sse2(uint8_t* dest, const uint8_t* source, size_t pitch, const uint8_t residue[64]) {
    // Coefficient numbers 2j and 2j + 1 are horizontally adjacent pixels: 32 two-byte moves put
    // the residue in natural order.
    alignas(16) uint8_t natural[64];
    // Only even table entries are read. The 32 pairs must cover all 64 bytes, because natural
    // starts uninitialised.
    for (int j = 0; j < 32; ++j) std::memcpy(natural + COEFFICIENT_ORDER[2 * j], residue + 2 * j, 2);
    __m128i rows[8];
    // Bytes add modulo 256 without saturation, so residue 253 acts as -3: 10 + 253 gives 7.
    for (size_t y = 0; y < 8; ++y) rows[y] = _mm_add_epi8(load8(source + y * pitch), load8(natural + 8 * y));
    for (size_t y = 0; y < 8; ++y) store8(dest + y * pitch, rows[y]);
}

void put_doubled_pixels_sse2(uint8_t* dest, const uint8_t pixels[64], size_t pitch) {
    put_doubled_sse2(dest, pixels, pitch);
}

// Unlike add_residue_sse2, this takes pixels already in row order. All sums are formed before the
// first store, so source may overlap dest.
void add_pixels_sse2(uint8_t* dest, const uint8_t* source, size_t pitch, const uint8_t pixels[64]) {
    __m128i rows[8];
    for (size_t y = 0; y < 8; ++y) rows[y] = _mm_add_epi8(load8(source + y * pitch), load8(pixels + 8 * y));
    for (size_t y = 0; y < 8; ++y) store8(dest + y * pitch, rows[y]);
}

}  // namespace kivo
