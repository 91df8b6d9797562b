// Processors without vector block kernels keep the C record.
#include "video/video_kernels.h"

namespace kivo {

void video_kernels_init_arch(VideoKernels*, uint32_t) {}

}  // namespace kivo
