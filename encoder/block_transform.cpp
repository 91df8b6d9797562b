#include "encoder/block_transform.h"

#include <cmath>
#include <numbers>

namespace kivo::encoder {

const uint8_t COEFFICIENT_ORDER[64] = {
    0,  1,  8,  9,  2,  3,  10, 11, 4,  5,  12, 13, 6,  7,  14, 15, 20, 21, 28, 29, 22, 23,
    30, 31, 16, 17, 24, 25, 32, 33, 40, 41, 34, 35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59,
    18, 19, 26, 27, 36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63,
};

namespace {

constexpr double STEP_SCALE[QUANTISER_COUNT] = {1.0, 4.0 / 3.0, 5.0 / 3.0, 2.0, 8.0 / 3.0, 7.0 / 2.0, 4.0, 5.0,
                                                6.0, 8.0,       12.0,       17.0, 22.0,      28.0,      34.0, 44.0};

constexpr uint8_t INTRA_BASE[64] = {
    16, 16, 16, 19, 16, 19, 22, 22, 22, 22, 26, 24, 26, 22, 22, 27, 27, 27, 26, 26, 26, 29,
    29, 29, 27, 27, 27, 26, 34, 34, 34, 29, 29, 29, 27, 27, 37, 34, 34, 32, 32, 29, 29, 38,
    37, 35, 35, 34, 35, 40, 40, 40, 38, 38, 48, 48, 46, 46, 58, 56, 56, 69, 69, 83,
};

constexpr uint8_t INTER_BASE[64] = {
    16, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, 21, 21, 21, 21, 21, 21, 22,
    22, 22, 22, 22, 22, 22, 23, 23, 23, 23, 23, 23, 23, 23, 24, 24, 24, 25, 24, 24, 24, 25,
    26, 26, 26, 26, 25, 27, 27, 27, 27, 27, 28, 28, 28, 28, 30, 30, 30, 31, 31, 33,
};

// (q, i) pairs whose entry is one above the nearest integer.
constexpr uint8_t INTRA_BUMPS[][2] = {
    {5, 33},  {6, 48},  {6, 53},  {7, 10},  {7, 21},  {7, 42},  {9, 8},   {9, 24},  {9, 35},  {10, 25}, {10, 48},
    {11, 2},  {11, 6},  {11, 20}, {11, 24}, {11, 28}, {11, 33}, {11, 35}, {12, 37}, {12, 40}, {12, 51}, {12, 59},
    {13, 2},  {13, 11}, {13, 12}, {13, 20}, {13, 29}, {13, 31}, {13, 48}, {13, 60}, {14, 1},  {14, 10}, {14, 11},
    {14, 17}, {14, 18}, {14, 19}, {14, 21}, {14, 25}, {14, 26}, {14, 29}, {14, 42}, {15, 21}, {15, 42}, {15, 44},
    {15, 46}, {15, 48},
};
constexpr uint8_t INTER_BUMPS[][2] = {
    {0, 18},  {1, 27},  {3, 33},  {4, 34},  {7, 18},  {8, 33},  {9, 34},  {9, 61},  {10, 3},  {10, 37},
    {10, 40}, {11, 13}, {11, 16}, {11, 18}, {11, 20}, {11, 25}, {11, 43}, {12, 14}, {12, 19}, {12, 26},
    {12, 30}, {12, 33}, {13, 43}, {13, 48}, {13, 49}, {14, 10}, {14, 19}, {14, 22}, {14, 26}, {14, 33},
    {14, 54}, {15, 12}, {15, 17}, {15, 22}, {15, 25}, {15, 27}, {15, 41}, {15, 55},
};

double aan_factor(int j) {
    return j == 0 ? 1.0 : std::numbers::sqrt2 * std::cos(j * std::numbers::pi / 16.0);
}

struct QuantTables {
    int32_t intra[QUANTISER_COUNT][64];
    int32_t inter[QUANTISER_COUNT][64];
};

template <size_t N>
void build_set(int32_t (&set)[QUANTISER_COUNT][64], const uint8_t* base, const uint8_t (&bumps)[N][2]) {
    for (int q = 0; q < QUANTISER_COUNT; ++q) {
        for (int i = 0; i < 64; ++i) {
            const double value = 65536.0 * STEP_SCALE[q] * aan_factor(i / 8) * aan_factor(i % 8) * base[i] / 16.0;
            set[q][i] = static_cast<int32_t>(std::lround(value));
        }
    }
    for (const auto& bump : bumps) {
        set[bump[0]][bump[1]] += 1;
    }
}

const QuantTables& quant_tables() {
    static const QuantTables tables = [] {
        QuantTables t{};
        build_set(t.intra, INTRA_BASE, INTRA_BUMPS);
        build_set(t.inter, INTER_BASE, INTER_BUMPS);
        return t;
    }();
    return tables;
}

// 32-bit two's complement arithmetic as the decoder performs it.
int32_t wrap(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}
int32_t mul_shift(int32_t x, int32_t k) {
    return wrap(static_cast<int64_t>(x) * k) >> 11;
}

void transform_exact(const int32_t s[8], int32_t o[8]) {
    const int32_t a0 = wrap(int64_t{s[0]} + s[4]);
    const int32_t a1 = wrap(int64_t{s[0]} - s[4]);
    const int32_t a2 = wrap(int64_t{s[2]} + s[6]);
    const int32_t a3 = mul_shift(wrap(int64_t{s[2]} - s[6]), 2896);
    const int32_t a4 = wrap(int64_t{s[5]} + s[3]);
    const int32_t a5 = wrap(int64_t{s[5]} - s[3]);
    const int32_t a6 = wrap(int64_t{s[1]} + s[7]);
    const int32_t a7 = wrap(int64_t{s[1]} - s[7]);
    const int32_t b0 = wrap(int64_t{a4} + a6);
    const int32_t b1 = mul_shift(wrap(int64_t{a5} + a7), 3784);
    const int32_t b2 = wrap(int64_t{mul_shift(a5, -5352)} - b0 + b1);
    const int32_t b3 = wrap(int64_t{mul_shift(wrap(int64_t{a6} - a4), 2896)} - b2);
    const int32_t b4 = wrap(int64_t{mul_shift(a7, 2217)} + b3 - b1);
    o[0] = wrap(int64_t{a0} + a2 + b0);
    o[1] = wrap(int64_t{a1} + a3 - a2 + b2);
    o[2] = wrap(int64_t{a1} - a3 + a2 + b3);
    o[3] = wrap(int64_t{a0} - a2 - b4);
    o[4] = wrap(int64_t{a0} - a2 + b4);
    o[5] = wrap(int64_t{a1} - a3 + a2 - b3);
    o[6] = wrap(int64_t{a1} + a3 - a2 - b2);
    o[7] = wrap(int64_t{a0} + a2 - b0);
}

// The same transform without the rounding of its products: its response to unit inputs is the
// basis the forward transform projects on.
void transform_real(const double s[8], double o[8]) {
    const double a0 = s[0] + s[4], a1 = s[0] - s[4], a2 = s[2] + s[6], a3 = (s[2] - s[6]) * 2896.0 / 2048.0;
    const double a4 = s[5] + s[3], a5 = s[5] - s[3], a6 = s[1] + s[7], a7 = s[1] - s[7];
    const double b0 = a4 + a6;
    const double b1 = (a5 + a7) * 3784.0 / 2048.0;
    const double b2 = a5 * -5352.0 / 2048.0 - b0 + b1;
    const double b3 = (a6 - a4) * 2896.0 / 2048.0 - b2;
    const double b4 = a7 * 2217.0 / 2048.0 + b3 - b1;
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

const Inverse8& inverse8() {
    static const Inverse8 result = [] {
        double a[8][16];
        for (int j = 0; j < 8; ++j) {
            double s[8] = {}, o[8];
            s[j] = 1.0;
            transform_real(s, o);
            for (int t = 0; t < 8; ++t) {
                a[t][j] = o[t];
                a[t][8 + j] = t == j ? 1.0 : 0.0;
            }
        }
        for (int col = 0; col < 8; ++col) {
            int pivot = col;
            for (int r = col + 1; r < 8; ++r) {
                if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) {
                    pivot = r;
                }
            }
            for (int k = 0; k < 16; ++k) {
                std::swap(a[col][k], a[pivot][k]);
            }
            const double p = a[col][col];
            for (int k = 0; k < 16; ++k) {
                a[col][k] /= p;
            }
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

const int32_t* intra_quant_table(int q) {
    return quant_tables().intra[q & 15];
}

const int32_t* inter_quant_table(int q) {
    return quant_tables().inter[q & 15];
}

void inverse_dct_exact(const int16_t coef[64], const int32_t* table, int32_t out[64]) {
    int32_t d[64];
    for (int i = 0; i < 64; ++i) {
        d[i] = wrap(int64_t{coef[i]} * table[i]) >> 11;
    }
    int32_t middle[64];
    for (int x = 0; x < 8; ++x) {
        bool ac_zero = true;
        for (int y = 1; y < 8; ++y) {
            ac_zero = ac_zero && coef[y * 8 + x] == 0;
        }
        int32_t s[8], o[8];
        for (int y = 0; y < 8; ++y) {
            s[y] = d[y * 8 + x];
        }
        if (ac_zero) {
            for (int y = 0; y < 8; ++y) {
                o[y] = s[0];
            }
        } else {
            transform_exact(s, o);
        }
        for (int y = 0; y < 8; ++y) {
            middle[y * 8 + x] = o[y];
        }
    }
    for (int y = 0; y < 8; ++y) {
        int32_t o[8];
        transform_exact(&middle[y * 8], o);
        for (int x = 0; x < 8; ++x) {
            out[y * 8 + x] = wrap(int64_t{o[x]} + 127) >> 8;
        }
    }
}

void forward_dct(const int32_t samples[64], double raw[64]) {
    const Inverse8& inv = inverse8();
    // samples = A raw A^T with A[t][j] the transform's response; raw = A^-1 samples A^-T.
    double rows[64];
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

}  // namespace kivo::encoder
