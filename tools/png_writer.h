#pragma once
// PNG encoding of 8-bit RGB or RGBA pictures into memory.
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::tools {

// rows: height rows of width pixels, 3 bytes (R, G, B) or 4 (R, G, B, A) each, `pitch` bytes apart.
// False with a reason in *error when libpng refuses.
bool encode_png(const uint8_t* rows, uint32_t width, uint32_t height, int32_t pitch, bool alpha,
                std::vector<uint8_t>* out, std::string* error);

}  // namespace kivo::tools
