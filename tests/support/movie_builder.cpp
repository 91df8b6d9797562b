/*
 * Assembles a movie file in memory from tracks and frames, and offers helpers to read or patch its
 * 32-bit little-endian words afterwards. build lays out the frame bodies first, because the header
 * needs the largest frame and the total size, and the index needs each frame's offset. The file is
 * then written in order: 44 bytes of header, 12 per track, the index, and the bodies.
 */
#include "support/movie_builder.h"

#include <fstream>

namespace kivo::test_support {
namespace {

void append_word(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

BuilderFrame& MovieBuilder::add_frame(uint32_t video_size, bool key) {
    BuilderFrame frame;
    frame.key = key;
    frame.video.resize(video_size);
    // The pattern depends on the frame's number, taken before it is stored: the first frame starts
    // 0, 7, 14 and the second 1, 8, 15.
    for (uint32_t i = 0; i < video_size; i++) frame.video[i] = static_cast<uint8_t>(i * 7 + frames.size());
    frames.push_back(std::move(frame));
    return frames.back();
}

std::vector<uint8_t> MovieBuilder::build() const {
    const uint32_t track_count = static_cast<uint32_t>(tracks.size());
    const uint32_t frame_count = static_cast<uint32_t>(frames.size());
    const uint32_t index_capacity = frame_count + spare_index_slots;
    // The index has one entry more than its capacity, for the end offset. One track, two frames
    // and one spare slot give 44 + 12 + 4 * 4 = 72.
    const uint32_t first_frame = 44 + 12 * track_count + 4 * (index_capacity + 1);

    std::vector<uint8_t> body;
    std::vector<uint32_t> offsets;
    uint32_t largest = 0;
    for (const BuilderFrame& frame : frames) {
        offsets.push_back(first_frame + static_cast<uint32_t>(body.size()));
        size_t start = body.size();
        for (uint32_t t = 0; t < track_count; t++) {
            // A frame with fewer packets than there are tracks still gets a size word of 0 for
            // each one left out.
            const std::vector<uint8_t>* packet = t < frame.packets.size() ? &frame.packets[t] : nullptr;
            append_word(body, packet ? static_cast<uint32_t>(packet->size()) : 0);
            if (packet) body.insert(body.end(), packet->begin(), packet->end());
        }
        body.insert(body.end(), frame.video.begin(), frame.video.end());
        // Offsets stay even so that bit 0 of an entry is free for the key-frame mark.
        if ((body.size() - start) % 2 != 0) body.push_back(0);
        // Counts the packet size words and the padding: a 3-byte packet with 4 bytes of video is 4
        // + 3 + 4 = 11, padded to 12.
        uint32_t size = static_cast<uint32_t>(body.size() - start);
        if (size > largest) largest = size;
    }
    const uint32_t end = first_frame + static_cast<uint32_t>(body.size());

    std::vector<uint8_t> out;
    out.reserve(end);
    // Stored low byte first, this reads "KVO" and then the version character.
    append_word(out, 0x004F564Bu | uint32_t{static_cast<uint8_t>(version)} << 24);
    // The size field leaves out the first 8 bytes of the file.
    append_word(out, end - 8);
    append_word(out, frame_count);
    append_word(out, largest);
    append_word(out, index_capacity);
    append_word(out, width);
    append_word(out, height);
    append_word(out, rate_numerator);
    append_word(out, rate_denominator);
    append_word(out, file_flags);
    append_word(out, track_count);
    // Track data is grouped by field, not by track: all buffer sizes, then all formats, then all
    // ids.
    for (const BuilderTrack& t : tracks) append_word(out, t.audio_buffer_size);
    for (const BuilderTrack& t : tracks) append_word(out, t.audio_format);
    for (const BuilderTrack& t : tracks) append_word(out, t.track_id);
    for (uint32_t i = 0; i < frame_count; i++) append_word(out, offsets[i] | (frames[i].key ? 1u : 0u));
    // Closes the last frame, so a frame's size is the next entry minus its own, with the key bits
    // masked off.
    append_word(out, end);
    for (uint32_t i = 0; i < spare_index_slots; i++) append_word(out, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// at throws std::out_of_range when the word reaches past the end.
uint32_t get_word(const std::vector<uint8_t>& bytes, uint32_t offset) {
    return uint32_t{bytes.at(offset)} | uint32_t{bytes.at(offset + 1)} << 8 |
           uint32_t{bytes.at(offset + 2)} << 16 | uint32_t{bytes.at(offset + 3)} << 24;
}

void set_word(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4; i++) bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

// Takes the track count from the movie's own header, so patching that field moves the result. With
// 2 tracks, entry 3 is at 44 + 24 + 12 = 80.
uint32_t index_entry_offset(const std::vector<uint8_t>& movie, uint32_t i) {
    return 44 + 12 * get_word(movie, FIELD_TRACK_COUNT) + 4 * i;
}

// If the file cannot be opened, the write does nothing and the result is false.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace kivo::test_support
