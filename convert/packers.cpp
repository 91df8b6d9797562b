// Plain packers: move staged pixels to the destination, doubled or shortened to three bytes.
#include <cstring>

#include "convert/converter_setup.h"

namespace kivo {
namespace {

template <size_t Bytes>
uint8_t* double_units(uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    for (const uint8_t* p = first; p + Bytes <= last; p += Bytes) {
        std::memcpy(dest, p, Bytes);
        std::memcpy(dest + Bytes, p, Bytes);
        dest += 2 * Bytes;
    }
    return dest;
}

// A 4:2:2 pair (four bytes) becomes two pairs that each repeat one of its luma samples; a lone
// two-byte pixel at the end is written twice as it stands.
uint8_t* double_packed(uint8_t* dest, const uint8_t* first, const uint8_t* last, int y0, int y1) {
    const uint8_t* p = first;
    for (; p + 4 <= last; p += 4) {
        std::memcpy(dest, p, 4);
        std::memcpy(dest + 4, p, 4);
        dest[y1] = p[y0];
        dest[4 + y0] = p[y1];
        dest += 8;
    }
    if (p + 2 <= last) dest = double_units<2>(dest, p, p + 2);
    return dest;
}

}  // namespace

uint8_t* pack_double8(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    return double_units<1>(dest, first, last);
}
uint8_t* pack_double16(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    return double_units<2>(dest, first, last);
}
uint8_t* pack_double32(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    return double_units<4>(dest, first, last);
}
uint8_t* pack_double_yuy2(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    return double_packed(dest, first, last, 0, 2);
}
uint8_t* pack_double_uyvy(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    return double_packed(dest, first, last, 1, 3);
}

uint8_t* pack_rgb24(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    for (const uint8_t* p = first; p + 4 <= last; p += 4) {
        std::memcpy(dest, p, 3);
        dest += 3;
    }
    return dest;
}

uint8_t* pack_rgb24_doubled(RowCursor*, uint8_t* dest, const uint8_t* first, const uint8_t* last) {
    for (const uint8_t* p = first; p + 4 <= last; p += 4) {
        std::memcpy(dest, p, 3);
        std::memcpy(dest + 3, p, 3);
        dest += 6;
    }
    return dest;
}

}  // namespace kivo
