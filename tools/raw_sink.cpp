// Raw copy-out output: every frame converted with COPY_ALL into one destination buffer of the
// display size, zero-filled once and reused, and written whole after each frame.
#include <vector>

#include "engine/copy_frame.h"
#include "convert/surface_types.h"
#include "engine/movie.h"
#include "tools/decode_sinks.h"
#include "tools/output_file.h"

namespace kivo::tools {
namespace {

class RawSink : public FrameSink {
  public:
    RawSink(const std::string& path, uint32_t surface_type, uint32_t extra_flags)
        : out_(path), surface_type_(surface_type), extra_flags_(extra_flags) {}

    void begin(const DecodeSession& s) override {
        width_ = s.movie->width;
        height_ = s.movie->height;
        pitch_ = raw_frame_pitch(surface_type_, width_);
        frame_bytes_ = raw_frame_bytes(surface_type_, width_, height_);
        // Room past the laid-out planes for chroma rows of odd sizes; only the layout is written.
        buffer_.assign(frame_bytes_ + 2 * static_cast<size_t>(pitch_) + 64, 0);
    }

    void frame(const DecodeSession& s, const DecodedFrame&) override {
        copy_frame_to_buffer(s.movie, buffer_.data(), pitch_, static_cast<int32_t>(height_), width_, height_,
                             COPY_ALL | surface_type_ | extra_flags_);
        out_.write(buffer_.data(), frame_bytes_);
    }

    void finish() override { out_.commit(); }

  private:
    OutputFile out_;
    uint32_t surface_type_;
    uint32_t extra_flags_;
    uint32_t width_ = 0, height_ = 0;
    int32_t pitch_ = 0;
    size_t frame_bytes_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<FrameSink> make_raw_sink(const std::string& path, uint32_t surface_type,
                                         uint32_t extra_copy_flags) {
    return std::make_unique<RawSink>(path, surface_type & COPY_SURFACE_MASK,
                                     extra_copy_flags & ~COPY_SURFACE_MASK);
}

}  // namespace kivo::tools
