#pragma once
// The WAV dump of `kivo decode`: one sound track of a movie decoded as the player's frame stepping
// feeds it, written as a RIFF WAVE file of 16-bit PCM.
//
// WavTrackDump works frame by frame, so a command that also writes the pictures can read each frame
// once and hand it to both: open, then add_frame for every frame in order, then finish. decode_wav
// is the whole dump on its own.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_decoder.h"
#include "format/container.h"
#include "tools/output_file.h"

namespace kivo::tools {

class WavTrackDump {
  public:
    WavTrackDump() = default;
    ~WavTrackDump();  // an unfinished dump leaves no file behind
    WavTrackDump(const WavTrackDump&) = delete;
    WavTrackDump& operator=(const WavTrackDump&) = delete;

    // `track` is the 0-based position in the movie's tables; `output_path` is an OutputFile name
    // ("-" is stdout), put in place by finish. False, with error() telling
    // why, when the track does not exist, has neither transform kind, or the file cannot be made.
    bool open(const MovieContainer& movie, uint32_t track, const std::string& output_path);
    // One frame's bytes as stored in the movie, frames in order from the first.
    bool add_frame(const uint8_t* frame, uint32_t frame_size);
    // Completes the header and puts the file in place.
    bool finish();

    const std::string& error() const { return error_; }
    uint64_t data_bytes() const { return data_bytes_; }

  private:
    bool write(const void* bytes, size_t size);
    bool fail(const std::string& message);
    void discard();

    AudioDecoder* decoder_ = nullptr;
    uint32_t track_ = 0;
    uint32_t track_count_ = 0;
    uint32_t channels_ = 0;
    uint32_t rate_ = 0;
    std::unique_ptr<OutputFile> out_;
    std::vector<uint8_t> held_;    // a pipe or device: the data, sent once its size is known
    std::vector<uint8_t> packet_;  // one packet with the bytes after it, 0 past the frame's end
    uint64_t data_bytes_ = 0;
    std::string error_;
};

// The RIFF WAVE header of 16-bit PCM with data_bytes bytes of samples (44 bytes).
std::vector<uint8_t> wav_header(uint32_t channels, uint32_t rate, uint32_t data_bytes);

// The whole dump: reads the movie at movie_path and writes track `track` to output_path, showing
// progress on stderr unless quiet. 0 on success; 1 after a message on stderr.
int decode_wav(const std::string& movie_path, const std::string& output_path, uint32_t track, bool quiet);

}  // namespace kivo::tools
