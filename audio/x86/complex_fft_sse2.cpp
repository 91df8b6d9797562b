#include "audio/x86/complex_fft_sse2.h"

#include <emmintrin.h>

#include "audio/complex_fft.h"

namespace kivo {
namespace {

// Two butterflies at once: p, q hold two complex values each, w their two twiddles.
// Real part dr·wr + (−di·wi), imaginary di·wr + dr·wi: the plain code's values exactly.
inline void butterflies(float* p, float* q, __m128 w) {
    const __m128 a = _mm_loadu_ps(p);
    const __m128 b = _mm_loadu_ps(q);
    _mm_storeu_ps(p, _mm_add_ps(a, b));
    const __m128 d = _mm_sub_ps(a, b);
    const __m128 wr = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
    const __m128 wi = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1));
    const __m128 swapped = _mm_shuffle_ps(d, d, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128 negate_real = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000u), 0, int(0x80000000u)));
    _mm_storeu_ps(q, _mm_add_ps(_mm_mul_ps(d, wr), _mm_xor_ps(_mm_mul_ps(swapped, wi), negate_real)));
}

// The table pairs (cos, sin) at j0 and j1.
inline __m128 twiddle_pairs(const float* twiddles, uint32_t j0, uint32_t j1) {
    const __m128 low = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(twiddles + 2 * j0)));
    return _mm_loadh_pi(low, reinterpret_cast<const __m64*>(twiddles + 2 * j1));
}

template <bool Backward>
void stages(uint32_t points, float* z, const float* twiddles) {
    const __m128 sign_all = _mm_set1_ps(-0.0f);
    const __m128 sign_odd = _mm_castsi128_ps(_mm_set_epi32(int(0x80000000u), 0, int(0x80000000u), 0));
    const __m128 sign_even = _mm_castsi128_ps(_mm_set_epi32(0, int(0x80000000u), 0, int(0x80000000u)));
    for (uint32_t span = points; span >= 8; span >>= 1) {
        const uint32_t half = span / 2;
        const uint32_t quarter = span / 4;  // even from span 8 up: pairs of k never straddle it
        const uint32_t stride = points / span;
        for (uint32_t b = 0; b < points; b += span) {
            float* p = z + 2 * b;
            float* q = p + 2 * half;
            for (uint32_t k = 0; k < quarter; k += 2) {
                __m128 w = twiddle_pairs(twiddles, k * stride, (k + 1) * stride);  // (c, s)
                if (!Backward) w = _mm_xor_ps(w, sign_odd);                        // (c, −s)
                butterflies(p + 2 * k, q + 2 * k, w);
            }
            for (uint32_t k = quarter; k < half; k += 2) {
                const __m128 cs = twiddle_pairs(twiddles, (k - quarter) * stride, (k + 1 - quarter) * stride);
                const __m128 sc = _mm_shuffle_ps(cs, cs, _MM_SHUFFLE(2, 3, 0, 1));  // (s, c)
                // Forward (−s, −c), backward (−s, c).
                butterflies(p + 2 * k, q + 2 * k, _mm_xor_ps(sc, Backward ? sign_even : sign_all));
            }
        }
    }
}

}  // namespace

void complex_fft_forward_sse2(uint32_t points, float* data, const float* twiddles) {
    stages<false>(points, data, twiddles);
    complex_fft_last_spans<false>(points, data);
    complex_fft_bit_reverse(points, data);
}

void complex_fft_backward_sse2(uint32_t points, float* data, const float* twiddles) {
    stages<true>(points, data, twiddles);
    complex_fft_last_spans<true>(points, data);
    complex_fft_bit_reverse(points, data);
}

}  // namespace kivo
