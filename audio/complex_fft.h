#pragma once
// The complex FFT under the audio transforms: in place on interleaved (real, imaginary) floats, of a
// power-of-two number of points, with the twiddles kept by the caller.
#include <cstdint>

namespace kivo {

// Floats of twiddles an FFT of `points` points needs: for j < points/4 the pair cos(2πj/points),
// sin(2πj/points); the other twiddles follow from these by a quarter turn.
constexpr uint32_t complex_fft_twiddle_floats(uint32_t points) { return points / 2; }

// `points` is a power of two, at least 4.
void complex_fft_build_twiddles(uint32_t points, float* twiddles);

// Forward: X(k) = Σ x(m)·e^(−2πikm/points). Backward: the same with e^(+2πikm/points).
// Neither scales its result.
void complex_fft_forward(uint32_t points, float* data, const float* twiddles);
void complex_fft_backward(uint32_t points, float* data, const float* twiddles);

// The versions behind them: plain code and, on x86, SSE2 stages with the same arithmetic in the
// same order, so both give the same bits. complex_fft() is the audio function record's choice.
struct ComplexFft {
    void (*forward)(uint32_t points, float* data, const float* twiddles);
    void (*backward)(uint32_t points, float* data, const float* twiddles);
};
const ComplexFft& complex_fft();
const ComplexFft& complex_fft_plain();
void complex_fft_forward_c(uint32_t points, float* data, const float* twiddles);
void complex_fft_backward_c(uint32_t points, float* data, const float* twiddles);

// Pieces both versions share: the last two spans (4 and 2, whose twiddles are 1 and ∓i) in one
// pass, and the bit-reversal reordering that ends every transform.
template <bool Backward>
void complex_fft_last_spans(uint32_t points, float* data);
void complex_fft_bit_reverse(uint32_t points, float* data);

}  // namespace kivo
