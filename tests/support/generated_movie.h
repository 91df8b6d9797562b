#pragma once
// Movies made the way a user makes them: pictures written as YUV4MPEG2, sound as a WAVE file, and
// `kivo encode` run on them. For end-to-end tests of the tools.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace kivo::test_support {

struct GeneratedMovie {
    uint32_t width = 64;
    uint32_t height = 48;
    uint32_t rate_numerator = 25;
    uint32_t rate_denominator = 1;
    uint32_t frames = 5;
    // Value of plane 0 (luma), 1 (Cb) or 2 (Cr) at (x, y) of a frame (0-based); chroma planes are
    // half size, rounded up. Default: a gradient moving one pixel a frame on a flat chroma.
    std::function<uint8_t(uint32_t frame, int plane, uint32_t x, uint32_t y)> pixel;
    // Alpha value at (x, y) of a frame; none: a movie without alpha.
    std::function<uint8_t(uint32_t frame, uint32_t x, uint32_t y)> alpha;
    // A sound track of this rate (0: none), as long as the movie.
    uint32_t sample_rate = 0;
    uint32_t channels = 1;
    // Sample i of a channel. Default: a sine sweep from 200 Hz upwards, at a third of full scale.
    std::function<int16_t(uint64_t i, uint32_t channel)> sample;
    // More `kivo encode` options, e.g. {"--scale", "4"}.
    std::vector<std::string> encode_options;
};

// A RIFF WAVE file of 16-bit PCM holding these interleaved samples, as sound editors write it.
std::string wave_file(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate);

// Sound samples the generated track holds, interleaved.
std::vector<int16_t> generated_samples(const GeneratedMovie& movie);

// Writes the inputs beside `path` and encodes the movie to `path`. "" on success, else what failed.
std::string make_movie(const GeneratedMovie& movie, const std::string& path);

// run_command bounded in time: the program is killed after `seconds` (exit code 124 or 137).
CommandResult run_bounded(int seconds, const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extra_environment = {});

// A PNG file's pixels as 8-bit R, G, B (and A when it has alpha); false when it cannot be read.
struct PngPicture {
    uint32_t width = 0, height = 0;
    bool alpha = false;
    std::vector<uint8_t> pixels;  // rows of width × (3 or 4) bytes
};
bool read_png(const std::string& path, PngPicture* picture);

}  // namespace kivo::test_support
