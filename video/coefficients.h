#pragma once
// Transform coefficients and motion residues, read bit plane by bit plane through significance
// lists, and the residue addition.
#include <cstdint>

#include "video/bit_reader.h"

namespace kivo {

// Entry k: the natural index (row * 8 + column) of coefficient number k.
inline constexpr uint8_t COEFFICIENT_ORDER[64] = {
    0,  1,  8,  9,  2,  3,  10, 11, 4,  5,  12, 13, 6,  7,  14, 15,  //
    20, 21, 28, 29, 22, 23, 30, 31, 16, 17, 24, 25, 32, 33, 40, 41,  //
    34, 35, 42, 43, 48, 49, 56, 57, 50, 51, 58, 59, 18, 19, 26, 27,  //
    36, 37, 44, 45, 38, 39, 46, 47, 52, 53, 60, 61, 54, 55, 62, 63,
};

// Writes indices 1 to 63 of `block` (natural order); index 0, the DC value, is the caller's.
void read_coefficients(BitReader& reader, int16_t block[64]);

// Reads one residue (indexed by coefficient number, two's complement bytes) making at most
// change_limit + 1 changes.
void read_residue(BitReader& reader, uint32_t change_limit, uint8_t residue[64]);

// dest pixel at natural index i = source pixel + residue of the coefficient stored there, modulo
// 256. dest and source are 8 x 8 areas with the same pitch; they may overlap.
void add_residue(uint8_t* dest, const uint8_t* source, uint32_t pitch, const uint8_t residue[64]);

}  // namespace kivo
