#pragma once
// The last step of decoding a block: transformed values times the output scale, rounded to the
// nearest integer (ties to even) and clamped to 16 bits. A plain version and, on x86, an SSE2
// version that gives the same samples; sample_converters() is the audio function record's choice.
#include <cstdint>

namespace kivo {

struct SampleConverters {
    // out[i] = sample(in[i] × scale), i < count.
    void (*mono)(const float* in, int16_t* out, uint32_t count, float scale);
    // out[2i] = sample(left[i] × scale), out[2i + 1] = sample(right[i] × scale), i < count.
    void (*stereo)(const float* left, const float* right, int16_t* out, uint32_t count, float scale);
};

const SampleConverters& sample_converters();
// The plain versions, for comparison.
const SampleConverters& sample_converters_plain();
void convert_samples_mono_c(const float* in, int16_t* out, uint32_t count, float scale);
void convert_samples_stereo_c(const float* left, const float* right, int16_t* out, uint32_t count,
                              float scale);

}  // namespace kivo
