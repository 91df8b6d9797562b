#pragma once
// The two synthesis transforms of the audio decoder, in place on N floats, computed through a
// complex FFT of N/2 points. The caller keeps the tables: an index work area whose entry 0 is 0
// until the tables are first built, and a table of cosines and sines. Both transforms build the
// tables on the first call (or when called with another length or the other transform), then keep
// them; they never allocate. Neither scales its result.
#include <cstdint>

namespace kivo {

// N is a power of two from 8 up. Other lengths leave the data untouched.
constexpr bool transform_length_valid(uint32_t n) { return n >= 8 && (n & (n - 1)) == 0; }

// 32-bit words of the index work area: 2 + ⌈√(N/2)⌉.
uint32_t transform_index_words(uint32_t n);
// Floats of the table: FFT twiddles (N/4), then the cosine part (N/4 for the inverse real DFT,
// N for the inverse DCT).
constexpr uint32_t real_dft_table_floats(uint32_t n) { return n / 2; }
constexpr uint32_t dct_table_floats(uint32_t n) { return n / 4 + n; }

// Input, the packed half spectrum: data[0] = R(0), data[1] = R(N/2), and for 0 < k < N/2
// data[2k] = R(k), data[2k + 1] = I(k). Output, t = 0..N − 1:
//   x(t) = (R(0) + R(N/2)·(−1)^t) / 2 + Σ(k = 1..N/2 − 1) R(k)·cos(2πkt/N) + I(k)·sin(2πkt/N)
void inverse_real_dft(uint32_t n, float* data, uint32_t* index_work, float* table);

// x(t) = Σ(j = 0..N − 1) data[j]·cos(πj(t + ½)/N), data[0] at full weight.
void inverse_dct(uint32_t n, float* data, uint32_t* index_work, float* table);

}  // namespace kivo
