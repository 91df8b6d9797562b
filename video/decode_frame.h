#pragma once
// Decoding one frame's video data into the frame planes: the entry the movie core's decode
// workers call, once per frame or once per part of a frame.
#include <cstdint>

#include "base/open_flags.h"
#include "video/decode_plane.h"
#include "video/frame_planes.h"
#include "video/value_streams.h"

namespace kivo {

// Decode flags beside the movie's OPEN_OLD_LAYOUT, OPEN_GRAYSCALE and OPEN_ALPHA.
constexpr uint32_t DECODE_KEEP_CURRENT = 0x00000100;  // the caller makes the new set current
constexpr uint32_t DECODE_NO_LUMA = 0x00000200;       // leave the luma plane alone

// Decodes the video data [data, data_end) into the set that is not current (into the only set of
// a one-frame movie), reading the current set as the previous frame. Without
// DECODE_KEEP_CURRENT the destination set becomes current at once. `map`, when not null, is the
// changed-block map (frame_planes_map_bytes, rows of map_stride bytes) that decoded blocks mark.
// header_flags: the file header's flags; only FILE_FLAG_ALPHA is looked at.
//
// Returns the percentage of the frame's area that is not a counted skip (100 when nothing was
// decoded; 0 for a null record). Never reads outside [data, data_end) nor writes outside the
// planes and the map, whatever the data holds. Allocates nothing after a thread's first frame.
uint32_t decode_video_frame(FramePlanes* planes, const VideoScratchSizes* scratch_sizes, uint8_t* map,
                            uint32_t map_stride, const uint8_t* data, const uint8_t* data_end, uint32_t flags,
                            uint32_t header_flags);

// The observers told of the blocks of each kind of plane (null: none).
struct FrameObservers {
    const BlockObserver* luma;
    const BlockObserver* chroma;  // both chroma planes
    const BlockObserver* alpha;
};

// decode_video_frame, telling `observers` (may be null) of every block position it takes.
uint32_t decode_video_frame_observed(FramePlanes* planes, const VideoScratchSizes* scratch_sizes,
                                     uint8_t* map, uint32_t map_stride, const uint8_t* data,
                                     const uint8_t* data_end, uint32_t flags, uint32_t header_flags,
                                     const FrameObservers* observers);

}  // namespace kivo
