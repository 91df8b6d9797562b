#pragma once
// The encoder's side of the block transforms: the decoder's quantiser tables, the decoder's exact integer
// inverse DCT (the encoder must reconstruct every block bit for bit as the decoder will; it takes the
// results whole, idct_block_exact) and the forward DCT that inverts it.
#include <cstdint>

#include "video/coefficients.h"
#include "video/idct.h"
#include "video/quantiser_tables.h"

namespace kivo::encoder {

// The coefficient order and the quantiser tables are the decoder's own.
using kivo::COEFFICIENT_ORDER;
using kivo::idct_block_exact;
using kivo::QUANTISER_COUNT;

// 64 fixed-point factors in natural order for quantiser number q (0 to 15).
const int32_t* intra_quant_table(int q);
const int32_t* inter_quant_table(int q);

// Projects 64 samples (natural order: pixels or differences) on the inverse DCT's basis; the
// coefficient for a table is then coefficient_for(raw[i], table[i]), before rounding.
void forward_dct(const int32_t samples[64], double raw[64]);
// forward_dct's result bit for bit, laid out for the compiler to take several sums at once.
void forward_dct_wide(const int32_t samples[64], double raw[64]);
// The two matrices of forward_dct_wide's passes: across[x][k], sample x's share in output k of its
// row; down[r][y], row y's share in output row r.
struct ForwardDctMatrices {
    double across[8][8];
    double down[8][8];
};
const ForwardDctMatrices& forward_dct_matrices();
// forward_dct_wide with its matrices given (the encoder kernel record's plain member).
void forward_dct_wide(const int32_t samples[64], const ForwardDctMatrices& m, double raw[64]);
inline double coefficient_for(double raw, int32_t factor) { return raw * 524288.0 / factor; }

}  // namespace kivo::encoder
