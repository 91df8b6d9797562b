// SSE2 versions of the encoder kernels.
#include <emmintrin.h>

#include "encoder/x86/encoder_kernels_x86.h"

namespace kivo::encoder {
namespace {

inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Two rows of the area side by side, as the block holds them.
inline __m128i two_rows(const uint8_t* ref, size_t pitch) {
    return _mm_unpacklo_epi64(load8(ref), load8(ref + pitch));
}

// Four rows: two sums of absolute differences in each half of a register, added.
inline __m128i four_rows(const uint8_t* block, const uint8_t* ref, size_t pitch) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16));
    return _mm_add_epi64(_mm_sad_epu8(a, two_rows(ref, pitch)),
                         _mm_sad_epu8(b, two_rows(ref + 2 * pitch, pitch)));
}

inline int total(__m128i sums) { return _mm_cvtsi128_si32(_mm_add_epi64(sums, _mm_srli_si128(sums, 8))); }

}  // namespace

int sad_8x8_sse2(const uint8_t block[64], const uint8_t* ref, size_t pitch, int limit) {
    const int first = total(four_rows(block, ref, pitch));
    if (first >= limit) {
        return first;
    }
    return first + total(four_rows(block + 32, ref + 4 * pitch, pitch));
}

}  // namespace kivo::encoder
