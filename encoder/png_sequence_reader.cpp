/*
 * Finds PNG files by number, decodes them with libpng's simplified API and converts them to 4:2:0
 * pictures. open() must run first: it checks the pattern, settles the first number and takes the
 * picture size and alpha choice from file headers alone. Each read() then decodes one file, holds
 * it to that size and converts it with rgba_to_picture(). The next number is shared state: open()
 * sets it, read() advances it and count() starts from it.
 */
#include "encoder/png_sequence_reader.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace kivo::encoder {
namespace {

struct PngFile {
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<uint8_t> rgba;
};

// With pixels false only the header is read, so size and alpha are filled in and rgba stays empty.
// error may be null.
bool load_png(const std::string& path, bool pixels, PngFile& out, std::string* error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        if (error != nullptr) {
            *error = path + ": " + image.message;
        }
        return false;
    }
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // Must be taken before format is overwritten below, since that is where libpng reports whether
    // the file has alpha.
    out.alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    if (out.width > 32767 || out.height > 32767) {
        png_image_free(&image);
        if (error != nullptr) {
            *error = path + ": picture larger than 32767 pixels";
        }
        return false;
    }
    // No finish call follows on this path, so the read state libpng holds has to be released here.
    if (!pixels) {
        png_image_free(&image);
        return true;
    }
    // Asking for RGBA makes libpng expand every file to four 8-bit channels, opaque ones with
    // alpha 255. PNG_IMAGE_SIZE depends on the format, so this comes before the resize.
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) {
        if (error != nullptr) {
            *error = path + ": " + image.message;
        }
        png_image_free(&image);
        return false;
    }
    return true;
}

uint8_t to_byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Luma is computed per pixel, while chroma is summed over each 2 x 2 block and averaged at the
// end. White gives luma 16 + 65.481 + 128.553 + 24.966 = 235.
void rgba_to_picture(const uint8_t* rgba, int width, int height, bool keep_alpha, Picture& picture) {
    picture.allocate(width, height, keep_alpha);
    const int cw = picture.chroma_width(), ch = picture.chroma_height();
    std::vector<double> cb_sum(static_cast<size_t>(cw) * ch, 0), cr_sum(cb_sum.size(), 0),
        count(cb_sum.size(), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
            const double r = p[0], g = p[1], b = p[2];
            picture.luma[static_cast<size_t>(y) * width + x] =
                to_byte(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
            // Halving both coordinates sends four neighbours to one sample: x = 3, y = 5 lands in
            // column 1, row 2.
            const size_t c = static_cast<size_t>(y / 2) * cw + x / 2;
            cb_sum[c] += 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
            cr_sum[c] += 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
            count[c] += 1;
            if (keep_alpha) {
                picture.alpha[static_cast<size_t>(y) * width + x] = p[3];
            }
        }
    }
    // The divisor is the number of pixels summed: 4 inside the picture, 2 or 1 along the last
    // column or row of an odd size. Rounding happens only here, after averaging.
    for (size_t c = 0; c < cb_sum.size(); ++c) {
        picture.cb[c] = to_byte(cb_sum[c] / count[c]);
        picture.cr[c] = to_byte(cr_sum[c] / count[c]);
    }
}

std::string PngSequenceReader::name_for(int number) const {
    if (!numbered_) {
        return pattern_;
    }
    std::vector<char> name(pattern_.size() + 32);
    std::snprintf(name.data(), name.size(), pattern_.c_str(), number);
    return name.data();
}

bool PngSequenceReader::open(const std::string& pattern, std::string* error) {
    pattern_ = pattern;
    // One integer conversion and no other: the pattern is handed to snprintf.
    const size_t percent = pattern.find('%');
    numbered_ = percent != std::string::npos;
    if (numbered_) {
        // Digits after the percent sign are flags or width, so for "%04d" this stops at the d.
        size_t at = percent + 1;
        while (at < pattern.size() && (std::isdigit(static_cast<unsigned char>(pattern[at])) != 0)) {
            ++at;
        }
        // Any second percent sign is refused, even a doubled one, because snprintf gets exactly
        // one argument.
        if (at >= pattern.size() || (pattern[at] != 'd' && pattern[at] != 'i') ||
            pattern.find('%', at) != std::string::npos) {
            if (error != nullptr) {
                *error = pattern + ": a picture pattern holds one %d (for example frame%04d.png)";
            }
            return false;
        }
    }
    // Numbering starts at 0 if that file exists, otherwise at 1; if neither exists, the load below
    // fails and sets the error.
    next_ = 0;
    if (numbered_ && !std::filesystem::exists(name_for(0))) {
        next_ = 1;
    }
    PngFile first;
    if (!load_png(name_for(next_), false, first, error)) {
        return false;
    }
    width_ = first.width;
    height_ = first.height;
    // Any file of the sequence with alpha gives the whole movie an alpha plane.
    alpha_ = first.alpha;
    // Stops at the first alpha found or the first gap in the numbers. Unreadable files are passed
    // over here without an error; read() reports them when it reaches them.
    for (int n = next_ + 1; numbered_ && !alpha_ && std::filesystem::exists(name_for(n)); ++n) {
        PngFile file;
        if (load_png(name_for(n), false, file, nullptr)) {
            alpha_ = file.alpha;
        }
    }
    return true;
}

int PngSequenceReader::count() const {
    if (!numbered_) {
        return 1;
    }
    int n = 0;
    while (std::filesystem::exists(name_for(next_ + n))) {
        ++n;
    }
    return n;
}

// The error is cleared first so that the caller can tell the end (false, empty text) from a
// failure (false, text set).
bool PngSequenceReader::read(Picture& picture, std::string* error) {
    if (error != nullptr) {
        error->clear();
    }
    if (done_) {
        return false;
    }
    const std::string name = name_for(next_);
    if (!numbered_) {
        done_ = true;
    } else if (!std::filesystem::exists(name)) {
        done_ = true;
        return false;
    }
    // Advancing before the load means a failed file is not tried again; the next call goes on to
    // the following number.
    ++next_;
    PngFile file;
    if (!load_png(name, true, file, error)) {
        return false;
    }
    if (file.width != width_ || file.height != height_) {
        if (error != nullptr) {
            *error = name + ": picture size differs from the first picture's";
        }
        return false;
    }
    // Uses the movie's alpha choice, not this file's, so an opaque file in a movie with alpha gets
    // a plane filled with 255.
    rgba_to_picture(file.rgba.data(), width_, height_, alpha_, picture);
    return true;
}

}  // namespace kivo::encoder
