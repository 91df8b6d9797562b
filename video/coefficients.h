#pragma once
// Transform coefficients and motion residues, read bit plane by bit plane through significance
// lists, and the residue addition.
#include <cstdint>

#include "video/bit_reader.h"

namespace kivo {

// Entry k: the natural index (row * 8 + column) of coefficient number k.
extern const uint8_t COEFFICIENT_ORDER[64];

// Writes indices 1 to 63 of `block` (natural order); index 0, the DC value, is the caller's.
void read_coefficients(BitReader& reader, int16_t block[64]);

// Reads one residue (indexed by coefficient number, two's complement bytes) making at most
// change_limit + 1 changes.
void read_residue(BitReader& reader, uint32_t change_limit, uint8_t residue[64]);

// dest pixel at natural index i = source pixel + residue of the coefficient stored there, modulo
// 256. dest and source are 8 x 8 areas with the same pitch; they may overlap.
void add_residue(uint8_t* dest, const uint8_t* source, uint32_t pitch, const uint8_t residue[64]);

}  // namespace kivo
