/*
 * Defines a fixed set of small movies, encodes them, and reduces what the decoder makes of them to
 * checksums. make_golden_movies must run first, because decoded_checksums looks for the encoded
 * files by directory and name. The pictures come from pure integer arithmetic and so repeat
 * exactly from run to run. Changing a size, a pixel formula or an encoder option therefore changes
 * the decoder's input, and can change the expected checksums with it.
 */
#include "support/golden_movies.h"

#include <cstdio>

namespace kivo::test_support {
namespace {

// Unsigned arithmetic wraps by definition, so the same three inputs give the same hash on every
// platform.
uint32_t hash3(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Edges, gradients and fine texture that move a little each frame: every block type and the
// inverse transform's every coefficient get work.
uint8_t textured(uint32_t frame, int plane, uint32_t x, uint32_t y) {
    // Sums past 255 wrap in the final mask, which puts hard edges into the luma gradient: x 60, y
    // 40 in frame 0 is 260 and becomes 4 before grain and edge are added.
    uint32_t base = plane == 0 ? (x * 3 + y * 2 + frame * 5) : (plane == 1 ? 100 + x * 2 : 160 - y * 3);
    // Adds 0 to 31, constant over cells 2 wide and 3 high; the grain moves two pixels left per
    // frame.
    uint32_t grain = hash3(x / 2 + frame, y / 3, static_cast<uint32_t>(plane)) & 31;
    // A checkerboard of 8 x 8 squares that moves one pixel left per frame, unlike the grain, so no
    // single shift maps one frame onto the next.
    uint32_t edge = ((x + frame) / 8 + y / 8) & 1 ? 40 : 0;
    return static_cast<uint8_t>((base + grain + edge) & 0xFF);
}

// Wraps from nearly opaque to nearly clear: along the top row of frame 0, x 36 gives 252 and x 37
// gives 3.
uint8_t alpha_ramp(uint32_t frame, uint32_t x, uint32_t y) {
    return static_cast<uint8_t>((x * 7 + y * 5 + frame * 11) & 0xFF);
}

GeneratedMovie base(uint32_t w, uint32_t h, uint32_t frames) {
    GeneratedMovie m;
    m.width = w;
    m.height = h;
    m.frames = frames;
    m.pixel = textured;
    return m;
}

}  // namespace

std::vector<GoldenMovie> golden_movies() {
    std::vector<GoldenMovie> list;
    {
        GeneratedMovie m = base(64, 48, 6);
        m.sample_rate = 22050;
        m.channels = 2;
        m.encode_options = {"--preset", "slow", "--version", "i", "--keyint", "3"};
        list.push_back({"i_stereo_dct", m});
    }
    {
        // Both sides are odd, so the chroma planes are rounded up, here to 19 x 12.
        GeneratedMovie m = base(37, 23, 5);
        m.alpha = alpha_ramp;
        m.sample_rate = 11025;
        m.channels = 1;
        m.encode_options = {"--preset", "slow", "--version", "i", "--audio-kind", "rdft"};
        list.push_back({"i_odd_alpha_rdft", m});
    }
    {
        GeneratedMovie m = base(50, 30, 4);
        m.encode_options = {"--preset", "slow", "--version", "i", "--gray"};
        list.push_back({"i_gray", m});
    }
    {
        GeneratedMovie m = base(48, 32, 4);
        m.sample_rate = 22050;
        m.channels = 2;
        m.encode_options = {"--preset", "slow", "--version", "h", "--audio-kind", "rdft"};
        list.push_back({"h_stereo_rdft", m});
    }
    {
        GeneratedMovie m = base(41, 27, 4);
        m.alpha = alpha_ramp;
        m.encode_options = {"--preset", "slow", "--version", "g"};
        list.push_back({"g_odd_alpha", m});
    }
    {
        GeneratedMovie m = base(32, 32, 4);
        m.sample_rate = 8000;
        m.channels = 1;
        m.encode_options = {"--preset", "slow", "--version", "f", "--quality", "90"};
        list.push_back({"f_mono_dct", m});
    }
    return list;
}

std::string checksum_of(const std::string& bytes) {
    uint64_t h = 0xCBF29CE484222325ull;
    // The unsigned type matters: a signed char of 0x80 or more would be sign-extended and flip the
    // upper bits of the hash too. Empty input returns the starting value.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    // Sixteen digits and the closing null; the format keeps leading zeros, so the length is fixed.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// Stops at the first failure and puts that movie's name before the message.
std::string make_golden_movies(const std::string& dir) {
    for (const GoldenMovie& g : golden_movies()) {
        std::string failure = make_movie(g.movie, dir + "/" + g.name + ".kvo");
        if (!failure.empty()) return std::string(g.name) + ": " + failure;
    }
    return "";
}

std::vector<std::string> decoded_checksums(const std::string& dir, const std::string& name,
                                           const std::vector<std::string>& options,
                                           const std::vector<std::string>& environment) {
    std::vector<std::string> arguments{"decode", dir + "/" + name + ".kvo"};
    std::vector<std::string> outputs;
    for (const std::string& o : options) {
        if (o == "OUT") {
            // Numbered by the outputs seen so far: two "OUT" entries for i_gray become i_gray.out0
            // and i_gray.out1.
            outputs.push_back(dir + "/" + name + ".out" + std::to_string(outputs.size()));
            arguments.push_back(outputs.back());
        } else {
            arguments.push_back(o);
        }
    }
    arguments.push_back("--quiet");
    CommandResult run = run_bounded(120, built_program("kivo"), arguments, environment);
    // Callers tell failure from a checksum by the "error: " prefix, since both come back as
    // strings.
    if (run.exit_code != 0) return {"error: " + run.err};
    std::vector<std::string> sums;
    for (const std::string& out : outputs) {
        sums.push_back(checksum_of(read_whole_file(out)));
        std::remove(out.c_str());
    }
    return sums;
}

std::vector<FeatureRun> feature_runs() {
    return {{"every feature", {}, false},
            {"KIVO_CPU_MASK=mmx,sse,sse2", {"KIVO_CPU_MASK=mmx,sse,sse2"}, false},
            {"KIVO_NO_SIMD=1", {"KIVO_NO_SIMD=1"}, true}};
}

}  // namespace kivo::test_support
