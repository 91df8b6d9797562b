#pragma once
// The row loops that drive a chosen converter over a region of the current planes: every
// row, or only the runs of changed 16x16 blocks.
#include <cstdint>

#include "convert/converter_setup.h"
#include "video/frame_planes.h"

namespace kivo {

// Region arguments are in plane pixels (x, y, w, h), already clamped to the coded frame.
// dest is the first row written (the buffer's last row for a negative pitch); for YV12 the V and
// U planes follow the luma plane of dest_rows rows.
// map (copy_changed_blocks): one byte per 16x16 block of the coded frame, non-zero where the block
// changed.
void init_row_cursor(const ConverterSetup& setup, int32_t y, const PlaneSet& planes, RowCursor* cursor,
                     uint8_t* dest, int32_t pitch, int32_t dest_rows, uint32_t x, uint32_t w, uint32_t h,
                     uint32_t flags, uint8_t* neutral_row);

void copy_all_rows(const ConverterSetup& setup, uint8_t* dest, uint32_t h, int32_t pitch, int32_t dest_rows,
                   const PlaneSet& planes, uint32_t x, uint32_t y, uint32_t w, uint32_t flags);
void copy_changed_blocks(const ConverterSetup& setup, uint8_t* dest, uint32_t h, int32_t pitch,
                         int32_t dest_rows, const uint8_t* map, uint32_t map_stride, const PlaneSet& planes,
                         uint32_t x, uint32_t y, uint32_t w, uint32_t flags);

// The same with the converter of converter_setup() (installed by select_converter()).
void copy_all_rows(uint8_t* dest, uint32_t h, int32_t pitch, int32_t dest_rows, const PlaneSet& planes,
                   uint32_t x, uint32_t y, uint32_t w, uint32_t flags);

void copy_changed_blocks(uint8_t* dest, uint32_t h, int32_t pitch, int32_t dest_rows, const uint8_t* map,
                         uint32_t map_stride, const PlaneSet& planes, uint32_t x, uint32_t y, uint32_t w,
                         uint32_t flags);

}  // namespace kivo
