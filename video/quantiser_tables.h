#pragma once
// The intra and inter quantiser tables: sixteen tables each of 64 fixed-point factors in natural
// order (65536 = 1.0 before the transform's final shift).
#include <cstdint>

namespace kivo {

constexpr int QUANTISER_COUNT = 16;

struct QuantiserTables {
    int32_t intra[QUANTISER_COUNT][64];
    int32_t inter[QUANTISER_COUNT][64];
};

// Built on first use (safe from several threads at once).
const QuantiserTables& quantiser_tables();

}  // namespace kivo
