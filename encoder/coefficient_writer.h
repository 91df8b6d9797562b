#pragma once
// Writes the significance-list coding of DCT coefficients and motion residues: the writer walks
// the very list the reader builds, answering each of its questions from the values it knows.
#include <cstdint>

#include "encoder/bit_writer.h"

namespace kivo::encoder {

// Largest coefficient magnitude the bit-plane coding carries.
constexpr int COEFFICIENT_LIMIT = 32767;
// Residue values are kept within this magnitude so the 8-bit sign-magnitude updates never wrap.
constexpr int RESIDUE_LIMIT = 127;
// A residue block makes at most this many changes (the 7-bit change limit plus one).
constexpr int RESIDUE_CHANGE_LIMIT = 128;

// values: 64 coefficients by coefficient number (values[0], the DC, is not written here).
void write_coefficients(BitWriter& out, const int16_t values[64]);

// What the coefficient coding of a block writes of each value, found once for all its passes: a
// value found significant at its top pass writes its store code there (its magnitude below the
// top bit, then its sign), store_length bits (its length, at least 1); a value is significant at
// pass p from at_least[p] on (bit k for value k). The DC, value 0, has a store code and length
// like the others but is in no at_least mask, and passes leaves it out.
struct CoefficientLayout {
    uint16_t store_code[64];
    uint8_t store_length[64];
    uint64_t at_least[16];  // the values (but the DC) at least 1 << p in magnitude
    int passes;             // the longest length but the DC's
};
// values within +-COEFFICIENT_LIMIT.
void coefficient_layout(const int16_t values[64], CoefficientLayout* layout);
// The bits write_coefficients writes for values, counted without writing them.
int coefficient_bits(const int16_t values[64]);

// One change of a residue as the reader applies it.
struct ResidueChange {
    uint32_t bits_after;  // bits written up to and including this change (from the 3-bit level field on)
    uint8_t number;       // coefficient number changed
    int8_t value;         // its value after the change
};

// Simulates the residue coding of values (by coefficient number, each within +-RESIDUE_LIMIT) and
// lists its first RESIDUE_CHANGE_LIMIT changes, each with the bit count at which it lands. Returns
// the number of changes of the whole coding, or RESIDUE_CHANGE_LIMIT + 1 when it has more than
// the limit.
int plan_residue(const int8_t values[64], ResidueChange plan[RESIDUE_CHANGE_LIMIT]);
// The same plan cut before the first change that lands at bits_limit bits or more (a cut there is
// of no use to the caller); returns the number of changes listed.
int plan_residue(const int8_t values[64], ResidueChange plan[RESIDUE_CHANGE_LIMIT], uint32_t bits_limit);

// Writes the 7-bit change limit and the residue stream stopping right after change_count changes
// (1 to RESIDUE_CHANGE_LIMIT, at most the plan's size).
void write_residue(BitWriter& out, const int8_t values[64], int change_count);

}  // namespace kivo::encoder
