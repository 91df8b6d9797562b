#pragma once
// Wider group kernels for processors with AVX2: four 8-pixel groups (32 pixels, 16 chroma
// samples) per step with the same lane arithmetic as the SSE2 groups, so the bytes are the
// same. Only called from the rows the x86 init installs for processors with AVX2.
#include <cstdint>

#include "convert/yuv_to_rgb.h"

namespace kivo {

constexpr uint32_t WIDE_STEP_PIXELS = 32;

struct GroupRun {
    uint8_t* dest;
    const uint8_t* luma;
    const uint8_t* cb;
    const uint8_t* cr;
    const uint8_t* alpha;
    uint32_t steps;  // 32-pixel steps to convert
};

// 32-bit pixels: red at bit 16 when red_high, else at bit 0; alpha byte from run.alpha if with_alpha.
// Here run.steps counts 8-pixel groups: the even number of them at most run.steps is converted in
// 32- and 16-pixel steps, and that number returned; 0, with nothing converted, when a colour's
// bias word differs between the columns of a pair.
uint32_t rgb32_groups_avx2(GroupRun& run, bool red_high, bool with_alpha);
// The same for processors with AVX-512 F and BW in 64-pixel steps and one shorter step for the
// groups left: every one of the run.steps groups is converted and that number returned (0, with
// nothing converted, when the bias words differ as above). The 32-bit rows of such processors
// (row_simd_rgb32_avx512) use these steps.
uint32_t rgb32_groups_avx512(GroupRun& run, bool red_high, bool with_alpha);
// 16-bit pixels (and palette bytes when bytes_out is 1) in the stored channel layout, run.steps
// counting 8-pixel groups: groups of four in 32-pixel steps, and for 16-bit pixels two more in a
// 16-pixel step; returns the groups converted. 0, with nothing converted, for a layout whose
// green, blue or alpha would move left.
uint32_t rgb16_groups_avx2(GroupRun& run, const ChannelLayout& layout, bool with_alpha, int bytes_out);
// Packed 4:2:2: Y0 U Y1 V (or U Y0 V Y1 when chroma_first) for every pair.
void packed_group_steps_avx2(GroupRun& run, bool chroma_first);

}  // namespace kivo
