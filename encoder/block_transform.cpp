#include "encoder/block_transform.h"

#include "video/quantiser_tables.h"

#include <cmath>

namespace kivo::encoder {

namespace {

// The decoder's inverse transform without the rounding of its products: its response to unit inputs
// is the basis the forward transform projects on.
void transform_real(const double s[8], double o[8]) {
    constexpr double ROOT_TWO = IDCT_ROOT_TWO / 2048.0;
    const double a0 = s[0] + s[4], a1 = s[0] - s[4], a2 = s[2] + s[6], a3 = (s[2] - s[6]) * ROOT_TWO;
    const double a4 = s[5] + s[3], a5 = s[5] - s[3], a6 = s[1] + s[7], a7 = s[1] - s[7];
    const double b0 = a4 + a6;
    const double b1 = (a5 + a7) * (IDCT_B1 / 2048.0);
    const double b2 = a5 * (IDCT_B2 / 2048.0) - b0 + b1;
    const double b3 = (a6 - a4) * ROOT_TWO - b2;
    const double b4 = a7 * (IDCT_B4 / 2048.0) + b3 - b1;
    o[0] = a0 + a2 + b0;
    o[1] = a1 + a3 - a2 + b2;
    o[2] = a1 - a3 + a2 + b3;
    o[3] = a0 - a2 - b4;
    o[4] = a0 - a2 + b4;
    o[5] = a1 - a3 + a2 - b3;
    o[6] = a1 + a3 - a2 - b2;
    o[7] = a0 + a2 - b0;
}

// The transform's constants are 11-bit approximations, so its basis is not exactly orthogonal:
// the forward transform uses the true inverse of the 8-point matrix instead of a projection.
struct Inverse8 {
    double m[8][8];  // m[j][t]: input j from output samples t
};

// Gauss-Jordan elimination on the 8 by 16 matrix [A | I]. The local static runs it on the first
// call, and C++ guarantees that concurrent first calls still initialise it once.
const Inverse8& inverse8() {
    static const Inverse8 result = [] {
        double a[8][16];
        for (int j = 0; j < 8; ++j) {
            double s[8] = {}, o[8];
            s[j] = 1.0;
            transform_real(s, o);
            for (int t = 0; t < 8; ++t) {
                // The response to unit input j becomes column j, so that A times the inputs gives
                // the samples.
                a[t][j] = o[t];
                a[t][8 + j] = t == j ? 1.0 : 0.0;
            }
        }
        for (int col = 0; col < 8; ++col) {
            // The largest remaining entry of the column becomes the pivot, which keeps the
            // division below away from small or zero values.
            int pivot = col;
            for (int r = col + 1; r < 8; ++r) {
                if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                    pivot = r;
                }
            }
            for (int k = 0; k < 16; ++k) {
                std::swap(a[col][k], a[pivot][k]);
            }
            // p is a copy because the loop overwrites a[col][col] with 1 halfway; dividing by the
            // element itself would leave the later columns unscaled. f below is copied for the
            // same reason.
            const double p = a[col][col];
            for (int k = 0; k < 16; ++k) {
                a[col][k] /= p;
            }
            // Rows above the pivot are cleared as well as those below, so no back substitution is
            // needed and the right half ends up as the inverse.
            for (int r = 0; r < 8; ++r) {
                if (r != col) {
                    const double f = a[r][col];
                    for (int k = 0; k < 16; ++k) {
                        a[r][k] -= f * a[col][k];
                    }
                }
            }
        }
        Inverse8 inv{};
        for (int j = 0; j < 8; ++j) {
            for (int t = 0; t < 8; ++t) {
                inv.m[j][t] = a[j][8 + t];
            }
        }
        return inv;
    }();
    return result;
}

}  // namespace

// Only the low four bits of q count: 16 selects table 0 and -1 selects table 15.
const int32_t* intra_quant_table(int q) { return quantiser_tables().intra[q & 15]; }

const int32_t* inter_quant_table(int q) { return quantiser_tables().inter[q & 15]; }

// raw has neither the 11-bit shift of the dequantisation nor the final 8-bit shift in it.
// coefficient_for brings in both at once, as 2^19 = 524288.
void forward_dct(const int32_t samples[64], double raw[64]) {
    const Inverse8& inv = inverse8();
    // samples = A raw A^T with A[t][j] the transform's response; raw = A^-1 samples A^-T.
    double rows[64];
    // The first pass works along each row, so k is the horizontal frequency; the second works down
    // the columns and makes r the vertical one.
    for (int y = 0; y < 8; ++y) {
        for (int k = 0; k < 8; ++k) {
            double sum = 0;
            for (int x = 0; x < 8; ++x) {
                sum += inv.m[k][x] * samples[y * 8 + x];
            }
            rows[y * 8 + k] = sum;
        }
    }
    for (int r = 0; r < 8; ++r) {
        for (int k = 0; k < 8; ++k) {
            double sum = 0;
            for (int y = 0; y < 8; ++y) {
                sum += inv.m[r][y] * rows[y * 8 + k];
            }
            raw[r * 8 + k] = sum;
        }
    }
}

const ForwardDctMatrices& forward_dct_matrices() {
    static const ForwardDctMatrices matrices = [] {
        ForwardDctMatrices result{};
        const Inverse8& inv = inverse8();
        for (int k = 0; k < 8; ++k) {
            for (int x = 0; x < 8; ++x) {
                result.across[x][k] = inv.m[k][x];
                result.down[k][x] = inv.m[k][x];
            }
        }
        return result;
    }();
    return matrices;
}

// forward_dct's sums in the same order, each taken for eight outputs at once: the first pass runs
// down each row's samples adding their share to every output of the row, the second down the rows
// adding each row's share to every output of the block.
void forward_dct_wide(const int32_t samples[64], const ForwardDctMatrices& m, double raw[64]) {
    double rows[64];
    for (int y = 0; y < 8; ++y) {
        double sum[8] = {};
        for (int x = 0; x < 8; ++x) {
            const double sample = samples[y * 8 + x];
            for (int k = 0; k < 8; ++k) {
                sum[k] += m.across[x][k] * sample;
            }
        }
        for (int k = 0; k < 8; ++k) {
            rows[y * 8 + k] = sum[k];
        }
    }
    for (int r = 0; r < 8; ++r) {
        double sum[8] = {};
        for (int y = 0; y < 8; ++y) {
            const double factor = m.down[r][y];
            for (int k = 0; k < 8; ++k) {
                sum[k] += factor * rows[y * 8 + k];
            }
        }
        for (int k = 0; k < 8; ++k) {
            raw[r * 8 + k] = sum[k];
        }
    }
}

void forward_dct_wide(const int32_t samples[64], double raw[64]) {
    forward_dct_wide(samples, forward_dct_matrices(), raw);
}

}  // namespace kivo::encoder
