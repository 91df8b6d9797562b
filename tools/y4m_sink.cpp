// YUV4MPEG2 output: the coded picture size, 4:2:0 with JPEG chroma siting, each frame's planes
// cropped from the decoded (padded) planes.
#include <vector>

#include "base/open_flags.h"
#include "tools/decode_sinks.h"
#include "tools/output_file.h"

namespace kivo::tools {
namespace {

class Y4mSink : public FrameSink {
  public:
    explicit Y4mSink(const std::string& path) : out_(path) {}

    void begin(const DecodeSession& s) override {
        const MovieHeader& h = *s.header;
        out_.write("YUV4MPEG2 W" + std::to_string(h.width) + " H" + std::to_string(h.height) + " F" +
                   std::to_string(h.rate_numerator) + ":" + std::to_string(h.rate_denominator) +
                   " Ip A1:1 C420jpeg\n");
        gray_row_.assign((h.width + 1) / 2, 128);
    }

    void frame(const DecodeSession& s, const DecodedFrame& f) override {
        const MovieHeader& h = *s.header;
        const uint32_t cw = (h.width + 1) / 2, ch = (h.height + 1) / 2;
        out_.write("FRAME\n");
        write_plane(f.picture->luma, h.width, h.height);
        if (s.movie_flags & OPEN_GRAYSCALE) {
            for (uint32_t i = 0; i < 2 * ch; ++i) out_.write(gray_row_.data(), cw);
            return;
        }
        // The first chroma plane holds Cb for versions "f" and "g", Cr for "h" and "i".
        const bool first_is_cb = (s.movie_flags & OPEN_SWAP_CHROMA) != 0;
        const Plane& cb = first_is_cb ? f.picture->first_chroma : f.picture->second_chroma;
        const Plane& cr = first_is_cb ? f.picture->second_chroma : f.picture->first_chroma;
        write_plane(cb, cw, ch);
        write_plane(cr, cw, ch);
    }

    void finish() override { out_.commit(); }

  private:
    void write_plane(const Plane& plane, uint32_t width, uint32_t height) {
        for (uint32_t y = 0; y < height; ++y) out_.write(plane.pointer + size_t(y) * plane.pitch, width);
    }

    OutputFile out_;
    std::vector<uint8_t> gray_row_;
};

}  // namespace

std::unique_ptr<FrameSink> make_y4m_sink(const std::string& path) { return std::make_unique<Y4mSink>(path); }

}  // namespace kivo::tools
