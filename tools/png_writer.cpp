#include "tools/png_writer.h"

#include <png.h>

#include <csetjmp>

namespace kivo::tools {
namespace {

void append_bytes(png_structp png, png_bytep data, png_size_t size) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

void no_flush(png_structp) {}

// libpng reports errors by a long jump back into encode_rows; the message is kept for the caller.
void keep_error(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error != nullptr && error->empty()) *error = message;
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Nothing with a destructor lives in this frame, so the long jump skips no clean-up.
bool encode_rows(png_structp png, png_infop info, const uint8_t* rows, uint32_t width, uint32_t height,
                 int32_t pitch, bool alpha, std::vector<uint8_t>* out) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, out, append_bytes, no_flush);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast over small: these pictures are for looking at.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) {
        png_write_row(png, const_cast<png_bytep>(rows + static_cast<ptrdiff_t>(y) * pitch));
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

bool encode_png(const uint8_t* rows, uint32_t width, uint32_t height, int32_t pitch, bool alpha,
                std::vector<uint8_t>* out, std::string* error) {
    out->clear();
    error->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, keep_error, ignore_warning);
    if (png == nullptr) {
        *error = "cannot start the PNG encoder";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    bool ok = info != nullptr && encode_rows(png, info, rows, width, height, pitch, alpha, out);
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    if (!ok && error->empty()) *error = "the PNG encoder failed";
    return ok;
}

}  // namespace kivo::tools
