/*
 * Gets the reference pictures and sound by running `kivo decode` into files and reading them back,
 * and puts the interface's pictures into the same byte layout so that tests can compare strings
 * directly. Frames are cut from the Y4M stream by computed size, without parsing each one. The
 * sample count at a frame comes from the movie's own packets, independently of the decoded sound.
 */
#include "api_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format/container.h"

namespace kivo::api_test {

using test_support::built_program;
using test_support::read_whole_file;
using test_support::run_command;

DecodedByTool decode_with_tool(const std::string& movie, bool with_alpha, int track, const std::string& dir) {
    DecodedByTool out;
    std::vector<std::string> arguments = {"decode", movie, "--y4m", dir + "/tool.y4m", "--quiet"};
    if (with_alpha) arguments.insert(arguments.end(), {"--alpha", dir + "/tool.gray"});
    if (track >= 0)
        arguments.insert(arguments.end(), {"--wav", dir + "/tool.wav", "--track", std::to_string(track)});
    const auto run = run_command(built_program("kivo"), arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    out.y4m = read_whole_file(dir + "/tool.y4m");
    if (with_alpha) out.alpha = read_whole_file(dir + "/tool.gray");
    if (track >= 0) out.wav = read_whole_file(dir + "/tool.wav");
    return out;
}

std::string y4m_frame(const std::string& y4m, uint32_t width, uint32_t height, uint32_t n) {
    const size_t header = y4m.find('\n') + 1;
    // Six bytes of "FRAME\n", the luma plane, then two chroma planes with halves rounded up: 37x21
    // gives 6 + 777 + 2 * 19 * 11 = 1201.
    const size_t frame = 6 + size_t{width} * height + 2 * size_t{(width + 1) / 2} * ((height + 1) / 2);
    // Without a newline, find gives npos and adding 1 wraps to 0. A missing or cut frame gives an
    // empty string.
    if (header == 0 || header + (n + 1) * frame > y4m.size()) return "";
    return y4m.substr(header + n * frame, frame);
}

namespace {

void append_plane(std::string& out, const uint8_t* data, ptrdiff_t stride, uint32_t width, uint32_t height) {
    // Copies row by row, so padding between width and stride stays out of the comparison.
    for (uint32_t y = 0; y < height; ++y) out.append(reinterpret_cast<const char*>(data + y * stride), width);
}

}  // namespace

std::string picture_as_y4m_frame(const KivoPicture& picture, uint32_t width, uint32_t height) {
    std::string out = "FRAME\n";
    append_plane(out, picture.data[0], picture.stride[0], picture.width[0], picture.height[0]);
    for (int p = 1; p < 3; ++p) {
        if (picture.data[p] == nullptr) {
            // Sized from the arguments with the same rounding as y4m_frame, so the lengths agree.
            out.append(size_t{(width + 1) / 2} * ((height + 1) / 2), char(128));
        } else {
            append_plane(out, picture.data[p], picture.stride[p], picture.width[p], picture.height[p]);
        }
    }
    return out;
}

std::string picture_alpha(const KivoPicture& picture) {
    std::string out;
    if (picture.data[3] != nullptr)
        append_plane(out, picture.data[3], picture.stride[3], picture.width[3], picture.height[3]);
    return out;
}

std::vector<int16_t> wav_samples(const std::string& wav) {
    std::vector<int16_t> samples;
    // Accepts just the plain layout, with the data chunk's tag at byte 36 and samples from byte
    // 44.
    if (wav.size() < 44 || wav.compare(36, 4, "data") != 0) return samples;
    samples.resize((wav.size() - 44) / 2);
    std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
    return samples;
}

uint64_t announced_sample_frames(const std::string& movie_bytes, uint32_t track, uint32_t channels,
                                 uint32_t frame) {
    MovieContainer container{};
    const auto* image = reinterpret_cast<const uint8_t*>(movie_bytes.data());
    if (!container_from_memory(&container, image, movie_bytes.size())) return UINT64_MAX;
    uint64_t bytes = 0;
    std::vector<SoundPacket> packets(container.header.track_count);
    // Container frames count from 1 here, so 1 to `frame` covers the interface's frames 0 to frame
    // - 1; frame 0 sums nothing.
    for (uint32_t n = 1; n <= frame; ++n) {
        FrameLocation where{};
        frame_locate(container.frame_index, container.header.frame_count, n, &where);
        frame_walk(image + where.offset, where.size, container.header.track_count, packets.data(), nullptr);
        bytes += sound_packet_decoded_size(packets[track]);
    }
    container_release(&container);
    // Two bytes per sample and channel: 3528 stereo bytes are 882 sample frames.
    return bytes / (2 * channels);
}

}  // namespace kivo::api_test
