#pragma once
// SSE2 sample conversion, built only for x86 processors with SSE2 in their baseline.
#include <cstdint>

#if defined(__SSE2__)
#define KIVO_HAVE_SAMPLE_OUTPUT_SSE2 1

namespace kivo {

void convert_samples_mono_sse2(const float* in, int16_t* out, uint32_t count, float scale);
void convert_samples_stereo_sse2(const float* left, const float* right, int16_t* out, uint32_t count, float scale);

}  // namespace kivo
#else
#define KIVO_HAVE_SAMPLE_OUTPUT_SSE2 0
#endif
