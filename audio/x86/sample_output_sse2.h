#pragma once
// SSE2 sample conversion; only for processors with SSE2 (the x86 audio init checks).
#include <cstdint>

namespace kivo {

void convert_samples_mono_sse2(const float* in, int16_t* out, uint32_t count, float scale);
void convert_samples_stereo_sse2(const float* left, const float* right, int16_t* out, uint32_t count,
                                 float scale);

}  // namespace kivo
