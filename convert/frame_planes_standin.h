#pragma once
// The decoded frame as the copy-out reads it. Held here until the video decoder's own record
// (video/frame_planes.h) is merged; the copy-out touches these fields only.
#include <cstdint>

namespace kivo {

struct PlaneDescriptor {
    uint32_t present;
    uint8_t* pointer;
    int32_t pitch;
};

struct PlaneSet {
    PlaneDescriptor luma;
    PlaneDescriptor chroma1;
    PlaneDescriptor chroma2;
    PlaneDescriptor alpha;
};

struct FramePlanes {
    uint32_t set_count;
    uint32_t luma_width;
    uint32_t luma_height;
    uint32_t chroma_width;
    uint32_t chroma_height;
    uint32_t current_set;
    PlaneSet sets[2];
};

}  // namespace kivo
