#pragma once
// SSE2 complex FFT, built only for x86 processors with SSE2 in their baseline.
#include <cstdint>

#if defined(__SSE2__)
#define KIVO_HAVE_COMPLEX_FFT_SSE2 1

namespace kivo {

void complex_fft_forward_sse2(uint32_t points, float* data, const float* twiddles);
void complex_fft_backward_sse2(uint32_t points, float* data, const float* twiddles);

}  // namespace kivo
#else
#define KIVO_HAVE_COMPLEX_FFT_SSE2 0
#endif
