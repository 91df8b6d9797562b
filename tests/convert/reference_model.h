#pragma once
// An independent model of the copy-out for the tests: random planes, guarded destination
// buffers, and the expected bytes of a whole-frame copy computed pixel by pixel from the
// published arithmetic (nothing here calls the library's converters).
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "video/frame_planes.h"

namespace kivo::test {

// Planes of a coded frame of width x height, filled with random bytes (also the pitch padding).
struct TestFrame {
    uint32_t width = 0, height = 0;
    uint32_t luma_width = 0, luma_height = 0, chroma_width = 0, chroma_height = 0, chroma_pitch = 0;
    std::vector<uint8_t> luma, chroma1, chroma2, alpha;
    PlaneSet set{};

    TestFrame(uint32_t w, uint32_t h, bool with_alpha, uint32_t seed);
    TestFrame(const TestFrame&) = delete;
    void fill_uniform(uint8_t y, uint8_t cb, uint8_t cr, uint8_t a);
    uint8_t y_at(uint32_t row, uint32_t col) const { return luma[row * luma_width + col]; }
    uint8_t a_at(uint32_t row, uint32_t col) const { return alpha[row * luma_width + col]; }
    // First chroma plane holds Cr, the second Cb.
    uint8_t cr_at(uint32_t crow, uint32_t ccol) const { return chroma1[crow * chroma_pitch + ccol]; }
    uint8_t cb_at(uint32_t crow, uint32_t ccol) const { return chroma2[crow * chroma_pitch + ccol]; }
};

// A destination with guard bytes on both sides.
struct GuardedBuffer {
    static constexpr size_t GUARD = 64;
    static constexpr uint8_t GUARD_BYTE = 0xA5;
    std::vector<uint8_t> bytes;
    explicit GuardedBuffer(size_t size, uint8_t fill = 0x5A);
    uint8_t* data() { return bytes.data() + GUARD; }
    size_t size() const { return bytes.size() - 2 * GUARD; }
    bool guards_intact() const;
    std::vector<uint8_t> body() const { return {bytes.begin() + GUARD, bytes.end() - GUARD}; }
};

enum class Path { Simd, Table };

struct CopyCase {
    uint32_t flags;       // surface type, mode and the copy bits
    uint32_t x, y, w, h;  // region in plane pixels
    int32_t pitch;        // signed destination pitch
    int32_t dest_rows;
};

// Rows a copy of h region rows touches in this mode, and the pitch-independent buffer size.
int32_t dest_rows_for(uint32_t flags, uint32_t h);
size_t dest_bytes_for(uint32_t flags, int32_t pitch, int32_t dest_rows);
int dest_bytes_per_pixel(uint32_t flags);

// Expected destination after a whole-frame copy into `before` (laid out as the copy sees the
// buffer: for a negative pitch the first row written is the buffer's last). `include(row, col)`
// limits the written pixels to those whose plane pixel it accepts (the changed blocks).
// The SIMD 16-bit and palette dither is modelled as starting in the even phase.
std::vector<uint8_t> expected_copy(const TestFrame& frame, const CopyCase& c, Path path,
                                   std::vector<uint8_t> before,
                                   const std::function<bool(uint32_t, uint32_t)>& include = {});

// One pixel's channels on each path (for the arithmetic facts).
struct Rgb8 {
    int r, g, b;
};
Rgb8 model_simd_rgb(uint8_t y, uint8_t cb, uint8_t cr);
Rgb8 model_table_rgb(uint8_t y, uint8_t cb, uint8_t cr);

}  // namespace kivo::test
