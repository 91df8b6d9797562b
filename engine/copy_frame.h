#pragma once
// Copying the movie's current frame into a surface, and the rectangle that changed.
#include <cstdint>

namespace kivo {

struct Movie;

// dest: the destination's first row (the whole buffer for SURFACE_YV12); dest_pitch signed, negative
// for a bottom-up buffer; the region is anchored at the frame's top-left corner, in display pixels.
// Returns 1 when playback was found late (the copy was then skipped, or made anyway because it could
// not be), or the frame was already marked skipped; else 0.
int copy_frame_to_buffer(Movie* movie, uint8_t* dest, int32_t dest_pitch, int32_t dest_rows,
                         uint32_t region_width, uint32_t region_height, uint32_t flags);

// 0 or 1 rectangle placed in the movie's rectangle list.
int get_dirty_rects(Movie* movie, uint32_t flags);

}  // namespace kivo
