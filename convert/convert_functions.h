#pragma once
// The converter families' function record: the row functions of the fixed-point family and the
// packers, filled with the plain versions first and then, by the processor's init, with the
// versions the feature word allows. The selectors take their functions from a record, so one
// record holds every processor-dependent choice of a copy.
#include <cstdint>

#include "convert/converter_setup.h"

namespace kivo {

enum FixedRowSlot : int {
    FIXED_ROW_PAL8,
    FIXED_ROW_RGB16,
    FIXED_ROW_RGB16_ALPHA,
    FIXED_ROW_RGB32,
    FIXED_ROW_RGB32_ALPHA,
    FIXED_ROW_YUY2,
    FIXED_ROW_UYVY,
    FIXED_ROW_SLOTS,
};

enum PackerSlot : int {
    PACKER_DOUBLE8,
    PACKER_DOUBLE16,
    PACKER_DOUBLE32,
    PACKER_DOUBLE_YUY2,
    PACKER_DOUBLE_UYVY,
    PACKER_RGB24,
    PACKER_RGB24_DOUBLED,
    PACKER_SLOTS,
};

// The runs functions of the 32-bit rows, without and with alpha.
enum RunsSlot : int {
    RUNS_RGB32,
    RUNS_RGB32_ALPHA,
    RUNS_SLOTS,
};

struct ConvertFunctions {
    RowFunction fixed_rows[FIXED_ROW_SLOTS];
    RunsFunction fixed_runs[RUNS_SLOTS];
    Packer packers[PACKER_SLOTS];
    // 1 when the processor's init installed packed-integer rows: the SIMD selectors' need.
    int packed_integer;
};

// Slot names, for messages and the comparison harness.
extern const char* const FIXED_ROW_NAMES[FIXED_ROW_SLOTS];
extern const char* const PACKER_NAMES[PACKER_SLOTS];
extern const char* const RUNS_NAMES[RUNS_SLOTS];

// The plain versions (packed_integer 0).
void convert_functions_init_c(ConvertFunctions* functions);
// The processor's versions for the feature word over what is there; its own file per processor
// family (a processor without one keeps the plain versions).
void convert_functions_init_arch(ConvertFunctions* functions, uint32_t cpu);
// Both, in that order.
void convert_functions_init(ConvertFunctions* functions, uint32_t cpu);

// The plain fixed-point rows.
uint32_t row_fixed_pal8(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_fixed_rgb16(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_fixed_rgb16_alpha(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_fixed_rgb32(RowCursor* c, uint32_t n, uint32_t x);
uint32_t row_fixed_rgb32_alpha(RowCursor* c, uint32_t n, uint32_t x);

}  // namespace kivo
