#pragma once
// Wider group kernels for processors with AVX2: two 8-pixel groups per step with the same lane
// arithmetic as the SSE2 groups, so the bytes are the same. Only called after
// wide_groups_available() said yes.
#include <cstdint>

#include "convert/yuv_to_rgb.h"

namespace kivo {

struct GroupRun {
    uint8_t* dest;
    const uint8_t* luma;
    const uint8_t* cb;
    const uint8_t* cr;
    const uint8_t* alpha;
    uint32_t pairs;  // pairs of 8-pixel groups to convert
};

// 32-bit pixels: red at bit 16 when red_high, else at bit 0; alpha byte from run.alpha if with_alpha.
void rgb32_group_pairs_avx2(GroupRun& run, bool red_high, bool with_alpha);
// 16-bit pixels (and palette bytes when bytes_out is 1) in the stored channel layout.
void rgb16_group_pairs_avx2(GroupRun& run, const ChannelLayout& layout, bool with_alpha, int bytes_out);

// True when the processor has AVX2 and the wide kernels are not switched off.
bool wide_groups_available();
// Tests run both widths: false keeps every group on the SSE2 kernel.
void allow_wide_groups(bool allow);

}  // namespace kivo
