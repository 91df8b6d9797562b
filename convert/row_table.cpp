// The table-path RGB and palette row converters.
#include "convert/converter_setup.h"
#include "convert/pixel_store.h"
#include "convert/yuv_to_rgb.h"

namespace kivo {
namespace {

// Sums before clamping: they can fall below or above the channel range, so each goes through
// clamp_table_index before it reaches a table.
struct IndexSums {
    int red;
    int green;
    int blue;
};

// The dither is added to luma before the split, so it moves all three sums equally. With table
// values y = 50, u = 2, v = 3 the sums are red 50 + 12 - 2 = 60, green 50 - 2 - 6 + 1 = 43 and
// blue 50 + 10 - 1 = 59.
inline IndexSums index_sums(const ConversionTables& t, uint8_t y_in, uint8_t cb, uint8_t cr,
                            int luma_dither) {
    int y = t.luma_table[y_in] + luma_dither;
    int v = t.chroma_table[cr];
    int u = t.chroma_table[cb];
    return IndexSums{y + 4 * v - 2, y - u - 2 * v + 1, y + 5 * u - 1};
}

inline uint32_t placed_colours(const ConversionTables& t, IndexSums s) {
    return t.clamp_table[clamp_table_index(s.red)] << t.derived_shifts[CHANNEL_RED] |
           t.clamp_table[clamp_table_index(s.green)] << t.derived_shifts[CHANNEL_GREEN] |
           t.clamp_table[clamp_table_index(s.blue)] << t.derived_shifts[CHANNEL_BLUE];
}

// Each channel has its own dither pair, picked by column parity. The three entries are ORed into
// one index, so each table must keep to its own bits.
inline uint8_t palette_index(const ConversionTables& t, IndexSums s, uint32_t column) {
    uint32_t p = column & 1;
    return static_cast<uint8_t>(
        t.palette_tables[CHANNEL_RED][clamp_table_index(s.red + t.table_dither[CHANNEL_RED][p])] |
        t.palette_tables[CHANNEL_GREEN][clamp_table_index(s.green + t.table_dither[CHANNEL_GREEN][p])] |
        t.palette_tables[CHANNEL_BLUE][clamp_table_index(s.blue + t.table_dither[CHANNEL_BLUE][p])]);
}

// A negative shift count is undefined in C++, so a negative alpha_shift becomes a right shift.
// With a shift of 8 and a field of 0xF000, alpha 0xAB becomes 0xAB00 and then 0xA000.
inline uint32_t alpha16(const ConversionTables& t, uint8_t a) {
    int shift = t.alpha_shift;
    uint32_t placed = shift >= 0 ? static_cast<uint32_t>(a) << shift : static_cast<uint32_t>(a) >> -shift;
    return placed & t.alpha_field & 0xFFFFu;
}

// Drives one converter over the pixel order; Emit(column, y, cb, cr, alpha) stores one pixel.
template <int Bytes, bool Alpha, typename Emit>
inline uint32_t run_row(RowCursor* c, uint32_t n, uint32_t x, Emit emit) {
    uint32_t taken = convert_in_pixel_order(
        n, x,
        [&](uint32_t col) {
            emit(c->dest, col, c->luma[0], c->u[0], c->v[0], Alpha ? c->alpha[0] : 0);
            c->luma += 1;
            if (Alpha) c->alpha += 1;
            // A lone pixel uses up its chroma sample, so the next pixel starts on a new one.
            c->u += 1;
            c->v += 1;
            c->dest += Bytes;
        },
        [&](uint32_t col) {
            // One chroma sample serves both pixels; only luma, alpha and the column differ.
            uint8_t cb = c->u[0], cr = c->v[0];
            emit(c->dest, col, c->luma[0], cb, cr, Alpha ? c->alpha[0] : 0);
            emit(c->dest + Bytes, col + 1, c->luma[1], cb, cr, Alpha ? c->alpha[1] : 0);
            c->luma += 2;
            if (Alpha) c->alpha += 2;
            c->u += 1;
            c->v += 1;
            c->dest += 2 * Bytes;
        });
    // The count still to convert, 0 when the whole run was taken; the cursor already stands at the
    // first of those pixels.
    return n - taken;
}

}  // namespace

uint32_t row_table_pal8(RowCursor* c, uint32_t n, uint32_t x) {
    const ConversionTables& t = conversion_tables();
    return run_row<1, false>(c, n, x,
                             [&](uint8_t* d, uint32_t col, uint8_t y, uint8_t cb, uint8_t cr, uint8_t) {
                                 // Luma dither is 0 here because palette_index adds a dither for
                                 // each channel.
                                 d[0] = palette_index(t, index_sums(t, y, cb, cr, 0), col);
                             });
}

uint32_t row_table_rgb16(RowCursor* c, uint32_t n, uint32_t x) {
    const ConversionTables& t = conversion_tables();
    return run_row<2, false>(
        c, n, x, [&](uint8_t* d, uint32_t col, uint8_t y, uint8_t cb, uint8_t cr, uint8_t) {
            // The red dither pair serves as luma dither for all three channels.
            store_le16(d, placed_colours(t, index_sums(t, y, cb, cr, t.table_dither[CHANNEL_RED][col & 1])));
        });
}

uint32_t row_table_rgb16_alpha(RowCursor* c, uint32_t n, uint32_t x) {
    const ConversionTables& t = conversion_tables();
    return run_row<2, true>(
        c, n, x, [&](uint8_t* d, uint32_t col, uint8_t y, uint8_t cb, uint8_t cr, uint8_t a) {
            store_le16(d, placed_colours(t, index_sums(t, y, cb, cr, t.table_dither[CHANNEL_RED][col & 1])) |
                              alpha16(t, a));
        });
}

uint32_t row_table_rgb32(RowCursor* c, uint32_t n, uint32_t x) {
    const ConversionTables& t = conversion_tables();
    return run_row<4, false>(c, n, x, [&](uint8_t* d, uint32_t, uint8_t y, uint8_t cb, uint8_t cr, uint8_t) {
        store_le32(d, placed_colours(t, index_sums(t, y, cb, cr, 0)));
    });
}

uint32_t row_table_rgb32_alpha(RowCursor* c, uint32_t n, uint32_t x) {
    const ConversionTables& t = conversion_tables();
    return run_row<4, true>(c, n, x, [&](uint8_t* d, uint32_t, uint8_t y, uint8_t cb, uint8_t cr, uint8_t a) {
        // Alpha goes to bits 24 to 31 whatever the colour order, so the colour shifts must leave
        // that byte clear.
        store_le32(d, placed_colours(t, index_sums(t, y, cb, cr, 0)) | static_cast<uint32_t>(a) << 24);
    });
}

}  // namespace kivo
