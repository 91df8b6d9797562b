// Fills the video kernel record with the x86 versions the feature word allows.
#include "base/cpu.h"
#include "video/video_kernels.h"
#include "video/x86/video_kernels_x86.h"

namespace kivo {

void video_kernels_init_arch(VideoKernels* k, uint32_t features) {
    if ((features & CPU_SSE2) == 0) return;
    k->copy_block = copy_block_sse2;
    k->put_block = put_block_sse2;
    k->fill_block = fill_block_sse2;
    k->put_doubled = put_doubled_sse2;
    k->add_residue = add_residue_sse2;
    // The transforms finish with the SSE2 output forms, so they need both.
    if ((features & CPU_AVX2) != 0) {
        k->idct_put = idct_put_avx2;
        k->idct_put_doubled = idct_put_doubled_avx2;
        k->idct_add = idct_add_avx2;
    }
}

}  // namespace kivo
