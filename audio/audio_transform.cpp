#include "audio/audio_transform.h"

#include <cmath>

#include "audio/complex_fft.h"

namespace kivo {
namespace {

constexpr long double PI = 3.141592653589793238462643383279502884L;

// Index work entries: 0 = N/4 of the length the twiddles were built for, 1 = the length of the
// cosine part built after them. Any mismatch rebuilds, so a table is never read for another length.
void ensure_tables(uint32_t n, uint32_t* index_work, float* table, uint32_t cosine_length) {
    if (index_work[0] != n / 4) {
        complex_fft_build_twiddles(n / 2, table);
        index_work[0] = n / 4;
        index_work[1] = 0;
    }
    if (index_work[1] != cosine_length) {
        float* cosines = table + n / 4;
        // Inverse real DFT: cos(2πk/N) for k < N/4. Inverse DCT: cos(πm/2N) for m < N, whose
        // every fourth entry is also the real-DFT cosine and whose mirror gives the sines.
        const long double step = cosine_length == n / 4 ? 2.0L * PI / n : PI / (2.0L * n);
        for (uint32_t k = 0; k < cosine_length; ++k) cosines[k] = static_cast<float>(std::cos(step * k));
        index_work[1] = cosine_length;
    }
}

}  // namespace

uint32_t transform_index_words(uint32_t n) {
    uint32_t root = 1;
    while (root * root < n / 2) ++root;
    return 2 + root;
}

// The N real outputs are taken as N/2 complex values z(m) = x(2m) + i·x(2m + 1). Their spectrum
// Z(k) follows from the hermitian spectrum X(k) = R(k) − i·I(k) of x (pairs k, N/2 − k):
//   Z(k) = A + i·W^k·B, Z(N/2 − k) = conj(A) + i·conj(W^k·B), W = e^(2πi/N),
//   A = (X(k) + conj X(N/2 − k)) / 2, B = (X(k) − conj X(N/2 − k)) / 2,
// and a backward FFT of Z gives z. The halving in A and B is the definition's halving of the
// end terms.
void inverse_real_dft(uint32_t n, float* data, uint32_t* index_work, float* table) {
    if (!transform_length_valid(n) || data == nullptr || index_work == nullptr || table == nullptr) return;
    ensure_tables(n, index_work, table, n / 4);
    const float* cosines = table + n / 4;
    const uint32_t points = n / 2;

    const float r0 = data[0];
    const float rn = data[1];
    data[0] = 0.5f * (r0 + rn);
    data[1] = 0.5f * (r0 - rn);
    for (uint32_t k = 1; k < points / 2; ++k) {
        float* p = data + 2 * k;
        float* q = data + 2 * (points - k);
        const float xr = p[0], xi = -p[1];
        const float yr = q[0], yi = -q[1];
        const float ar = 0.5f * (xr + yr), ai = 0.5f * (xi - yi);
        const float br = 0.5f * (xr - yr), bi = 0.5f * (xi + yi);
        const float c = cosines[k];
        const float s = cosines[n / 4 - k];
        const float wbr = c * br - s * bi;
        const float wbi = c * bi + s * br;
        p[0] = ar - wbi;
        p[1] = ai + wbr;
        q[0] = ar + wbi;
        q[1] = wbr - ai;
    }
    // The middle pair k = N/4 is its own partner and Z(N/4) = conj X(N/4) = R + i·I: unchanged.
    complex_fft_backward(points, data, table);
}

// With a(j) = c(j)·cos φj and b(j) = c(j)·sin φj, φj = πj/2N, the sums and differences of
// neighbouring outputs are
//   x(2p) + x(2p − 1) = 2·Σ a(j)·cos(2πjp/N),  x(2p) − x(2p − 1) = −2·Σ b(j)·sin(2πjp/N),
// which are twice the real and imaginary parts of the N-point DFT H(p) of the real sequence
//   h(j) = (a(j) + b(j)) / 2 + (a(N − j) − b(N − j)) / 2.
// So: rotate the pairs (c(j), c(N − j)) into h, take the real DFT of h (an N/2-point forward FFT
// and a real split), and unfold x(2p − 1) = Re H(p) − Im H(p), x(2p) = Re H(p) + Im H(p);
// x(0) = H(0) and x(N − 1) = H(N/2).
void inverse_dct(uint32_t n, float* data, uint32_t* index_work, float* table) {
    if (!transform_length_valid(n) || data == nullptr || index_work == nullptr || table == nullptr) return;
    ensure_tables(n, index_work, table, n);
    const float* cosines = table + n / 4;  // cos(πm/2N); sin φj = cosines[N − j]
    const uint32_t points = n / 2;

    for (uint32_t j = 1; j < points; ++j) {
        const float c = cosines[j];
        const float s = cosines[n - j];
        const float u = data[j];
        const float v = data[n - j];
        data[j] = 0.5f * (u * (c + s) + v * (s - c));
        data[n - j] = 0.5f * (v * (s + c) + u * (c - s));
    }
    data[points] *= cosines[points];  // cos(π/4)

    complex_fft_forward(points, data, table);

    // Real split: E(k) = (Z(k) + conj Z(N/2 − k)) / 2 and O(k) = −i·(Z(k) − conj Z(N/2 − k)) / 2 are
    // the spectra of the even and odd samples; H(k) = E + w·O, H(N/2 − k) = conj(E − w·O),
    // w = e^(−2πik/N).
    const float z0r = data[0];
    const float z0i = data[1];
    data[0] = z0r + z0i;
    data[1] = z0r - z0i;
    for (uint32_t k = 1; k < points / 2; ++k) {
        float* p = data + 2 * k;
        float* q = data + 2 * (points - k);
        const float er = 0.5f * (p[0] + q[0]), ei = 0.5f * (p[1] - q[1]);
        const float orr = 0.5f * (p[1] + q[1]), oi = 0.5f * (q[0] - p[0]);
        const float c = cosines[4 * k];
        const float s = cosines[n - 4 * k];
        const float wor = c * orr + s * oi;
        const float woi = c * oi - s * orr;
        p[0] = er + wor;
        p[1] = ei + woi;
        q[0] = er - wor;
        q[1] = woi - ei;
    }
    data[points + 1] = -data[points + 1];  // H(N/4) = conj Z(N/4)

    const float last = data[1];
    for (uint32_t p = 1; p < points; ++p) {
        const float re = data[2 * p];
        const float im = data[2 * p + 1];
        data[2 * p - 1] = re - im;
        data[2 * p] = re + im;
    }
    data[n - 1] = last;
}

}  // namespace kivo
