#pragma once
// SSE2 complex FFT stages; only for processors with SSE2 (the x86 audio init checks).
#include <cstdint>

namespace kivo {

void complex_fft_forward_sse2(uint32_t points, float* data, const float* twiddles);
void complex_fft_backward_sse2(uint32_t points, float* data, const float* twiddles);

}  // namespace kivo
