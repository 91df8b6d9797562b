/*
 * Draws grey boxes and text masks straight into a locked surface's rows, and copies a rectangle's
 * bytes out and back so the picture can return. Saving, filling and mask drawing pass their
 * rectangle through osd_fit_rect, which yields an empty one for a surface that cannot be walked,
 * so the pixel loops do no bounds checks on luma or RGB. Restoring instead compares the surface
 * with the size and type noted at the save. A region must be saved before it is drawn over, since
 * the saved bytes are the sole copy of the picture there.
 */
#include "player/osd_draw.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "convert/surface_types.h"

namespace kivo {
namespace {

uint32_t type_of(const OsdSurface& s) { return s.type & COPY_SURFACE_MASK; }

bool packed_yuv(uint32_t type) { return type == SURFACE_YUY2 || type == SURFACE_UYVY; }

bool yuv(uint32_t type) { return packed_yuv(type) || type == SURFACE_YV12; }

// A surface whose rows cannot be walked safely draws nothing: planes placed from a negative pitch
// would lie before the buffer.
bool usable(const OsdSurface& s) {
    if (s.pixels == nullptr || s.width <= 0 || s.height <= 0 || s.pitch == 0) return false;
    return type_of(s) != SURFACE_YV12 || s.pitch > 0;
}

// The product is taken in ptrdiff_t, so a tall surface with a wide pitch does not overflow 32
// bits, and a negative pitch walks backwards in memory from the first row.
uint8_t* row_at(const OsdSurface& s, int32_t y) {
    return s.pixels + static_cast<std::ptrdiff_t>(y) * s.pitch;
}

// The V and U planes of a YV12 surface and their row step.
uint8_t* v_plane(const OsdSurface& s) { return s.pixels + static_cast<std::ptrdiff_t>(s.height) * s.pitch; }
// With pitch 16 and height 10, V starts at byte 160 and U at 160 + 5 * 8 = 200.
uint8_t* u_plane(const OsdSurface& s) {
    return v_plane(s) + static_cast<std::ptrdiff_t>(s.height / 2) * (s.pitch / 2);
}

// Chroma samples of a fitted rectangle: columns [x0, x1), rows [y0, y1) of the half-size planes.
struct ChromaSpan {
    int32_t x0, x1, y0, y1;
};
// The right and bottom ends round up, then are cut to the plane. On a surface 7 wide, x 2 with
// width 5 gives (2 + 5 + 1) / 2 = 4, cut to 3, so columns 1 and 2.
ChromaSpan chroma_span(const OsdSurface& s, const OsdRect& r) {
    return ChromaSpan{r.x / 2, std::min((r.x + r.width + 1) / 2, s.width / 2), r.y / 2,
                      std::min((r.y + r.height + 1) / 2, s.height / 2)};
}

constexpr uint8_t NEUTRAL_CHROMA = 128;

// Maps 0..255 onto the video range 16..235, rounding to nearest: 128 gives 28159 / 255 = 110, plus
// 16 is 126.
uint8_t video_luma(uint8_t level) { return static_cast<uint8_t>(16 + (level * 219 + 127) / 255); }

// The stored value of a grey level in an RGB type, from the type's channel layout; an alpha channel
// the type keeps is made opaque.
uint32_t rgb_grey(uint32_t type, uint8_t level) {
    const SurfaceDescriptor& d = surface_descriptor(type);
    uint32_t value = 0;
    // Layout entries 1 to 3 are the colour channels and entry 0 is alpha. A channel with reduction
    // 3 keeps five bits, so level 255 is stored as 31.
    for (int c = 1; c < 4; ++c)
        value |= static_cast<uint32_t>(level >> d.layout.reductions[c]) << d.layout.positions[c];
    if (d.writes_alpha)
        value |= static_cast<uint32_t>(255 >> d.layout.reductions[0]) << d.layout.positions[0];
    return value;
}

// Writes one pixel of grey; for YUV the pixel's chroma becomes neutral too.
class GreyWriter {
  public:
    explicit GreyWriter(const OsdSurface& s)
        : s_(s), type_(type_of(s)), bytes_(surface_bytes_per_pixel(type_)) {}

    void put(int32_t x, int32_t y, uint8_t level) const {
        uint8_t* row = row_at(s_, y);
        if (type_ == SURFACE_YV12) {
            row[x] = video_luma(level);
            const std::ptrdiff_t chroma = static_cast<std::ptrdiff_t>(y / 2) * (s_.pitch / 2) + x / 2;
            // An odd width or height leaves the last column or row without a chroma sample. At
            // width 7, x = 6 gives sample 3, which would already belong to the next chroma row.
            if (x / 2 < s_.width / 2 && y / 2 < s_.height / 2) {
                v_plane(s_)[chroma] = NEUTRAL_CHROMA;
                u_plane(s_)[chroma] = NEUTRAL_CHROMA;
            }
            return;
        }
        uint8_t* p = row + static_cast<std::ptrdiff_t>(x) * bytes_;
        if (packed_yuv(type_)) {
            // The byte beside the luma is U or V depending on the column; both are neutral at the
            // same value, so the column need not be looked at.
            const bool luma_first = type_ == SURFACE_YUY2;
            p[luma_first ? 0 : 1] = video_luma(level);
            p[luma_first ? 1 : 0] = NEUTRAL_CHROMA;
            return;
        }
        const uint32_t value = rgb_grey(type_, level);
        for (int i = 0; i < bytes_; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    }

  private:
    // Held by reference: the surface must outlive the writer.
    const OsdSurface& s_;
    uint32_t type_;
    int bytes_;
};

// The intersection of two rectangles.
OsdRect intersect(const OsdRect& a, const OsdRect& b) {
    const int32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int32_t x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return OsdRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace

OsdRect osd_fit_rect(const OsdSurface& s, OsdRect r) {
    if (!usable(s)) return OsdRect{0, 0, 0, 0};
    // Sides far outside the surface are cut before any sum could overflow.
    int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
    int64_t x1 = std::min<int64_t>(int64_t{r.x} + r.width, s.width);
    int64_t y1 = std::min<int64_t>(int64_t{r.y} + r.height, s.height);
    if (x1 <= x0 || y1 <= y0) return OsdRect{0, 0, 0, 0};
    const uint32_t type = type_of(s);
    if (yuv(type)) {
        // Left rounds down and right rounds up, so columns [3, 7) become [2, 8); at an odd surface
        // width the right end stays at the surface's edge.
        x0 &= ~int64_t{1};
        x1 = std::min<int64_t>((x1 + 1) & ~int64_t{1}, s.width);
    }
    // YV12 alone shares chroma between two rows; the packed types carry it in every row.
    if (type == SURFACE_YV12) {
        y0 &= ~int64_t{1};
        y1 = std::min<int64_t>((y1 + 1) & ~int64_t{1}, s.height);
    }
    return OsdRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                   static_cast<int32_t>(y1 - y0)};
}

void OsdSavedRegion::save(const OsdSurface& s, const OsdRect& rect) {
    // Dropped first, so a rectangle that fits to nothing does not leave an older region to be
    // restored.
    kept_ = false;
    const OsdRect r = osd_fit_rect(s, rect);
    if (osd_rect_empty(r)) return;
    const uint32_t type = type_of(s);
    const size_t row_bytes =
        static_cast<size_t>(r.width) * static_cast<size_t>(surface_bytes_per_pixel(type));
    bytes_.clear();
    for (int32_t y = r.y; y < r.y + r.height; ++y) {
        const uint8_t* p = row_at(s, y) + static_cast<std::ptrdiff_t>(r.x) * surface_bytes_per_pixel(type);
        bytes_.insert(bytes_.end(), p, p + row_bytes);
    }
    if (type == SURFACE_YV12) {
        const ChromaSpan c = chroma_span(s, r);
        // V goes before U, and restore must read them in this same order.
        for (uint8_t* plane : {v_plane(s), u_plane(s)})
            for (int32_t y = c.y0; y < c.y1 && c.x1 > c.x0; ++y) {
                const uint8_t* p = plane + static_cast<std::ptrdiff_t>(y) * (s.pitch / 2) + c.x0;
                bytes_.insert(bytes_.end(), p, p + (c.x1 - c.x0));
            }
    }
    rect_ = r;
    width_ = s.width;
    height_ = s.height;
    type_ = type;
    kept_ = true;
}

bool OsdSavedRegion::restore(const OsdSurface& s) const {
    // The pitch is not compared: rows are kept without padding, so a later lock with another pitch
    // can still take them.
    if (!kept_ || !usable(s) || s.width != width_ || s.height != height_ || type_of(s) != type_) return false;
    const OsdRect& r = rect_;
    const size_t row_bytes =
        static_cast<size_t>(r.width) * static_cast<size_t>(surface_bytes_per_pixel(type_));
    size_t at = 0;
    for (int32_t y = r.y; y < r.y + r.height; ++y, at += row_bytes)
        std::memcpy(row_at(s, y) + static_cast<std::ptrdiff_t>(r.x) * surface_bytes_per_pixel(type_),
                    bytes_.data() + at, row_bytes);
    if (type_ == SURFACE_YV12) {
        // The same rectangle, size and type give the same span as in save, so the offset ends
        // exactly at the end of the kept bytes.
        const ChromaSpan c = chroma_span(s, r);
        for (uint8_t* plane : {v_plane(s), u_plane(s)})
            for (int32_t y = c.y0; y < c.y1 && c.x1 > c.x0; ++y) {
                const size_t n = static_cast<size_t>(c.x1 - c.x0);
                std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * (s.pitch / 2) + c.x0, bytes_.data() + at,
                            n);
                at += n;
            }
    }
    return true;
}

void osd_fill_grey(const OsdSurface& s, const OsdRect& rect, uint8_t level) {
    const OsdRect r = osd_fit_rect(s, rect);
    if (osd_rect_empty(r)) return;
    const GreyWriter writer(s);
    for (int32_t y = r.y; y < r.y + r.height; ++y)
        for (int32_t x = r.x; x < r.x + r.width; ++x) writer.put(x, y, level);
}

void osd_draw_mask(const OsdSurface& s, const OsdRect& clip, const OsdMask& mask, int32_t x, int32_t y,
                   uint8_t background, uint8_t text) {
    if (mask.width <= 0 || mask.height <= 0 ||
        mask.coverage.size() < static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height))
        return;
    const OsdRect area = intersect(osd_fit_rect(s, clip), OsdRect{x, y, mask.width, mask.height});
    if (osd_rect_empty(area)) return;
    const GreyWriter writer(s);
    for (int32_t row = area.y; row < area.y + area.height; ++row) {
        // Rows cut off above are skipped in the mask too: with y = -3 the first row drawn is the
        // mask's row 3.
        const uint8_t* cover =
            mask.coverage.data() + static_cast<size_t>(row - y) * static_cast<size_t>(mask.width);
        for (int32_t col = area.x; col < area.x + area.width; ++col) {
            const int a = cover[col - x];
            // Rounded blend: background 0, text 200 and coverage 128 give (25600 + 127) / 255 =
            // 100. The result stays within 0..255, so the cast loses nothing.
            const int level = (background * (255 - a) + text * a + 127) / 255;
            writer.put(col, row, static_cast<uint8_t>(level));
        }
    }
}

}  // namespace kivo
