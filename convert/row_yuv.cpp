// Row converters that only move bytes: packed 4:2:2 and the YV12 copiers.
#include <cstring>

#include "convert/converter_setup.h"

namespace kivo {
namespace {

// Byte order of one 4:2:2 pair: the offsets of Y0, U, Y1, V inside the four bytes.
struct PackedOrder {
    int y0, u, y1, v;
    bool chroma_first;  // a lone pixel is C, Y rather than Y, C
};
constexpr PackedOrder YUY2_ORDER{0, 1, 2, 3, false};
constexpr PackedOrder UYVY_ORDER{1, 0, 3, 2, true};

// The order is a template argument, so the offsets are constants in each instance and the inner
// loop has no format branch.
template <const PackedOrder& O>
uint32_t run_packed(RowCursor* c, uint32_t n, uint32_t x) {
    uint32_t taken = convert_in_pixel_order(
        n, x,
        [&](uint32_t col) {
            // In a packed pair the even pixel carries U and the odd one V, so a lone pixel stores
            // the one its column calls for. Both chroma pointers still advance, to stay in step.
            uint8_t chroma = (col & 1) ? c->v[0] : c->u[0];
            c->dest[O.chroma_first ? 1 : 0] = c->luma[0];
            c->dest[O.chroma_first ? 0 : 1] = chroma;
            c->luma += 1;
            c->u += 1;
            c->v += 1;
            c->dest += 2;
        },
        [&](uint32_t) {
            c->dest[O.y0] = c->luma[0];
            c->dest[O.u] = c->u[0];
            c->dest[O.y1] = c->luma[1];
            c->dest[O.v] = c->v[0];
            c->luma += 2;
            c->u += 1;
            c->v += 1;
            c->dest += 4;
        });
    return n - taken;
}

void copy_doubled(uint8_t* dest, const uint8_t* src, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) dest[2 * i] = dest[2 * i + 1] = src[i];
}

}  // namespace

uint32_t row_yuy2(RowCursor* c, uint32_t n, uint32_t x) { return run_packed<YUY2_ORDER>(c, n, x); }
uint32_t row_uyvy(RowCursor* c, uint32_t n, uint32_t x) { return run_packed<UYVY_ORDER>(c, n, x); }

uint32_t row_yv12(RowCursor* c, uint32_t n, uint32_t) {
    // Rounded up so that an odd last pixel keeps its chroma: n = 5 copies 3 samples.
    uint32_t half = (n + 1) / 2;
    std::memcpy(c->dest, c->luma, n);
    // One chroma row serves two luma rows, so it is written on even rows only. The pointers below
    // advance on every row.
    if ((c->row & 1) == 0) {
        // V goes to the second plane and U to the third, the YV12 plane order.
        std::memcpy(c->plane2, c->v, half);
        std::memcpy(c->plane3, c->u, half);
    }
    c->dest += n;
    c->luma += n;
    c->v += half;
    c->u += half;
    c->plane2 += half;
    c->plane3 += half;
    return 0;
}

uint32_t row_yv12_doubled(RowCursor* c, uint32_t n, uint32_t) {
    uint32_t half = (n + 1) / 2;
    copy_doubled(c->dest, c->luma, n);
    if ((c->row & 1) == 0) {
        copy_doubled(c->plane2, c->v, half);
        copy_doubled(c->plane3, c->u, half);
    }
    c->dest += 2 * n;
    c->luma += n;
    c->v += half;
    c->u += half;
    // Twice half, the bytes copy_doubled writes for a chroma row: n = 5 gives 6, while luma
    // advances by 10.
    c->plane2 += (n + 1) & ~1u;
    c->plane3 += (n + 1) & ~1u;
    return 0;
}

}  // namespace kivo
