#include "audio/sample_output.h"

#include <algorithm>

#include "audio/audio_functions.h"

namespace kivo {
namespace {

// Clamping first (which also turns anything not a number into the lower bound) keeps the rounding
// trick in range: adding 1.5·2^23 leaves no fraction bits, so the float adder rounds to nearest
// with ties to even.
inline int16_t to_sample(float v) {
    const float clamped = std::min(32767.0f, std::max(-32768.0f, v));
    const float rounded = (clamped + 12582912.0f) - 12582912.0f;
    return static_cast<int16_t>(static_cast<int32_t>(rounded));
}

}  // namespace

void convert_samples_mono_c(const float* in, int16_t* out, uint32_t count, float scale) {
    for (uint32_t i = 0; i < count; ++i) out[i] = to_sample(in[i] * scale);
}

void convert_samples_stereo_c(const float* left, const float* right, int16_t* out, uint32_t count,
                              float scale) {
    for (uint32_t i = 0; i < count; ++i) {
        out[2 * i] = to_sample(left[i] * scale);
        out[2 * i + 1] = to_sample(right[i] * scale);
    }
}

const SampleConverters& sample_converters() { return audio_functions().samples; }

const SampleConverters& sample_converters_plain() {
    static const SampleConverters plain{convert_samples_mono_c, convert_samples_stereo_c};
    return plain;
}

}  // namespace kivo
