#include "audio/sample_output.h"

#include <algorithm>

#include "audio/x86/sample_output_sse2.h"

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

void mono_plain(const float* in, int16_t* out, uint32_t count, float scale) {
    for (uint32_t i = 0; i < count; ++i) out[i] = to_sample(in[i] * scale);
}

void stereo_plain(const float* left, const float* right, int16_t* out, uint32_t count, float scale) {
    for (uint32_t i = 0; i < count; ++i) {
        out[2 * i] = to_sample(left[i] * scale);
        out[2 * i + 1] = to_sample(right[i] * scale);
    }
}

constexpr SampleConverters PLAIN{mono_plain, stereo_plain};
#if KIVO_HAVE_SAMPLE_OUTPUT_SSE2
constexpr SampleConverters SSE2{convert_samples_mono_sse2, convert_samples_stereo_sse2};
#endif

}  // namespace

const SampleConverters& sample_converters() {
#if KIVO_HAVE_SAMPLE_OUTPUT_SSE2
    return SSE2;  // part of every x86-64 processor
#else
    return PLAIN;
#endif
}

const SampleConverters& sample_converters_plain() { return PLAIN; }

}  // namespace kivo
