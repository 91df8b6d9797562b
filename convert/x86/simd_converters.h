#pragma once
// The SSE2 members of the converter families. Built only for x86 processors; they give the
// bytes of the 16-bit packed arithmetic exactly (multiply-high, saturating add and subtract).
#include "convert/converter_setup.h"

namespace kivo {

uint32_t row_simd_pal8(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_rgb16(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_rgb16_alpha(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_rgb32(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_rgb32_alpha(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_yuy2(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_uyvy(RowCursor* c, uint32_t n, uint32_t x);

// The same rows with the 32-pixel AVX2 groups first; only for processors with AVX2.
uint32_t row_simd_pal8_avx2(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_rgb16_avx2(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_rgb16_alpha_avx2(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_rgb32_avx2(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_rgb32_alpha_avx2(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_yuy2_avx2(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_uyvy_avx2(RowCursor* c, uint32_t n, uint32_t x);

// The 32-bit rows in 64-pixel AVX-512 steps (and the AVX2 rows for bias words those steps cannot
// take); only for processors with both.
uint32_t row_simd_rgb32_avx512(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_simd_rgb32_alpha_avx512(RowCursor* c, uint32_t n, uint32_t x);
// Their runs functions: the constants once per row.
void runs_simd_rgb32_avx512(const RowCursor* c, const PixelRun* runs, uint32_t count, uint32_t x);
void runs_simd_rgb32_alpha_avx512(const RowCursor* c, const PixelRun* runs, uint32_t count, uint32_t x);

uint8_t* pack_double8_simd(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_double16_simd(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_double32_simd(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_double_yuy2_simd(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_double_uyvy_simd(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_rgb24_simd(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_rgb24_doubled_simd(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);

}  // namespace kivo
