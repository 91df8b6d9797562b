/*
 * Builds the ConvertFunctions record from which the SIMD selectors take their row functions, runs
 * functions and packers. The plain version is written first into every slot, then the processor's
 * init may replace entries and set packed_integer. The plain fixed-point rows are thin wrappers
 * over one template, and they read the channel layout at call time, so a selector must have set it
 * before a row runs.
 */
#include "convert/convert_functions.h"

#include "convert/row_fixed.h"

namespace kivo {
namespace {

template <fixed_row::Family F>
uint32_t fixed_row_plain(RowCursor* c, uint32_t n, uint32_t x) {
    // Turns the count of pixels converted into the count left, which is what a RowFunction
    // returns: with n = 8 and 7 converted, the row loop gets 1 and calls again.
    return n - fixed_row::convert_scalar<F>(c, n, x, conversion_tables().layout);
}

}  // namespace

// Entries follow the order of FixedRowSlot; a slot added there without a name here leaves a null
// pointer at the end, not a compile error.
const char* const FIXED_ROW_NAMES[FIXED_ROW_SLOTS] = {"pal8",        "rgb16", "rgb16_alpha", "rgb32",
                                                      "rgb32_alpha", "yuy2",  "uyvy"};
const char* const RUNS_NAMES[RUNS_SLOTS] = {"rgb32", "rgb32_alpha"};
const char* const PACKER_NAMES[PACKER_SLOTS] = {"double8",     "double16", "double32",     "double_yuy2",
                                                "double_uyvy", "rgb24",    "rgb24_doubled"};

uint32_t row_fixed_pal8(RowCursor* c, uint32_t n, uint32_t x) {
    return fixed_row_plain<fixed_row::Family::Pal8>(c, n, x);
}
uint32_t row_fixed_rgb16(RowCursor* c, uint32_t n, uint32_t x) {
    return fixed_row_plain<fixed_row::Family::Rgb16>(c, n, x);
}
uint32_t row_fixed_rgb16_alpha(RowCursor* c, uint32_t n, uint32_t x) {
    return fixed_row_plain<fixed_row::Family::Rgb16Alpha>(c, n, x);
}
uint32_t row_fixed_rgb32(RowCursor* c, uint32_t n, uint32_t x) {
    return fixed_row_plain<fixed_row::Family::Rgb32>(c, n, x);
}
uint32_t row_fixed_rgb32_alpha(RowCursor* c, uint32_t n, uint32_t x) {
    return fixed_row_plain<fixed_row::Family::Rgb32Alpha>(c, n, x);
}

// Writes every field, so the record may be uninitialised on entry.
void convert_functions_init_c(ConvertFunctions* f) {
    f->fixed_rows[FIXED_ROW_PAL8] = row_fixed_pal8;
    f->fixed_rows[FIXED_ROW_RGB16] = row_fixed_rgb16;
    f->fixed_rows[FIXED_ROW_RGB16_ALPHA] = row_fixed_rgb16_alpha;
    f->fixed_rows[FIXED_ROW_RGB32] = row_fixed_rgb32;
    f->fixed_rows[FIXED_ROW_RGB32_ALPHA] = row_fixed_rgb32_alpha;
    // Packed 4:2:2 has no arithmetic: the byte-moving rows are the family's plain members.
    f->fixed_rows[FIXED_ROW_YUY2] = row_yuy2;
    f->fixed_rows[FIXED_ROW_UYVY] = row_uyvy;
    // One function serves both slots because it goes through the setup's base row function, which
    // already differs with and without alpha.
    f->fixed_runs[RUNS_RGB32] = convert_runs_by_row;
    f->fixed_runs[RUNS_RGB32_ALPHA] = convert_runs_by_row;
    f->packers[PACKER_DOUBLE8] = pack_double8;
    f->packers[PACKER_DOUBLE16] = pack_double16;
    f->packers[PACKER_DOUBLE32] = pack_double32;
    f->packers[PACKER_DOUBLE_YUY2] = pack_double_yuy2;
    f->packers[PACKER_DOUBLE_UYVY] = pack_double_uyvy;
    f->packers[PACKER_RGB24] = pack_rgb24;
    f->packers[PACKER_RGB24_DOUBLED] = pack_rgb24_doubled;
    // With 0 the SIMD selectors decline, and selection falls through to the table and byte-move
    // selectors.
    f->packed_integer = 0;
}

void convert_functions_init(ConvertFunctions* f, uint32_t cpu) {
    convert_functions_init_c(f);
    convert_functions_init_arch(f, cpu);
}

}  // namespace kivo
