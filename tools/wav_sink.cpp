// WAVE output beside the pictures: the sound track dumped frame by frame from the frames the loop
// reads, so one pass over the movie gives both.
#include <stdexcept>

#include "tools/decode_sinks.h"
#include "tools/decode_wav.h"

namespace kivo::tools {
namespace {

class WavSink : public FrameSink {
  public:
    WavSink(std::string path, uint32_t track) : path_(std::move(path)), track_(track) {}

    void begin(const DecodeSession& s) override {
        if (!dump_.open(*s.container, track_, path_)) throw std::runtime_error(dump_.error());
    }

    void frame(const DecodeSession&, const DecodedFrame& f) override {
        if (!dump_.add_frame(f.bytes, f.size)) throw std::runtime_error(dump_.error());
    }

    void finish() override {
        if (!dump_.finish()) throw std::runtime_error(dump_.error());
    }

    // The decoder's tail carries from packet to packet: the track is dumped whole.
    bool every_frame() const override { return true; }

  private:
    std::string path_;
    uint32_t track_;
    WavTrackDump dump_;
};

}  // namespace

std::unique_ptr<FrameSink> make_wav_sink(const std::string& path, uint32_t track) {
    return std::make_unique<WavSink>(path, track);
}

}  // namespace kivo::tools
