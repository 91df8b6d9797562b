#pragma once
// Destination pixel formats, copy flags and scaling modes shared by the copy-out, the display
// buffer and the player.
#include <cstdint>

namespace kivo {

enum SurfaceType : uint32_t {
    SURFACE_PAL8 = 0,
    SURFACE_BGR24 = 1,
    SURFACE_RGB24 = 2,
    SURFACE_BGRX32 = 3,
    SURFACE_RGBX32 = 4,
    SURFACE_BGRA32 = 5,
    SURFACE_RGBA32 = 6,
    SURFACE_ARGB4444 = 7,
    SURFACE_ARGB1555 = 8,
    SURFACE_RGB555 = 9,
    SURFACE_RGB565 = 10,
    SURFACE_RGB655 = 11,
    SURFACE_RGB664 = 12,
    SURFACE_YUY2 = 13,
    SURFACE_UYVY = 14,
    SURFACE_YV12 = 15,
};
constexpr int SURFACE_TYPE_COUNT = 16;

constexpr uint32_t COPY_SURFACE_MASK = 0x0000000F;
constexpr uint32_t COPY_ALPHA_AS_LUMA = 0x00000800;
constexpr uint32_t COPY_SWAP_CHROMA = 0x00010000;
constexpr uint32_t COPY_GRAYSCALE = 0x00020000;
constexpr uint32_t COPY_NEVER_SKIP = 0x00080000;
constexpr uint32_t COPY_NO_READ_SERVICE = 0x00200000;
constexpr uint32_t COPY_NO_DIRTY_RECTS = 0x04000000;
constexpr uint32_t COPY_SCALE_MASK = 0x70000000;
constexpr int COPY_SCALE_SHIFT = 28;
constexpr uint32_t COPY_ALL = 0x80000000;
// The movie's own flags that the copy merges into its copy flags first.
constexpr uint32_t COPY_FLAGS_FROM_MOVIE = 0x70030000;

enum ScalingMode : uint32_t {
    SCALE_NONE = 0,
    SCALE_DOUBLE_HEIGHT = 1,
    SCALE_INTERLACE_HEIGHT = 2,
    SCALE_DOUBLE_WIDTH = 3,
    SCALE_DOUBLE_BOTH = 4,
    SCALE_DOUBLE_WIDTH_INTERLACE = 5,
    SCALE_INTERLACE_ROWS = 6,
    SCALE_MODE_7 = 7,  // handled as SCALE_NONE
};

constexpr uint32_t scale_mode_of(uint32_t flags) { return (flags & COPY_SCALE_MASK) >> COPY_SCALE_SHIFT; }

// Bytes a pixel of the surface type (the luma plane's for YV12).
constexpr int surface_bytes_per_pixel(uint32_t type) {
    switch (type & COPY_SURFACE_MASK) {
        case SURFACE_PAL8:
        case SURFACE_YV12:
            return 1;
        case SURFACE_BGR24:
        case SURFACE_RGB24:
            return 3;
        case SURFACE_BGRX32:
        case SURFACE_RGBX32:
        case SURFACE_BGRA32:
        case SURFACE_RGBA32:
            return 4;
        default:
            return 2;
    }
}

}  // namespace kivo
