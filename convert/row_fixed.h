/*
 * Converts pixels of a row one at a time with 12-bit colour arithmetic. convert_scalar walks them
 * in the shared pair order, gets each colour from simd_pixel and hands it to store_scalar, which
 * packs it by the ChannelLayout. The Family argument fixes pixel size and alpha handling at
 * compile time, and the cursor's positions move along with the pixels taken.
 */
#pragma once
// The 16-bit fixed-point converter family (12-bit colour values, the packed-integer arithmetic)
// in scalar form: the plain members of the family's function record, and the pixels
// around whole groups in the vector members. Both give the same bytes.
#include <cstdint>

#include "convert/converter_setup.h"
#include "convert/pixel_store.h"
#include "convert/yuv_to_rgb.h"

namespace kivo::fixed_row {

// Each 12-bit channel loses its low bits and is then moved into place: with a reduction of 7 and a
// position of 11, red 4095 becomes 31 and lands as 0xF800.
inline uint32_t scalar16(const Colour12& c, const ChannelLayout& l) {
    return static_cast<uint32_t>((c.red >> l.red_reduction) << l.red_position |
                                 (c.green >> l.green_reduction) << l.green_position |
                                 (c.blue >> l.blue_reduction) << l.blue_position);
}
// Dropping four bits leaves eight per channel; green is fixed at bits 8 to 15, while the layout
// places red and blue.
inline uint32_t scalar32(const Colour12& c, const ChannelLayout& l) {
    return static_cast<uint32_t>((c.red >> 4) << l.red_position | (c.green >> 4) << 8 |
                                 (c.blue >> 4) << l.blue_position);
}

enum class Family { Pal8, Rgb16, Rgb16Alpha, Rgb32, Rgb32Alpha };

template <Family F>
constexpr int bytes_of() {
    return F == Family::Pal8 ? 1 : (F == Family::Rgb16 || F == Family::Rgb16Alpha) ? 2 : 4;
}
template <Family F>
constexpr bool has_alpha() {
    return F == Family::Rgb16Alpha || F == Family::Rgb32Alpha;
}

template <Family F>
inline void store_scalar(uint8_t* d, const Colour12& c, uint8_t a, const ChannelLayout& l) {
    if constexpr (F == Family::Pal8) {
        // Keeps the low byte, so the layout must fit all three channels into eight bits.
        d[0] = static_cast<uint8_t>(scalar16(c, l));
    } else if constexpr (F == Family::Rgb16) {
        store_le16(d, scalar16(c, l));
    } else if constexpr (F == Family::Rgb16Alpha) {
        store_le16(d, scalar16(c, l) | static_cast<uint32_t>(a >> l.alpha_reduction) << l.alpha_position);
    } else if constexpr (F == Family::Rgb32) {
        store_le32(d, scalar32(c, l));
    } else {
        store_le32(d, scalar32(c, l) | static_cast<uint32_t>(a) << 24);
    }
}

// Converts the n pixels in the shared pixel order; returns the pixels taken.
template <Family F>
uint32_t convert_scalar(RowCursor* c, uint32_t n, uint32_t x, const ChannelLayout& l) {
    constexpr int B = bytes_of<F>();
    return convert_in_pixel_order(
        n, x,
        [&](uint32_t col) {
            store_scalar<F>(c->dest, simd_pixel(c->luma[0], c->u[0], c->v[0], col),
                            has_alpha<F>() ? c->alpha[0] : 0, l);
            // A lone pixel uses up its chroma sample, so the next pair starts on a fresh one.
            c->luma += 1;
            if constexpr (has_alpha<F>()) c->alpha += 1;
            c->u += 1;
            c->v += 1;
            c->dest += B;
        },
        [&](uint32_t col) {
            uint8_t cb = c->u[0], cr = c->v[0];
            store_scalar<F>(c->dest, simd_pixel(c->luma[0], cb, cr, col), has_alpha<F>() ? c->alpha[0] : 0,
                            l);
            store_scalar<F>(c->dest + B, simd_pixel(c->luma[1], cb, cr, col + 1),
                            has_alpha<F>() ? c->alpha[1] : 0, l);
            c->luma += 2;
            if constexpr (has_alpha<F>()) c->alpha += 2;
            c->u += 1;
            c->v += 1;
            c->dest += 2 * B;
        });
}

}  // namespace kivo::fixed_row
