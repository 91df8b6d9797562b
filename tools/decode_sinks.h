#pragma once
// The outputs of `kivo decode`. The frame loop (tools/decode.cpp) steps the movie through the movie
// core, frame by frame as playback decodes it, and hands each frame in the chosen range to every
// sink; a sink writes its own file.
#include <memory>
#include <vector>

#include "format/container.h"
#include "tools/decode_options.h"
#include "video/frame_planes.h"

namespace kivo {
struct Movie;
}

namespace kivo::tools {

// What the sinks know of the movie being decoded.
struct DecodeSession {
    const MovieHeader* header;
    // The header, track tables and index as the file has them (container_track for the sound
    // tracks).
    const MovieContainer* container;
    uint32_t movie_flags;  // OPEN_OLD_LAYOUT, OPEN_SWAP_CHROMA, OPEN_GRAYSCALE, OPEN_ALPHA
    const FramePlanes* planes;
    Movie* movie;  // the open movie whose current frame the copy-out converts
};

// One frame as playback would show it, with the sound packets of its tracks.
struct DecodedFrame {
    uint32_t number;             // the frame's index, from 0
    const PlaneSet* picture;     // the current plane set after the frame's decode
    const SoundPacket* packets;  // header->track_count entries
    const uint8_t* bytes;        // the frame as stored in the movie
    uint32_t size;
};

// Failures throw std::runtime_error with a message for the user.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void begin(const DecodeSession& session) = 0;
    virtual void frame(const DecodeSession& session, const DecodedFrame& frame) = 0;
    // Completes the output (renames the file into place).
    virtual void finish() = 0;
    // A sink that must see every frame of the movie, whatever the chosen range (the sound track).
    virtual bool every_frame() const { return false; }
};

std::unique_ptr<FrameSink> make_y4m_sink(const std::string& path);
std::unique_ptr<FrameSink> make_alpha_sink(const std::string& path);
std::unique_ptr<FrameSink> make_wav_sink(const std::string& path, uint32_t track);
// Copy-out outputs: the raw destination buffers of a surface type, and PNG pictures (one name per
// frame from a pattern, or one fixed name).
std::unique_ptr<FrameSink> make_raw_sink(const std::string& path, uint32_t surface_type,
                                         uint32_t extra_copy_flags);
// With a pattern, frame 1 is named start_number, frame 2 start_number + 1, and so on.
std::unique_ptr<FrameSink> make_png_sink(const std::string& pattern, bool single_name,
                                         uint32_t extra_copy_flags, uint32_t start_number = 1);

// The sinks the options ask for, in a fixed order.
std::vector<std::unique_ptr<FrameSink>> make_decode_sinks(const DecodeOptions& options);

}  // namespace kivo::tools
