#pragma once
// Reads PCM sound from WAV files: 8-bit (unsigned) or 16-bit (signed) samples, one or two channels.
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::encoder {

struct WavSound {
    uint32_t sample_rate = 0;
    int channels = 0;
    int bits = 0;                  // of the file's samples
    std::vector<int16_t> samples;  // interleaved, widened to 16 bits
};

// path "-" reads standard input.
bool read_wav_file(const std::string& path, WavSound& sound, std::string* error);
// The same from a complete file image.
bool parse_wav(const std::vector<uint8_t>& bytes, WavSound& sound, std::string* error);

}  // namespace kivo::encoder
