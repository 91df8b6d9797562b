// The x86 converters: SSE2 rows and packers with MMX and SSE2, the 32-pixel AVX2 groups inside
// the rows when the processor also has AVX2, and 32-bit rows of 64-pixel AVX-512 steps when it has
// AVX-512 as well.
#include "base/cpu.h"
#include "convert/convert_functions.h"
#include "convert/x86/simd_converters.h"

namespace kivo {

void convert_functions_init_arch(ConvertFunctions* f, uint32_t cpu) {
    if ((cpu & (CPU_MMX | CPU_SSE2)) != (CPU_MMX | CPU_SSE2)) return;
    f->fixed_rows[FIXED_ROW_PAL8] = row_simd_pal8;
    f->fixed_rows[FIXED_ROW_RGB16] = row_simd_rgb16;
    f->fixed_rows[FIXED_ROW_RGB16_ALPHA] = row_simd_rgb16_alpha;
    f->fixed_rows[FIXED_ROW_RGB32] = row_simd_rgb32;
    f->fixed_rows[FIXED_ROW_RGB32_ALPHA] = row_simd_rgb32_alpha;
    f->fixed_rows[FIXED_ROW_YUY2] = row_simd_yuy2;
    f->fixed_rows[FIXED_ROW_UYVY] = row_simd_uyvy;
    f->packers[PACKER_DOUBLE8] = pack_double8_simd;
    f->packers[PACKER_DOUBLE16] = pack_double16_simd;
    f->packers[PACKER_DOUBLE32] = pack_double32_simd;
    f->packers[PACKER_DOUBLE_YUY2] = pack_double_yuy2_simd;
    f->packers[PACKER_DOUBLE_UYVY] = pack_double_uyvy_simd;
    f->packers[PACKER_RGB24] = pack_rgb24_simd;
    f->packers[PACKER_RGB24_DOUBLED] = pack_rgb24_doubled_simd;
    f->packed_integer = 1;

    if (!(cpu & CPU_AVX2)) return;
    f->fixed_rows[FIXED_ROW_PAL8] = row_simd_pal8_avx2;
    f->fixed_rows[FIXED_ROW_RGB16] = row_simd_rgb16_avx2;
    f->fixed_rows[FIXED_ROW_RGB16_ALPHA] = row_simd_rgb16_alpha_avx2;
    f->fixed_rows[FIXED_ROW_RGB32] = row_simd_rgb32_avx2;
    f->fixed_rows[FIXED_ROW_RGB32_ALPHA] = row_simd_rgb32_alpha_avx2;
    f->fixed_rows[FIXED_ROW_YUY2] = row_simd_yuy2_avx2;
    f->fixed_rows[FIXED_ROW_UYVY] = row_simd_uyvy_avx2;

    if (!(cpu & CPU_AVX512)) return;
    f->fixed_rows[FIXED_ROW_RGB32] = row_simd_rgb32_avx512;
    f->fixed_rows[FIXED_ROW_RGB32_ALPHA] = row_simd_rgb32_alpha_avx512;
    f->fixed_runs[RUNS_RGB32] = runs_simd_rgb32_avx512;
    f->fixed_runs[RUNS_RGB32_ALPHA] = runs_simd_rgb32_alpha_avx512;
}

}  // namespace kivo
