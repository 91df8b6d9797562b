#pragma once
// One plane of a video frame: rows of 8 x 8 blocks, each block built by its type from the
// previous frame, colours, runs along scan paths, raw pixels or transform data.
#include <cstddef>
#include <cstdint>

#include "video/value_streams.h"

namespace kivo {

enum BlockType : uint8_t {
    BLOCK_SKIP = 0,
    BLOCK_DOUBLED = 1,
    BLOCK_MOTION = 2,
    BLOCK_RUNS = 3,
    BLOCK_MOTION_RESIDUE = 4,
    BLOCK_INTRA = 5,
    BLOCK_FILL = 6,
    BLOCK_INTER = 7,
    BLOCK_TWO_COLOUR = 8,
    BLOCK_RAW = 9,
};

// Entry s: the 64 block positions (row * 8 + column) in the order a run block fills them.
extern const uint8_t RUN_SCAN_PATHS[16][64];

// Scratch state of one plane decode, owned by one call: the nine value-stream buffers and the
// block buffer shared by run and doubled blocks. All of it is zero-filled at the start of every
// plane, so stale values are zeros or values of an earlier refill of the same plane.
struct PlaneScratch {
    uint8_t* buffers[VALUE_STREAM_COUNT];  // 16-byte aligned
    uint32_t sizes[VALUE_STREAM_COUNT];    // at least video_scratch_sizes(plane width)
    alignas(16) uint8_t block[64];
    ValueStreams streams;
};

// Told of every block position a plane's walk takes, for statistics such as `kivo info --blocks`;
// the decoding itself is the same with or without one.
struct BlockObserver {
    void* context;
    // A block of `type` (0 to 9) was read. For a doubled block (counted once, in its even row)
    // `subtype` is the plain type it doubles; otherwise it is 0.
    void (*block)(void* context, uint32_t type, uint32_t subtype);
    // `positions` block positions were left untouched: exhausted streams, data past the limit,
    // invalid types and subtypes, doubled blocks that do not fit, rejected motion sources (whose
    // block is also reported as read).
    void (*untouched)(void* context, uint32_t positions);
};

struct PlaneDecodeContext {
    uint8_t* dest;        // plane being written
    const uint8_t* ref;   // the previous frame's plane; equal to dest with one plane set
    uint32_t width;       // multiple of 8
    uint32_t height;      // multiple of 8
    uint32_t pitch;       // bytes per row of both planes, at least width
    const uint8_t* data;  // the frame's video data: no byte outside it is ever read
    size_t data_size;
    size_t limit;         // offset at which no word may start: data_size + 4
    uint8_t* map;         // changed-block map (a private byte when there is none)
    uint32_t map_stride;  // 0 when there is no map
    uint32_t mark_step;   // 1 luma and alpha, 2 chroma, 0 without a map
    PlaneScratch* scratch;
    uint32_t flags;                 // OPEN_OLD_LAYOUT picks the colour coding
    const BlockObserver* observer;  // null: none
    // One byte per block, rows of width / 8: 1 where dest and ref are known to hold the same
    // pixels (FramePlanes::same_blocks); null when not known or with one plane set.
    uint8_t* same;
};

// Decodes the plane whose bit stream starts at offset `start` of the data. Returns the offset of
// the word after the last one the plane's reader loaded; stores the number of counted skips.
size_t decode_plane(const PlaneDecodeContext& context, size_t start, uint32_t* skip_count);

}  // namespace kivo
