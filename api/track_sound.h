#pragma once
// One sound track of an open movie decoded on its own, frame by frame from the track's start, as the
// movie core's feed decodes a packet: the bytes each frame's packet announces, block after block on
// one decoder whose tail carries from packet to packet. Its position is independent of the pictures.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/audio_decoder.h"
#include "format/container.h"

namespace kivo::api {

// Held around the library's process-wide state: the movie open and close, the one-shot settings and
// the error text that a failed open of a movie or an audio decoder leaves.
std::mutex& process_lock();

// Where the frames' bytes come from: a file (read with its own handle) or the caller's image.
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // Frame i's bytes (0-based) into bytes; false when they lie outside the movie or cannot be read.
    virtual bool read_frame(const FrameLocation& where, std::vector<uint8_t>* bytes) = 0;
};

class TrackSound {
  public:
    // The tables, source and track position stay the caller's and must outlive this object.
    TrackSound(const MovieContainer& container, FrameSource& source, uint32_t track)
        : container_(container), source_(source), track_(track) {}
    ~TrackSound() { audio_decoder_close(decoder_); }
    TrackSound(const TrackSound&) = delete;
    TrackSound& operator=(const TrackSound&) = delete;

    // The results of the calls below: 0, or a negative KIVO_E code.
    // Prepares the decoder; KIVO_ENOSOUND for a track without a transform kind.
    int open();
    // Up to max_frames sample frames; *written counts them (0 at the end of the track).
    int read(int16_t* samples, size_t max_frames, size_t* written);
    // The next read starts at the first sample of frame (0-based).
    void seek(uint32_t frame);
    // Sample frames from the track's start to the first one the next read returns.
    int position(uint64_t* sample_frame);

    uint32_t channels() const { return channels_; }

  private:
    int settle();
    int restart();
    int decode_frame(uint32_t frame);

    const MovieContainer& container_;
    FrameSource& source_;
    uint32_t track_;
    uint32_t channels_ = 1;
    uint32_t rate_ = 0;
    uint32_t kind_flags_ = 0;
    AudioDecoder* decoder_ = nullptr;
    // Frames 0 .. next_frame_ - 1 are decoded; decoded_bytes_ is what they gave.
    uint32_t next_frame_ = 0;
    uint64_t decoded_bytes_ = 0;
    // Decoded bytes not yet handed out, from pending_read_ on; they end at decoded_bytes_.
    std::vector<uint8_t> pending_;
    size_t pending_read_ = 0;
    // The frame a seek asked for, until the next read or position settles it.
    bool seek_pending_ = false;
    uint32_t seek_frame_ = 0;
    int failure_ = 0;  // a data error sticks: the rest of the track cannot be decoded in order
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> packet_;
};

}  // namespace kivo::api
