#pragma once
// Little-endian pixel stores and loads, whatever the host's byte order.
#include <bit>
#include <cstdint>
#include <cstring>

namespace kivo {

inline void store_le16(uint8_t* p, uint32_t v) {
    uint16_t w = static_cast<uint16_t>(v);
    if constexpr (std::endian::native == std::endian::big) w = static_cast<uint16_t>(w << 8 | w >> 8);
    std::memcpy(p, &w, 2);
}

inline void store_le32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::big)
        v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    std::memcpy(p, &v, 4);
}

// Advances a position by a signed byte count without pointer arithmetic: the row loops step
// positions past the ends of their planes after the last row, where nothing is read.
template <typename T>
inline T* step_bytes(T* p, intptr_t bytes) {
    return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

}  // namespace kivo
