// Raw alpha output: each frame's alpha plane cropped to the coded picture size, frames one
// after the other.
#include <stdexcept>

#include "base/open_flags.h"
#include "tools/decode_sinks.h"
#include "tools/output_file.h"

namespace kivo::tools {
namespace {

class AlphaSink : public FrameSink {
  public:
    explicit AlphaSink(const std::string& path) : out_(path) {}

    void begin(const DecodeSession& s) override {
        if ((s.movie_flags & OPEN_ALPHA) == 0) throw std::runtime_error("the movie has no alpha plane");
    }

    void frame(const DecodeSession& s, const DecodedFrame& f) override {
        const Plane& alpha = f.picture->alpha;
        for (uint32_t y = 0; y < s.header->height; ++y) {
            out_.write(alpha.pointer + size_t(y) * alpha.pitch, s.header->width);
        }
    }

    void finish() override { out_.commit(); }

  private:
    OutputFile out_;
};

}  // namespace

std::unique_ptr<FrameSink> make_alpha_sink(const std::string& path) {
    return std::make_unique<AlphaSink>(path);
}

}  // namespace kivo::tools
