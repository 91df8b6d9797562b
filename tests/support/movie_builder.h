#pragma once
// Builds Kivo movie images in memory for tests: header, sound-track tables, frame index and frames
// made of per-track packets followed by video bytes. The contents of the packets and of the video
// data are whatever the test puts there; the builder only lays them out (a frame of odd size gets
// one zero byte of padding, so that offsets stay even for the key-frame bit).
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::test_support {

struct BuilderTrack {
    uint32_t audio_buffer_size = 0;
    uint32_t audio_format = 0;
    uint32_t track_id = 0;
};

struct BuilderFrame {
    bool key = false;
    // One entry per track of the movie (missing entries are written as empty packets); each is
    // the packet's bytes after its length word.
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> video;
};

struct MovieBuilder {
    char version = 'i';
    uint32_t width = 16;
    uint32_t height = 16;
    uint32_t rate_numerator = 25;
    uint32_t rate_denominator = 1;
    uint32_t file_flags = 0;
    // Index slots beyond the frames, as in a movie still being written.
    uint32_t spare_index_slots = 0;
    std::vector<BuilderTrack> tracks;
    std::vector<BuilderFrame> frames;

    // Adds a frame of `video_size` bytes of video data (a counting pattern) and empty packets.
    BuilderFrame& add_frame(uint32_t video_size, bool key = false);

    // The complete movie: data_size, largest_frame_size, frame_count and the index are derived.
    std::vector<uint8_t> build() const;
};

// Offsets of the header fields, for tests that damage a header on purpose.
enum HeaderField : uint32_t {
    FIELD_SIGNATURE = 0,
    FIELD_DATA_SIZE = 4,
    FIELD_FRAME_COUNT = 8,
    FIELD_LARGEST_FRAME_SIZE = 12,
    FIELD_INDEX_CAPACITY = 16,
    FIELD_WIDTH = 20,
    FIELD_HEIGHT = 24,
    FIELD_RATE_NUMERATOR = 28,
    FIELD_RATE_DENOMINATOR = 32,
    FIELD_FILE_FLAGS = 36,
    FIELD_TRACK_COUNT = 40,
};

uint32_t get_word(const std::vector<uint8_t>& bytes, uint32_t offset);
void set_word(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value);
// Offset of index entry i in a built movie.
uint32_t index_entry_offset(const std::vector<uint8_t>& movie, uint32_t i);

// Writes bytes to path; false on failure.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace kivo::test_support
