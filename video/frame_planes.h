#pragma once
// The decoded frame in memory: two plane sets (the frame being decoded and the previous one, its
// motion reference), shared by the movie core that creates them, the decode workers that write
// them and the copy-out that reads the current one.
#include <cstddef>
#include <cstdint>

namespace kivo {

struct Plane {
    uint32_t present;  // 1 when the plane exists in this movie
    uint8_t* pointer;
    uint32_t pitch;  // bytes per row
};

// Luma, first chroma, second chroma, alpha. The first chroma plane holds Cr for versions "h" and
// "i" and Cb for "f" and "g" (OPEN_SWAP_CHROMA).
struct PlaneSet {
    Plane luma;
    Plane first_chroma;
    Plane second_chroma;
    Plane alpha;
};

struct FramePlanes {
    uint32_t set_count;      // 1 for a one-frame movie, else 2
    uint32_t luma_width;     // LW: coded width rounded up to a multiple of 8
    uint32_t luma_height;    // LH
    uint32_t chroma_width;   // CW: (width + 1) / 2 rounded up to a multiple of 8
    uint32_t chroma_height;  // CH
    uint32_t current_set;    // the set holding the last completely decoded frame
    PlaneSet sets[2];        // set 1 has null pointers when set_count is 1
    // One byte per 8 x 8 block of each plane (see frame_planes_same_blocks): 1 where both sets are
    // known to hold the same pixels, so that a skip need not copy the block again. Only the
    // decoder writes the planes; it keeps these bytes true. Null: nothing known, every skip copies.
    uint8_t* same_blocks;
};

// Fills sizes, pitches and present flags from the coded size (pointers stay null). False when
// the size is beyond 32767 x 32767.
bool frame_planes_init(FramePlanes* planes, uint32_t width, uint32_t height, uint32_t frame_count,
                       uint32_t header_flags);

// Bytes of one plane: LW x LH for luma and alpha, CH x CP for each chroma plane.
size_t frame_planes_luma_bytes(const FramePlanes& planes);
size_t frame_planes_chroma_bytes(const FramePlanes& planes);

// Announces every present plane of every set to the planned allocator (core/memory.h); after
// alloc_planned the planes must be cleared with frame_planes_clear.
void frame_planes_plan(FramePlanes* planes);

// Zero-fills every plane of both sets, pitch padding included, so that nothing decoded from a
// never-written reference shows what the allocation held.
void frame_planes_clear(const FramePlanes* planes);

// Convenience for tools and tests: one zero-filled block for all planes, to be released with
// mem_free. Null when the memory is not there.
void* frame_planes_allocate(FramePlanes* planes);

// The bytes of `same_blocks` for plane i (0 luma, 1 first chroma, 2 second chroma, 3 alpha), rows
// of width / 8 bytes; null when the planes have none.
uint8_t* frame_planes_same_blocks(const FramePlanes& planes, int i);
size_t frame_planes_same_bytes(const FramePlanes& planes);

// The changed-block map: one byte per 16 x 16 luma area.
uint32_t frame_planes_map_stride(const FramePlanes& planes);
size_t frame_planes_map_bytes(const FramePlanes& planes);

}  // namespace kivo
