// Fills the encoder kernel record with the x86 versions the feature word allows.
#include "base/cpu.h"
#include "encoder/encoder_kernels.h"
#include "encoder/x86/encoder_kernels_x86.h"

namespace kivo::encoder {

void encoder_kernels_init_arch(EncoderKernels* k, uint32_t features) {
    if ((features & CPU_SSE2) == 0) return;
    k->sad_8x8 = sad_8x8_sse2;
    k->sad_8x8_at = sad_8x8_at_sse2;
    k->coefficient_bits = coefficient_bits_sse2;
    k->coefficient_layout = coefficient_layout_sse2;
    if ((features & CPU_AVX2) == 0) return;
    k->forward_dct = forward_dct_avx2;
}

}  // namespace kivo::encoder
