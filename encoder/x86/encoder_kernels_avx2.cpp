// AVX2 versions of the encoder kernels. Products and sums stay separate (no fused multiply-add),
// as in the C versions, so every double comes out the same.
#include <immintrin.h>

#include "encoder/x86/encoder_kernels_x86.h"

namespace kivo::encoder {

// Each pass keeps a row's eight sums in two registers and adds every input's share to all eight
// at once, in forward_dct_wide's order.
void forward_dct_avx2(const int32_t samples[64], const ForwardDctMatrices& m, double raw[64]) {
    alignas(32) double rows[64];
    for (int y = 0; y < 8; ++y) {
        __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
        const __m256d first =
            _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * y)));
        const __m256d second =
            _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 8 * y + 4)));
        alignas(32) double values[8];
        _mm256_store_pd(values, first);
        _mm256_store_pd(values + 4, second);
        for (int x = 0; x < 8; ++x) {
            const __m256d sample = _mm256_set1_pd(values[x]);
            low = _mm256_add_pd(low, _mm256_mul_pd(_mm256_loadu_pd(&m.across[x][0]), sample));
            high = _mm256_add_pd(high, _mm256_mul_pd(_mm256_loadu_pd(&m.across[x][4]), sample));
        }
        _mm256_store_pd(rows + 8 * y, low);
        _mm256_store_pd(rows + 8 * y + 4, high);
    }
    for (int r = 0; r < 8; ++r) {
        __m256d low = _mm256_setzero_pd(), high = _mm256_setzero_pd();
        for (int y = 0; y < 8; ++y) {
            const __m256d factor = _mm256_set1_pd(m.down[r][y]);
            low = _mm256_add_pd(low, _mm256_mul_pd(factor, _mm256_load_pd(rows + 8 * y)));
            high = _mm256_add_pd(high, _mm256_mul_pd(factor, _mm256_load_pd(rows + 8 * y + 4)));
        }
        _mm256_storeu_pd(raw + 8 * r, low);
        _mm256_storeu_pd(raw + 8 * r + 4, high);
    }
}

}  // namespace kivo::encoder
