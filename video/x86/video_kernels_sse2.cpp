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

namespace {

// Coefficient numbers 2j and 2j + 1 are horizontally adjacent pixels: natural pixel pair k holds
// the residue's pair RESIDUE_PAIRS.of[k].
struct ResiduePairs {
    uint8_t of[32];
};

constexpr ResiduePairs build_residue_pairs() {
    ResiduePairs p{};
    for (uint32_t j = 0; j < 32; ++j) p.of[COEFFICIENT_ORDER[2 * j] / 2] = static_cast<uint8_t>(j);
    return p;
}

constexpr ResiduePairs RESIDUE_PAIRS = build_residue_pairs();

inline int residue_pair(const uint8_t residue[64], uint32_t k) {
    uint16_t pair;
    std::memcpy(&pair, residue + 2 * RESIDUE_PAIRS.of[k], 2);
    return pair;
}

// Natural rows 2r and 2r + 1 of the residue, built in a register word by word: stored to memory
// in pairs and loaded back as rows, each row load would wait for four narrow stores to drain.
template <uint32_t R>
inline __m128i residue_rows(const uint8_t residue[64]) {
    __m128i v = _mm_cvtsi32_si128(residue_pair(residue, 8 * R));
    v = _mm_insert_epi16(v, residue_pair(residue, 8 * R + 1), 1);
    v = _mm_insert_epi16(v, residue_pair(residue, 8 * R + 2), 2);
    v = _mm_insert_epi16(v, residue_pair(residue, 8 * R + 3), 3);
    v = _mm_insert_epi16(v, residue_pair(residue, 8 * R + 4), 4);
    v = _mm_insert_epi16(v, residue_pair(residue, 8 * R + 5), 5);
    v = _mm_insert_epi16(v, residue_pair(residue, 8 * R + 6), 6);
    return _mm_insert_epi16(v, residue_pair(residue, 8 * R + 7), 7);
}

inline __m128i two_rows(const uint8_t* p, size_t pitch) {
    return _mm_unpacklo_epi64(load8(p), load8(p + pitch));
}

}  // namespace

void add_residue_sse2(uint8_t* dest, const uint8_t* source, size_t pitch, const uint8_t residue[64]) {
    // Every row is loaded before any is stored: the areas may overlap.
    const __m128i sum0 = _mm_add_epi8(two_rows(source, pitch), residue_rows<0>(residue));
    const __m128i sum1 = _mm_add_epi8(two_rows(source + 2 * pitch, pitch), residue_rows<1>(residue));
    const __m128i sum2 = _mm_add_epi8(two_rows(source + 4 * pitch, pitch), residue_rows<2>(residue));
    const __m128i sum3 = _mm_add_epi8(two_rows(source + 6 * pitch, pitch), residue_rows<3>(residue));
    const __m128i sums[4] = {sum0, sum1, sum2, sum3};
    for (size_t r = 0; r < 4; ++r) {
        store8(dest + 2 * r * pitch, sums[r]);
        store8(dest + (2 * r + 1) * pitch, _mm_unpackhi_epi64(sums[r], sums[r]));
    }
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
