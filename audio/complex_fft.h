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

}  // namespace kivo
