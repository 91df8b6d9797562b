#pragma once
// Destination pixel formats, copy flags and scaling modes shared by the copy-out, the display
// buffer and the player.
#include <cstdint>
#include <string>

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

// How the converters see a type: the selectors that can take it.
enum class SurfaceFamily : uint8_t {
    Palette,   // pal8
    Rgb24_32,  // 24- and 32-bit RGB (the alpha-writing converters for 5, 6 with an alpha plane)
    Rgb16,     // 16-bit RGB (the alpha-writing converters for 7, 8 with an alpha plane)
    Yuv422,    // packed 4:2:2
    Yv12,      // three planes
};

// Where each channel lands in the stored pixel value and how many low bits the table converters
// drop first (alpha, red, green, blue). YUV types have none (all 0).
struct SurfaceLayout {
    int8_t positions[4];
    int8_t reductions[4];
};

struct SurfaceDescriptor {
    const char* name;  // the name the tool's --surface takes
    uint32_t type;
    int bytes_per_pixel;  // the luma plane's for YV12
    bool writes_alpha;    // stores the alpha plane when the movie has one
    SurfaceLayout layout;
    SurfaceFamily family;
};

// One line per type, in type order: every other list of surface types derives from it.
inline constexpr SurfaceDescriptor SURFACE_DESCRIPTORS[SURFACE_TYPE_COUNT] = {
    {"pal8", SURFACE_PAL8, 1, false, {{0, 0, 3, 6}, {0, 5, 5, 6}}, SurfaceFamily::Palette},
    {"bgr24", SURFACE_BGR24, 3, false, {{24, 16, 8, 0}, {0, 0, 0, 0}}, SurfaceFamily::Rgb24_32},
    {"rgb24", SURFACE_RGB24, 3, false, {{24, 0, 8, 16}, {0, 0, 0, 0}}, SurfaceFamily::Rgb24_32},
    {"bgrx32", SURFACE_BGRX32, 4, false, {{24, 16, 8, 0}, {0, 0, 0, 0}}, SurfaceFamily::Rgb24_32},
    {"rgbx32", SURFACE_RGBX32, 4, false, {{24, 0, 8, 16}, {0, 0, 0, 0}}, SurfaceFamily::Rgb24_32},
    {"bgra32", SURFACE_BGRA32, 4, true, {{24, 16, 8, 0}, {0, 0, 0, 0}}, SurfaceFamily::Rgb24_32},
    {"rgba32", SURFACE_RGBA32, 4, true, {{24, 0, 8, 16}, {0, 0, 0, 0}}, SurfaceFamily::Rgb24_32},
    {"argb4444", SURFACE_ARGB4444, 2, true, {{12, 8, 4, 0}, {4, 4, 4, 4}}, SurfaceFamily::Rgb16},
    {"argb1555", SURFACE_ARGB1555, 2, true, {{15, 10, 5, 0}, {7, 3, 3, 3}}, SurfaceFamily::Rgb16},
    {"rgb555", SURFACE_RGB555, 2, false, {{15, 10, 5, 0}, {7, 3, 3, 3}}, SurfaceFamily::Rgb16},
    {"rgb565", SURFACE_RGB565, 2, false, {{0, 11, 5, 0}, {0, 3, 2, 3}}, SurfaceFamily::Rgb16},
    {"rgb655", SURFACE_RGB655, 2, false, {{0, 10, 5, 0}, {0, 2, 3, 3}}, SurfaceFamily::Rgb16},
    {"rgb664", SURFACE_RGB664, 2, false, {{0, 10, 4, 0}, {0, 2, 2, 4}}, SurfaceFamily::Rgb16},
    {"yuy2", SURFACE_YUY2, 2, false, {{0, 0, 0, 0}, {0, 0, 0, 0}}, SurfaceFamily::Yuv422},
    {"uyvy", SURFACE_UYVY, 2, false, {{0, 0, 0, 0}, {0, 0, 0, 0}}, SurfaceFamily::Yuv422},
    {"yv12", SURFACE_YV12, 1, false, {{0, 0, 0, 0}, {0, 0, 0, 0}}, SurfaceFamily::Yv12},
};

constexpr const SurfaceDescriptor& surface_descriptor(uint32_t type) {
    return SURFACE_DESCRIPTORS[type & COPY_SURFACE_MASK];
}

// Bytes a pixel of the surface type (the luma plane's for YV12).
constexpr int surface_bytes_per_pixel(uint32_t type) { return surface_descriptor(type).bytes_per_pixel; }

// The type of a descriptor's name, or -1.
int surface_type_by_name(const std::string& name);
// Every name in type order, joined by `separator`.
std::string surface_type_names(const char* separator);

}  // namespace kivo
