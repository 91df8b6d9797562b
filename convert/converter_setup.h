#pragma once
// The converter a copy installs (in a record its caller owns), the row cursor its row loops drive,
// and the row functions and packers of the converter families.
#include <cstddef>
#include <cstdint>

namespace kivo {

struct ConverterSetup;

// The row loops' running state for one copy. Positions are pointers; the signed steps are
// byte counts. Words of the layout the converters share: destination, sources, the YV12
// destination planes, and the per-row advances.
struct RowCursor {
    uint8_t* dest;               // destination (or staging) write position
    const uint8_t* luma;         // luma source position
    const uint8_t* v;            // V (Cr) source position
    const uint8_t* u;            // U (Cb) source position
    const uint8_t* alpha;        // alpha source position
    uint8_t* plane2;             // second destination plane (YV12: V)
    uint8_t* plane3;             // third destination plane (YV12: U)
    uint8_t* plane2_row_start;   // plane2 at the start of the current row
    uint8_t* plane3_row_start;   // plane3 at the start of the current row
    intptr_t dest_row_step;      // bytes from one written row to the next
    int32_t row;                 // current source row
    int32_t end_row;             // end row (exclusive)
    uint32_t chunk_limit;        // most pixels handed to one row-function call
    intptr_t dest_row_advance;   // destination advance at a row's end
    intptr_t luma_row_advance;   // luma pitch - region width
    intptr_t alpha_row_advance;  // the same for alpha
    intptr_t v_advance[2];       // after an even / odd source row
    intptr_t u_advance[2];
    intptr_t plane_advance[2];  // plane2/plane3 after an even / odd source row
    intptr_t dest_pitch;
    intptr_t luma_pitch;
    intptr_t alpha_pitch;
    intptr_t v_pitch;
    intptr_t u_pitch;
    uint8_t* dest_start;
    const ConverterSetup* setup;  // the converter being driven (for the scaling-mode wrappers)
};

// Converts up to n pixels of the current row starting at absolute column x; returns the pixels
// left unconverted (the row loop calls again with them).
using RowFunction = uint32_t (*)(RowCursor* cursor, uint32_t n, uint32_t x);
// Writes the staged bytes [first, last) to dest in their final form; returns dest past them.
using Packer = uint8_t* (*)(RowCursor* cursor, uint8_t* dest, const uint8_t* first, const uint8_t* last);

// Pixels of one row to convert: the first, counted from the region's first column, and how many.
struct PixelRun {
    uint32_t start, length;
};
// Converts every run of the current row, as the row function would from the run's own start;
// the cursor holds the row's start positions (region column 0 at absolute column x) and is left
// as it was. For converters that write the destination themselves and read the planes' chroma.
using RunsFunction = void (*)(const RowCursor* cursor, const PixelRun* runs, uint32_t count, uint32_t x);

struct ConverterSetup {
    RowFunction row_function;  // null when no selector accepted the copy
    Packer packer;
    Packer doubling_packer;
    RowFunction base_row_function;
    RunsFunction runs_function;  // null where the row loop hands the runs to the row function itself
    Packer saved_packer;         // what pack_row_twice calls
    int bytes_per_pixel;
    int staging_shift;
    int staging;
    int dest_bytes_per_pixel;
    uint32_t surface_type;
};

// The process-wide record that select_converter() fills, for callers that keep one converter.
ConverterSetup& converter_setup();

constexpr size_t STAGING_BYTES = 512;
// Chroma bytes one chunk can consume: a 512-pixel chunk of 1-byte pixels reads 257 samples.
constexpr size_t NEUTRAL_ROW_BYTES = 272;

// Staging helpers shared by the row loops and the scaling-mode wrappers.
uint8_t* pack_row_twice(RowCursor* cursor, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_doubled_row_twice(RowCursor* cursor, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint32_t convert_row_twice(RowCursor* cursor, uint32_t n, uint32_t x);

// The runs one by one through the setup's base row function: the plain runs function.
void convert_runs_by_row(const RowCursor* cursor, const PixelRun* runs, uint32_t count, uint32_t x);

// --- Row functions: table path and plain byte moves ---
uint32_t row_table_pal8(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_table_rgb16(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_table_rgb16_alpha(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_table_rgb32(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_table_rgb32_alpha(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_yuy2(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_uyvy(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_yv12(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_yv12_doubled(RowCursor* c, uint32_t n, uint32_t x);

// --- Packers, plain members ---
uint8_t* pack_double8(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_double16(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_double32(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_double_yuy2(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_double_uyvy(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_rgb24(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);
uint8_t* pack_rgb24_doubled(RowCursor* c, uint8_t* dest, const uint8_t* first, const uint8_t* last);

// The pixel order every chroma-reading row function follows: a lone first pixel at an odd
// column, then pairs sharing one chroma sample, never ending on the first pixel of a pair
// unless it was the only pixel given. Returns the pixels taken.
template <typename Lone, typename Pair>
inline uint32_t convert_in_pixel_order(uint32_t n, uint32_t x, Lone lone, Pair pair) {
    uint32_t take = (n > 1 && ((x ^ n) & 1)) ? n - 1 : n;
    uint32_t i = 0;
    if (take & 1) {
        lone(x);
        i = 1;
    }
    for (; i < take; i += 2) pair(x + i);
    return take;
}

}  // namespace kivo
