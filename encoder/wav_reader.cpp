/*
 * Reads a PCM WAV file, from disk or standard input, into 16-bit samples. parse_wav walks the
 * chunks to find the format and the sound data, checks them, and then fills sound, so a refused
 * file leaves sound untouched. read_wav_file loads the whole input into memory before parsing and
 * puts the path in front of the reason for a failure.
 */
#include "encoder/wav_reader.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

namespace kivo::encoder {
namespace {

uint32_t le32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift, so a top byte of 128 or more does not
    // reach the sign bit of an int.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
}  // namespace

bool parse_wav(const std::vector<uint8_t>& bytes, WavSound& sound, std::string* error) {
    auto fail = [&](const char* text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return fail("not a WAV file");
    }
    const uint8_t* format = nullptr;
    uint32_t format_size = 0;
    const uint8_t* data = nullptr;
    uint32_t data_size = 0;
    // The chunks start after the RIFF tag, the file size and the WAVE tag; that size is not
    // checked.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint32_t size = le32(&bytes[at + 4]);
        const size_t body = at + 8;
        const size_t available = bytes.size() - body;
        if (std::memcmp(&bytes[at], "fmt ", 4) == 0) {
            if (size > available) {
                return fail("truncated WAV format chunk");
            }
            format = &bytes[body];
            format_size = size;
        } else if (std::memcmp(&bytes[at], "data", 4) == 0) {
            data = &bytes[body];
            // A data chunk cut short (a file still being written) keeps what is there.
            data_size = static_cast<uint32_t>(std::min<size_t>(size, available));
            // The walk ends at the first data chunk, so a format chunk has to come before it to be
            // found.
            break;
        }
        // Another chunk that runs past the end just stops the walk; the checks below then report
        // what was not found.
        if (size > available) {
            break;
        }
        // Chunks are padded to an even length that their size leaves out: one at 12 with size 17
        // is followed by one at 12 + 8 + 17 + 1 = 38.
        at = body + size + (size & 1);
    }
    // The fields read below end at byte 15, so 16 bytes cover them.
    if (format == nullptr || format_size < 16) {
        return fail("WAV file without a format chunk");
    }
    uint16_t tag = le16(format);
    // The sub-format's first two bytes sit at 24 and 25, hence the minimum of 26.
    if (tag == 0xFFFE && format_size >= 26) {
        tag = le16(format + 24);  // the sub-format of an extensible header
    }
    if (tag != 1) {
        return fail("WAV file is not PCM (only 8- or 16-bit PCM is read)");
    }
    const int channels = le16(format + 2);
    const uint32_t rate = le32(format + 4);
    const int bits = le16(format + 14);
    if (channels != 1 && channels != 2) {
        return fail("WAV file has more than two channels");
    }
    if (bits != 8 && bits != 16) {
        return fail("WAV samples are neither 8 nor 16 bits");
    }
    if (rate == 0 || rate > 65535) {
        return fail("WAV sample rate is not between 1 and 65535 Hz");
    }
    if (data == nullptr) {
        return fail("WAV file without a data chunk");
    }
    sound.sample_rate = rate;
    sound.channels = channels;
    sound.bits = bits;
    sound.samples.clear();
    if (bits == 8) {
        sound.samples.reserve(data_size);
        for (uint32_t i = 0; i < data_size; ++i) {
            // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            sound.samples.push_back(static_cast<int16_t>((int{data[i]} - 128) * 256));
        }
    } else {
        // An odd last byte is half a sample and is dropped.
        const uint32_t count = data_size / 2;
        sound.samples.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            sound.samples.push_back(static_cast<int16_t>(le16(data + 2 * i)));
        }
    }
    // Cuts an incomplete last frame, so that the channels stay equally long: 7 stereo samples
    // become 6.
    sound.samples.resize(sound.samples.size() / static_cast<size_t>(channels) *
                         static_cast<size_t>(channels));
    return true;
}

bool read_wav_file(const std::string& path, WavSound& sound, std::string* error) {
    std::vector<uint8_t> bytes;
    if (path == "-") {
        std::cin.sync_with_stdio(false);
        bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            if (error != nullptr) {
                *error = path + ": cannot open file";
            }
            return false;
        }
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Collected separately, so the path can be put in front and a null error still works.
    std::string reason;
    if (!parse_wav(bytes, sound, &reason)) {
        if (error != nullptr) {
            *error = path + ": " + reason;
        }
        return false;
    }
    return true;
}

}  // namespace kivo::encoder
