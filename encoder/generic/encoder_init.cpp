// Processors without vector encoder kernels keep the C record.
#include "encoder/encoder_kernels.h"

namespace kivo::encoder {

void encoder_kernels_init_arch(EncoderKernels*, uint32_t) {}

}  // namespace kivo::encoder
