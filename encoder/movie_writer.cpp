/*
 * Holds every frame's bytes in memory until build writes header, track tables, index and frames in
 * one go. The header states the total size before the data exists, so total_size has to agree
 * exactly with what build appends. Index entries are reserved first and filled in as each frame's
 * offset becomes known. Saving is separate: write_file_atomically takes any finished byte vector.
 */
#include "encoder/movie_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace kivo::encoder {
namespace {

// Shifting puts the lowest byte first whatever the host's byte order: 0x01020304 is stored as 04
// 03 02 01.
void put_word(std::vector<uint8_t>& out, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
}

// Overwrites bytes that exist already; out must reach at least to at + 4.
void set_word(std::vector<uint8_t>& out, size_t at, uint32_t word) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

}  // namespace

std::vector<uint8_t> frame_bytes(const MovieFrame& frame) {
    std::vector<uint8_t> out;
    // An empty packet still writes its length word of 0, so a track's packet can be found by its
    // position in the sequence.
    for (const std::vector<uint8_t>& packet : frame.packets) {
        put_word(out, static_cast<uint32_t>(packet.size()));
        out.insert(out.end(), packet.begin(), packet.end());
    }
    out.insert(out.end(), frame.video.begin(), frame.video.end());
    return out;
}

void MovieWriter::add_frame(bool key, std::vector<uint8_t> bytes) {
    // frames_ and keys_ run in parallel, entry i of both describing frame i, so they must grow
    // together.
    frames_.push_back(std::move(bytes));
    keys_.push_back(key);
}

uint64_t MovieWriter::total_size() const {
    // 44 header bytes, three words per track, and one index word per frame plus one for the end.
    // One track and two frames of 100 bytes give 44 + 12 + 12 + 200 = 268.
    uint64_t size = 44 + 12 * uint64_t{layout_.tracks.size()} + 4 * (uint64_t{frames_.size()} + 1);
    for (const auto& frame : frames_) {
        size += frame.size();
    }
    return size;
}

// All checks come before out is cleared, so a failed build leaves the caller's vector as it was.
bool MovieWriter::build(std::vector<uint8_t>& out, std::string* error) const {
    auto fail = [&](const char* text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    };
    if (frames_.empty()) {
        return fail("the movie has no frames");
    }
    if (frames_.size() > 1000000) {
        return fail("a movie holds at most 1000000 frames");
    }
    if (layout_.tracks.size() > 256) {
        return fail("a movie holds at most 256 sound tracks");
    }
    const uint64_t total = total_size();
    // Once this has passed, every frame size and offset fits 32 bits, which the casts below rely
    // on.
    if (total > 0xFFFFFFF0u) {
        return fail("the movie would be larger than 4 GB");
    }
    uint32_t largest = 0;
    for (const auto& frame : frames_) {
        if (frame.empty()) {
            return fail("a frame has no data");
        }
        largest = std::max(largest, static_cast<uint32_t>(frame.size()));
    }
    const uint32_t frame_count = static_cast<uint32_t>(frames_.size());

    out.clear();
    out.reserve(static_cast<size_t>(total));
    out.push_back('K');
    out.push_back('V');
    out.push_back('O');
    out.push_back(static_cast<uint8_t>(layout_.version));
    // The size leaves out the first two words, the signature and this field itself: a movie of 268
    // bytes stores 260.
    put_word(out, static_cast<uint32_t>(total - 8));
    put_word(out, frame_count);
    put_word(out, largest);
    put_word(out, frame_count);  // index capacity: every slot is used
    put_word(out, layout_.width);
    put_word(out, layout_.height);
    put_word(out, layout_.rate_numerator);
    put_word(out, layout_.rate_denominator);
    put_word(out, layout_.file_flags);
    put_word(out, static_cast<uint32_t>(layout_.tracks.size()));
    // The tables are stored one after another, not as one record per track, so each needs its own
    // loop in the same track order.
    for (const MovieTrack& track : layout_.tracks) {
        put_word(out, track.buffer_size);
    }
    for (const MovieTrack& track : layout_.tracks) {
        put_word(out, track.format);
    }
    for (const MovieTrack& track : layout_.tracks) {
        put_word(out, track.track_id);
    }
    const size_t index_at = out.size();
    // Reserves the index with its end entry before any frame is appended, so that the offsets
    // taken below already include it.
    out.resize(index_at + 4 * (size_t{frame_count} + 1));
    // Frame offsets must be even: bit 0 of an index entry is the key-frame mark. Every part of a
    // frame is a whole number of 32-bit words, so offsets stay multiples of 4.
    for (uint32_t i = 0; i < frame_count; ++i) {
        const uint32_t offset = static_cast<uint32_t>(out.size());
        // With one track and two frames of 100 bytes, the first frame starts at 68 and is stored
        // as 69 if it is a key frame; the second starts at 168.
        set_word(out, index_at + 4 * size_t{i}, offset | (keys_[i] ? 1u : 0u));
        out.insert(out.end(), frames_[i].begin(), frames_[i].end());
    }
    // The end entry lets the last frame's length be found by subtraction like the others. It
    // equals the total size and has no key mark.
    set_word(out, index_at + 4 * size_t{frame_count}, static_cast<uint32_t>(out.size()));
    return true;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    const std::string temporary = path + ".partial";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) {
            if (error != nullptr) {
                *error = "cannot write " + temporary;
            }
            return false;
        }
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes what is still buffered, so a full disk may show up only here. The state
        // is therefore tested after close, not after write.
        file.close();
        if (!file) {
            // The error_code form of remove does not throw for a failed removal, and its result is
            // dropped so that the write error is the one reported.
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            if (error != nullptr) {
                *error = "cannot write " + temporary;
            }
            return false;
        }
    }
    std::error_code code;
    // An existing file at path is replaced. The stream's scope has ended by now, so the file is
    // closed before it is renamed.
    std::filesystem::rename(temporary, path, code);
    if (code) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        if (error != nullptr) {
            *error = "cannot rename " + temporary + " to " + path + ": " + code.message();
        }
        return false;
    }
    return true;
}

}  // namespace kivo::encoder
