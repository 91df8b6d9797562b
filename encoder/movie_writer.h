#pragma once
// Lays out a complete Kivo movie: the 44-byte header with its exact sizes, the three sound-track
// tables, the frame index with its key-frame marks, and the frames' data.
#include <cstdint>
#include <string>
#include <vector>

#include "format/container.h"  // FILE_FLAG_GRAYSCALE, FILE_FLAG_ALPHA

namespace kivo::encoder {

constexpr int FILE_SCALE_SHIFT = 28;

struct MovieTrack {
    uint32_t buffer_size = 0;
    uint32_t format = 0;
    uint32_t track_id = 0;
};

struct MovieLayout {
    char version = 'i';
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rate_numerator = 25;
    uint32_t rate_denominator = 1;
    uint32_t file_flags = 0;
    std::vector<MovieTrack> tracks;
};

struct MovieFrame {
    bool key = false;
    // Every track's packet (empty: no sound in this frame), in table order.
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> video;
};

// The frame's bytes: each packet behind its 32-bit length, then the video data.
std::vector<uint8_t> frame_bytes(const MovieFrame& frame);

// Collects the frames' bytes and writes the whole movie at the end.
class MovieWriter {
  public:
    explicit MovieWriter(const MovieLayout& layout) : layout_(layout) {}

    void add_frame(bool key, std::vector<uint8_t> bytes);
    uint32_t frame_count() const { return static_cast<uint32_t>(frames_.size()); }
    uint64_t total_size() const;

    // The complete movie. Fails when it would not fit the format's 32-bit sizes.
    bool build(std::vector<uint8_t>& out, std::string* error) const;

  private:
    MovieLayout layout_;
    std::vector<std::vector<uint8_t>> frames_;
    std::vector<bool> keys_;
};

// Writes bytes to a temporary name beside path and renames it to path once complete, so that no
// partial file is ever left under path.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

}  // namespace kivo::encoder
