#pragma once
// The outputs of `kivo decode`. The frame loop (tools/decode.cpp) decodes every frame in order
// and hands each frame in the chosen range to every sink; a sink writes its own file.
#include <memory>
#include <vector>

#include "core/container.h"
#include "tools/decode_options.h"
#include "video/frame_planes.h"

namespace kivo::tools {

// What the sinks know of the movie being decoded.
struct DecodeSession {
    const MovieHeader* header;
    uint32_t movie_flags;  // OPEN_OLD_LAYOUT, OPEN_SWAP_CHROMA, OPEN_GRAYSCALE, OPEN_ALPHA
    const FramePlanes* planes;
};

// One frame as playback would show it, with the sound packets of its tracks.
struct DecodedFrame {
    uint32_t number;            // 1-based
    const PlaneSet* picture;    // the current plane set after the frame's decode
    const SoundPacket* packets; // header->track_count entries
};

// Failures throw std::runtime_error with a message for the user.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void begin(const DecodeSession& session) = 0;
    virtual void frame(const DecodeSession& session, const DecodedFrame& frame) = 0;
    // Completes the output (renames the file into place).
    virtual void finish() = 0;
};

std::unique_ptr<FrameSink> make_y4m_sink(const std::string& path);
std::unique_ptr<FrameSink> make_alpha_sink(const std::string& path);

// The sinks the options ask for, in a fixed order.
std::vector<std::unique_ptr<FrameSink>> make_decode_sinks(const DecodeOptions& options);

}  // namespace kivo::tools
