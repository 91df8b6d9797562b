#pragma once
// Movies for the public interface's tests, and what `kivo decode` makes of them: the oracle the
// interface's pictures and sound must equal byte for byte.
#include <cstdint>
#include <string>
#include <vector>

#include "kivo/kivo.h"
#include "support/generated_movie.h"
#include "support/run_command.h"

namespace kivo::api_test {

// `kivo decode`'s outputs of one movie.
struct DecodedByTool {
    std::string y4m;
    std::string alpha;  // empty without alpha
    std::string wav;    // empty without a track
};

// Runs `kivo decode` on movie; with_alpha adds --alpha, track >= 0 adds --wav --track. Fails the
// test (and returns what it has) when the tool fails.
DecodedByTool decode_with_tool(const std::string& movie, bool with_alpha, int track, const std::string& dir);

// Frame n's bytes of a YUV4MPEG2 stream of 4:2:0 pictures of this coded size, "FRAME\n" included.
std::string y4m_frame(const std::string& y4m, uint32_t width, uint32_t height, uint32_t n);

// The picture as a Y4M frame (gray chroma where the planes are absent), and its alpha plane.
std::string picture_as_y4m_frame(const KivoPicture& picture, uint32_t width, uint32_t height);
std::string picture_alpha(const KivoPicture& picture);

// The 16-bit samples of a WAVE file made by `kivo decode` (its data chunk).
std::vector<int16_t> wav_samples(const std::string& wav);

// Sample frames that frames 0 .. frame - 1 of track announce in their packets.
uint64_t announced_sample_frames(const std::string& movie_bytes, uint32_t track, uint32_t channels,
                                 uint32_t frame);

// The movie handle closed on every way out of a test.
struct OpenMovie {
    KivoMovie* movie = nullptr;
    ~OpenMovie() { kivo_close(&movie); }
};

}  // namespace kivo::api_test
