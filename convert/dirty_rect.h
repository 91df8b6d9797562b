#pragma once
// A changed rectangle of a copied frame, in display pixels from the frame's top-left corner. Kept
// apart so the movie handle and the display can name it without the whole copy-out.
#include <cstdint>

namespace kivo {

struct DirtyRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

}  // namespace kivo
