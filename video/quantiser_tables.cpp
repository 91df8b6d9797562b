/*
 * Computes dequantisation factors in floating point from two base matrices, sixteen scales and
 * cosine weights, and rounds them to integers. Two lists of corrections then raise single entries
 * by one where plain rounding falls short of the wanted value. The first call of quantiser_tables
 * builds both sets, and later calls return the same object.
 */
#include "video/quantiser_tables.h"

#include <cmath>
#include <numbers>

namespace kivo {
namespace {

constexpr double SCALE[QUANTISER_COUNT] = {1.0, 4.0 / 3.0, 5.0 / 3.0, 2.0,  8.0 / 3.0, 3.5,  4.0,  5.0,
                                           6.0, 8.0,       12.0,      17.0, 22.0,      28.0, 34.0, 44.0};

constexpr uint8_t INTRA_BASE[64] = {
    16, 16, 16, 19, 16, 19, 22, 22, 22, 22, 26, 24, 26, 22, 22, 27,  //
    27, 27, 26, 26, 26, 29, 29, 29, 27, 27, 27, 26, 34, 34, 34, 29,  //
    29, 29, 27, 27, 37, 34, 34, 32, 32, 29, 29, 38, 37, 35, 35, 34,  //
    35, 40, 40, 40, 38, 38, 48, 48, 46, 46, 58, 56, 56, 69, 69, 83,
};

constexpr uint8_t INTER_BASE[64] = {
    16, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, 21,  //
    21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23,  //
    23, 23, 23, 23, 24, 24, 24, 25, 24, 24, 24, 25, 26, 26, 26, 26,  //
    25, 27, 27, 27, 27, 27, 28, 28, 28, 28, 30, 30, 30, 31, 31, 33,
};

// Names one entry by quantiser number and natural index; an entry listed twice would be raised by
// 2.
struct Bump {
    uint8_t table;
    uint8_t index;
};

// Entries that are one above the nearest integer of the formula.
constexpr Bump INTRA_BUMPS[] = {
    {5, 33},  {6, 48},  {6, 53},  {7, 10},  {7, 21},  {7, 42},  {9, 8},   {9, 24},  {9, 35},  {10, 25},
    {10, 48}, {11, 2},  {11, 6},  {11, 20}, {11, 24}, {11, 28}, {11, 33}, {11, 35}, {12, 37}, {12, 40},
    {12, 51}, {12, 59}, {13, 2},  {13, 11}, {13, 12}, {13, 20}, {13, 29}, {13, 31}, {13, 48}, {13, 60},
    {14, 1},  {14, 10}, {14, 11}, {14, 17}, {14, 18}, {14, 19}, {14, 21}, {14, 25}, {14, 26}, {14, 29},
    {14, 42}, {15, 21}, {15, 42}, {15, 44}, {15, 46}, {15, 48},
};

constexpr Bump INTER_BUMPS[] = {
    {0, 18},  {1, 27},  {3, 33},  {4, 34},  {7, 18},  {8, 33},  {9, 34},  {9, 61},  {10, 3},  {10, 37},
    {10, 40}, {11, 13}, {11, 16}, {11, 18}, {11, 20}, {11, 25}, {11, 43}, {12, 14}, {12, 19}, {12, 26},
    {12, 30}, {12, 33}, {13, 43}, {13, 48}, {13, 49}, {14, 10}, {14, 19}, {14, 22}, {14, 26}, {14, 33},
    {14, 54}, {15, 12}, {15, 17}, {15, 22}, {15, 25}, {15, 27}, {15, 41}, {15, 55},
};

template <size_t N>
void build_set(int32_t tables[QUANTISER_COUNT][64], const uint8_t base[64], const Bump (&bumps)[N]) {
    double k[8];
    k[0] = 1.0;
    for (int j = 1; j < 8; ++j) k[j] = std::numbers::sqrt2 * std::cos(j * std::numbers::pi / 16.0);
    for (int q = 0; q < QUANTISER_COUNT; ++q) {
        for (int i = 0; i < 64; ++i) {
            // Row i / 8 and column i % 8 each bring their own weight, and the base value counts in
            // sixteenths. Quantiser 1 at index 0 gives 65536 * 4/3 * 16 / 16 = 87381.33, stored as
            // 87381. The products stay below 30 million, well inside int32_t.
            double exact = 65536.0 * SCALE[q] * k[i / 8] * k[i % 8] * base[i] / 16.0;
            tables[q][i] = static_cast<int32_t>(std::lround(exact));
        }
    }
    // Has to follow the loops above, which assign every entry and would wipe out the additions.
    for (const Bump& bump : bumps) tables[bump.table][bump.index] += 1;
}

QuantiserTables build_tables() {
    QuantiserTables t;
    build_set(t.intra, INTRA_BASE, INTRA_BUMPS);
    build_set(t.inter, INTER_BASE, INTER_BUMPS);
    return t;
}

}  // namespace

const QuantiserTables& quantiser_tables() {
    static const QuantiserTables tables = build_tables();
    return tables;
}

}  // namespace kivo
