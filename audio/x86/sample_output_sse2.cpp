#include "audio/x86/sample_output_sse2.h"

#include <emmintrin.h>

namespace kivo {
namespace {

// Four samples: clamp (max with the lower bound first, so a value that is not a number becomes it),
// then convert in the default rounding mode, to nearest with ties to even, like the plain version.
inline __m128i to_samples(__m128 v, __m128 scale) {
    const __m128 scaled = _mm_mul_ps(v, scale);
    const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvtps_epi32(clamped);
}

inline int16_t to_sample(float v) {
    const __m128 s = _mm_set_ss(v);
    const __m128 clamped = _mm_min_ss(_mm_max_ss(s, _mm_set_ss(-32768.0f)), _mm_set_ss(32767.0f));
    return static_cast<int16_t>(_mm_cvtss_si32(clamped));
}

}  // namespace

void convert_samples_mono_sse2(const float* in, int16_t* out, uint32_t count, float scale) {
    const __m128 s = _mm_set1_ps(scale);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i a = to_samples(_mm_loadu_ps(in + i), s);
        const __m128i b = to_samples(_mm_loadu_ps(in + i + 4), s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packs_epi32(a, b));
    }
    for (; i < count; ++i) out[i] = to_sample(in[i] * scale);
}

void convert_samples_stereo_sse2(const float* left, const float* right, int16_t* out, uint32_t count,
                                 float scale) {
    const __m128 s = _mm_set1_ps(scale);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i l = to_samples(_mm_loadu_ps(left + i), s);
        const __m128i r = to_samples(_mm_loadu_ps(right + i), s);
        // Pack to 16 bits (already in range), then interleave left and right.
        const __m128i l16 = _mm_packs_epi32(l, l);
        const __m128i r16 = _mm_packs_epi32(r, r);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi16(l16, r16));
    }
    for (; i < count; ++i) {
        out[2 * i] = to_sample(left[i] * scale);
        out[2 * i + 1] = to_sample(right[i] * scale);
    }
}

}  // namespace kivo
