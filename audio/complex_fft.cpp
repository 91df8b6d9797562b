#include "audio/complex_fft.h"

#include <cmath>
#include <utility>

namespace kivo {
namespace {

// Decimation in frequency: natural order in, bit-reversed order out, then one reordering pass.
// Twiddle w^k of a stage of span m is the table's pair at k·(points/m) in the first quarter turn;
// in the second quarter turn it is that pair turned by a quarter, so the table holds only
// points/4 pairs.
template <bool Backward>
void transform(uint32_t points, float* z, const float* twiddles) {
    for (uint32_t span = points; span >= 4; span >>= 1) {
        const uint32_t half = span / 2;
        const uint32_t quarter = span / 4;
        const uint32_t stride = points / span;
        for (uint32_t k = 0; k < half; ++k) {
            const uint32_t j = (k < quarter ? k : k - quarter) * stride;
            const float c = twiddles[2 * j];
            const float s = twiddles[2 * j + 1];
            float wr;
            float wi;
            if (k < quarter) {
                wr = c;
                wi = Backward ? s : -s;
            } else {
                wr = -s;
                wi = Backward ? c : -c;
            }
            for (uint32_t b = k; b < points; b += span) {
                float* p = z + 2 * b;
                float* q = z + 2 * (b + half);
                const float ar = p[0], ai = p[1];
                const float br = q[0], bi = q[1];
                p[0] = ar + br;
                p[1] = ai + bi;
                const float dr = ar - br, di = ai - bi;
                q[0] = dr * wr - di * wi;
                q[1] = dr * wi + di * wr;
            }
        }
    }
    for (uint32_t b = 0; b < points; b += 2) {
        float* p = z + 2 * b;
        const float ar = p[0], ai = p[1];
        p[0] = ar + p[2];
        p[1] = ai + p[3];
        p[2] = ar - p[2];
        p[3] = ai - p[3];
    }
    // Bit-reversal reordering with a reversed counter.
    for (uint32_t i = 0, r = 0; i < points; ++i) {
        if (i < r) {
            std::swap(z[2 * i], z[2 * r]);
            std::swap(z[2 * i + 1], z[2 * r + 1]);
        }
        uint32_t bit = points >> 1;
        while (r & bit) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
    }
}

}  // namespace

void complex_fft_build_twiddles(uint32_t points, float* twiddles) {
    const long double step = 2.0L * 3.141592653589793238462643383279502884L / points;
    for (uint32_t j = 0; j < points / 4; ++j) {
        twiddles[2 * j] = static_cast<float>(std::cos(step * j));
        twiddles[2 * j + 1] = static_cast<float>(std::sin(step * j));
    }
}

void complex_fft_forward(uint32_t points, float* data, const float* twiddles) {
    transform<false>(points, data, twiddles);
}

void complex_fft_backward(uint32_t points, float* data, const float* twiddles) {
    transform<true>(points, data, twiddles);
}

}  // namespace kivo
