#pragma once
// One input picture: 8-bit luma, two 4:2:0 chroma planes and an optional alpha plane.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivo::encoder {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> luma;  // width x height
    std::vector<uint8_t> cb;    // chroma_width() x chroma_height()
    std::vector<uint8_t> cr;
    std::vector<uint8_t> alpha;  // width x height, or empty

    int chroma_width() const { return (width + 1) / 2; }
    int chroma_height() const { return (height + 1) / 2; }
    void allocate(int w, int h, bool with_alpha) {
        width = w;
        height = h;
        luma.assign(static_cast<size_t>(w) * h, 16);
        cb.assign(static_cast<size_t>(chroma_width()) * chroma_height(), 128);
        cr.assign(cb.size(), 128);
        alpha.assign(with_alpha ? luma.size() : 0, 255);
    }
};

}  // namespace kivo::encoder
