// PNG output: each frame converted by the copy-out into an RGB (or, for a movie with alpha, RGBA)
// buffer of the display size and written as its own picture, under a name from the pattern or
// under one fixed name.
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "engine/copy_frame.h"
#include "convert/surface_types.h"
#include "engine/movie.h"
#include "base/open_flags.h"
#include "tools/decode_sinks.h"
#include "tools/output_file.h"
#include "tools/png_writer.h"

namespace kivo::tools {

bool png_file_name(const std::string& pattern, uint32_t number, std::string* name) {
    std::string out;
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < pattern.size() && (pattern[j] == '0' || pattern[j] == '-')) ++j;
        const size_t width_start = j;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') ++j;
        if (j - width_start > 3 || j >= pattern.size()) return false;
        const char kind = pattern[j];
        if (kind != 'd' && kind != 'i' && kind != 'u') return false;
        if (++conversions > 1) return false;
        // A checked conversion of at most three width digits, given an unsigned value.
        const std::string conversion = pattern.substr(i, j - i) + "u";
        char digits[1024];
        std::snprintf(digits, sizeof digits, conversion.c_str(), number);
        out += digits;
        i = j;
    }
    if (conversions != 1) return false;
    *name = out;
    return true;
}

namespace {

class PngSink : public FrameSink {
  public:
    PngSink(std::string pattern, bool single_name, uint32_t extra_flags, uint32_t start_number)
        : pattern_(std::move(pattern)),
          single_name_(single_name),
          extra_flags_(extra_flags),
          start_number_(start_number) {}

    // A run that fails leaves none of its pictures behind (a link to one stays).
    ~PngSink() override {
        if (finished_) return;
        for (const std::string& name : written_) std::remove(name.c_str());
    }

    void begin(const DecodeSession& s) override {
        alpha_ = (s.movie_flags & OPEN_ALPHA) != 0;
        width_ = s.movie->width;
        height_ = s.movie->height;
        pitch_ = static_cast<int32_t>(width_ * (alpha_ ? 4 : 3));
        pixels_.assign(static_cast<size_t>(pitch_) * height_, 0);
    }

    void frame(const DecodeSession& s, const DecodedFrame& f) override {
        copy_frame_to_buffer(s.movie, pixels_.data(), pitch_, static_cast<int32_t>(height_), width_, height_,
                             COPY_ALL | (alpha_ ? SURFACE_RGBA32 : SURFACE_RGB24) | extra_flags_);
        std::string error;
        if (!encode_png(pixels_.data(), width_, height_, pitch_, alpha_, &encoded_, &error)) {
            throw std::runtime_error("frame " + std::to_string(f.number) + " (counting from 0): " + error);
        }
        std::string name = pattern_;
        // As in ffmpeg, the first picture written takes the start number, wherever the range begins.
        if (!single_name_ && !png_file_name(pattern_, start_number_ + written_count_, &name)) {
            throw std::runtime_error("the --png pattern has no frame number");
        }
        ++written_count_;
        OutputFile out(name);
        out.write(encoded_.data(), encoded_.size());
        out.commit();
        // A device or FIFO written in place is not ours to remove.
        if (out.replaces_file()) written_.push_back(out.target());
    }

    void finish() override { finished_ = true; }

  private:
    std::string pattern_;
    bool single_name_;
    uint32_t extra_flags_;
    uint32_t start_number_;
    uint32_t written_count_ = 0;
    bool alpha_ = false;
    uint32_t width_ = 0, height_ = 0;
    int32_t pitch_ = 0;
    std::vector<uint8_t> pixels_;
    std::vector<uint8_t> encoded_;
    std::vector<std::string> written_;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<FrameSink> make_png_sink(const std::string& pattern, bool single_name,
                                         uint32_t extra_copy_flags, uint32_t start_number) {
    return std::make_unique<PngSink>(pattern, single_name, extra_copy_flags & ~COPY_SURFACE_MASK,
                                     start_number);
}

}  // namespace kivo::tools
