#pragma once
// Drawing the on-screen display straight into a locked display buffer, in whatever surface type the
// buffer holds, and giving the picture back afterwards. Everything drawn is grey (black box, white
// text): a grey level has one form in every type, RGB, packed YUV and planar YUV alike.
#include <cstdint>
#include <vector>

namespace kivo {

// A locked surface: the first row, the signed distance between rows, the picture's size in pixels
// and the surface type (the low bits of the copy flags). A YV12 surface holds its luma rows, then
// the V plane (pitch / 2 a row), then the U plane after height / 2 rows of V.
struct OsdSurface {
    uint8_t* pixels;
    int32_t pitch;
    int32_t width, height;
    uint32_t type;
};

// A rectangle in surface pixels.
struct OsdRect {
    int32_t x, y, width, height;
};

inline bool osd_rect_empty(const OsdRect& r) { return r.width <= 0 || r.height <= 0; }

// The rectangle cut to the surface and, for the YUV types, widened to whole chroma samples (even
// left, top, right and bottom where the surface lets it): every pixel drawn then has chroma of its
// own that nothing outside the rectangle shares.
OsdRect osd_fit_rect(const OsdSurface& surface, OsdRect rect);

// The bytes of a rectangle of a surface, kept to be written back later.
class OsdSavedRegion {
  public:
    // Keeps the bytes under rect (already fitted with osd_fit_rect).
    void save(const OsdSurface& surface, const OsdRect& rect);
    // Writes them back where they were; false when nothing was kept or the surface is not the one
    // they came from (another size or type: its bytes would mean something else).
    bool restore(const OsdSurface& surface) const;
    void clear() { kept_ = false; }
    bool kept() const { return kept_; }
    const OsdRect& rect() const { return rect_; }

  private:
    bool kept_ = false;
    OsdRect rect_{};
    int32_t width_ = 0, height_ = 0;
    uint32_t type_ = 0;
    std::vector<uint8_t> bytes_;
};

// Fills the rectangle (fitted) with a grey level, 0 black to 255 white.
void osd_fill_grey(const OsdSurface& surface, const OsdRect& rect, uint8_t level);

// A coverage mask: width x height bytes, 0 background to 255 full text, row after row.
struct OsdMask {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> coverage;
};

// Draws the mask with its top-left corner at (x, y), blending from the background level to the
// text level by coverage; whatever falls outside clip (fitted) or the surface is left out.
void osd_draw_mask(const OsdSurface& surface, const OsdRect& clip, const OsdMask& mask, int32_t x, int32_t y,
                   uint8_t background, uint8_t text);

}  // namespace kivo
