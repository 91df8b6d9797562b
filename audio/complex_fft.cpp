/*
 * Transforms in place with butterfly stages of halving span, one combined pass for the last two
 * spans and a reordering pass; a template flag fixes the direction at compile time. The public
 * entry points go through the function record, which may hold another version, while the `_c`
 * functions run the plain stages directly. The twiddle table must already be built for the same
 * number of points.
 */
#include "audio/complex_fft.h"

#include <cmath>
#include <utility>

#include "audio/audio_functions.h"

namespace kivo {
namespace {

// Decimation in frequency: natural order in, bit-reversed order out, then one reordering pass.
// Twiddle w^k of a stage of span m is the table's pair at k·(points/m) in the first quarter turn;
// in the second quarter turn it is that pair turned by a quarter, so the table holds only
// points/4 pairs.
template <bool Backward>
void stages_plain(uint32_t points, float* z, const float* twiddles) {
    // With 16 points this runs for spans 16 and 8; with 4 points it does not run, and the
    // last-spans pass does all the butterflies.
    for (uint32_t span = points; span >= 8; span >>= 1) {
        const uint32_t half = span / 2;
        const uint32_t quarter = span / 4;
        // The table is laid out for the full length, so shorter spans step through it: with 16
        // points and span 8, stride is 2 and k = 1 reads pair 2, the angle 2π·2/16 = 2π/8.
        const uint32_t stride = points / span;
        for (uint32_t b = 0; b < points; b += span) {
            float* p = z + 2 * b;
            float* q = p + 2 * half;
            for (uint32_t k = 0; k < quarter; ++k) {
                const float c = twiddles[2 * k * stride];
                const float s = twiddles[2 * k * stride + 1];
                const float wr = c;
                const float wi = Backward ? s : -s;
                const float ar = p[2 * k], ai = p[2 * k + 1];
                const float br = q[2 * k], bi = q[2 * k + 1];
                p[2 * k] = ar + br;
                p[2 * k + 1] = ai + bi;
                const float dr = ar - br, di = ai - bi;
                // The SSE2 stages form these same products and sums; regrouping them here could
                // change the last bits and make the two versions differ.
                q[2 * k] = dr * wr - di * wi;
                q[2 * k + 1] = dr * wi + di * wr;
            }
            for (uint32_t k = quarter; k < half; ++k) {
                const uint32_t j = (k - quarter) * stride;
                const float c = twiddles[2 * j];
                const float s = twiddles[2 * j + 1];
                // cos(θ + π/2) = −sin θ and sin(θ + π/2) = cos θ. With 8 points, span 8 and k = 3,
                // j is 1 (45°), and the backward twiddle becomes (−0.707, 0.707), which is 135°.
                const float wr = -s;
                const float wi = Backward ? c : -c;
                const float ar = p[2 * k], ai = p[2 * k + 1];
                const float br = q[2 * k], bi = q[2 * k + 1];
                p[2 * k] = ar + br;
                p[2 * k + 1] = ai + bi;
                const float dr = ar - br, di = ai - bi;
                q[2 * k] = dr * wr - di * wi;
                q[2 * k + 1] = dr * wi + di * wr;
            }
        }
    }
}

template <bool Backward>
void transform_plain(uint32_t points, float* data, const float* twiddles) {
    stages_plain<Backward>(points, data, twiddles);
    complex_fft_last_spans<Backward>(points, data);
    complex_fft_bit_reverse(points, data);
}

}  // namespace

void complex_fft_forward_c(uint32_t points, float* data, const float* twiddles) {
    transform_plain<false>(points, data, twiddles);
}
void complex_fft_backward_c(uint32_t points, float* data, const float* twiddles) {
    transform_plain<true>(points, data, twiddles);
}

template <bool Backward>
void complex_fft_last_spans(uint32_t points, float* z) {
    for (uint32_t b = 0; b < points; b += 4) {
        float* p = z + 2 * b;
        // Span 4: (p0, p2) with twiddle 1, (p1, p3) with twiddle −i forward, +i backward.
        const float s0r = p[0] + p[4], s0i = p[1] + p[5];
        const float d0r = p[0] - p[4], d0i = p[1] - p[5];
        const float s1r = p[2] + p[6], s1i = p[3] + p[7];
        const float d1r = p[2] - p[6], d1i = p[3] - p[7];
        // Multiplying (r, i) by +i gives (−i, r) and by −i gives (i, −r), so a swap and one sign
        // replace the multiplication.
        const float t1r = Backward ? -d1i : d1i;
        const float t1i = Backward ? d1r : -d1r;
        // Span 2.
        p[0] = s0r + s1r;
        p[1] = s0i + s1i;
        // Slots stay bit-reversed: s0 − s1 is output 2 of the four but goes to slot 1, and output
        // 1 goes to slot 2.
        p[2] = s0r - s1r;
        p[3] = s0i - s1i;
        p[4] = d0r + t1r;
        p[5] = d0i + t1i;
        p[6] = d0r - t1r;
        p[7] = d0i - t1i;
    }
}

// The template's body is visible only in this source, so the SSE2 transforms link against these
// two instantiations.
template void complex_fft_last_spans<false>(uint32_t, float*);
template void complex_fft_last_spans<true>(uint32_t, float*);

void complex_fft_bit_reverse(uint32_t points, float* z) {
    // Bit-reversal reordering with a reversed counter.
    for (uint32_t i = 0, r = 0; i < points; ++i) {
        // Each pair is met twice, as (i, r) and as (r, i); swapping only when i < r keeps the
        // second visit from undoing the first.
        if (i < r) {
            std::swap(z[2 * i], z[2 * r]);
            std::swap(z[2 * i + 1], z[2 * r + 1]);
        }
        // Adds one to r from the top bit downwards, the carry clearing leading ones. For 8 points
        // r runs 0, 4, 2, 6, 1, 5, 3, 7; after the last, bit reaches 0 and ends the loop.
        uint32_t bit = points >> 1;
        while (r & bit) {
            r ^= bit;
            bit >>= 1;
        }
        r |= bit;
    }
}

void complex_fft_build_twiddles(uint32_t points, float* twiddles) {
    const long double step = 2.0L * 3.141592653589793238462643383279502884L / points;
    // Each angle is a multiple of the step, not a running sum, so rounding errors do not build up
    // along the table.
    for (uint32_t j = 0; j < points / 4; ++j) {
        twiddles[2 * j] = static_cast<float>(std::cos(step * j));
        twiddles[2 * j + 1] = static_cast<float>(std::sin(step * j));
    }
}

const ComplexFft& complex_fft() { return audio_functions().fft; }

const ComplexFft& complex_fft_plain() {
    static const ComplexFft plain{complex_fft_forward_c, complex_fft_backward_c};
    return plain;
}

void complex_fft_forward(uint32_t points, float* data, const float* twiddles) {
    complex_fft().forward(points, data, twiddles);
}

void complex_fft_backward(uint32_t points, float* data, const float* twiddles) {
    complex_fft().backward(points, data, twiddles);
}

}  // namespace kivo
