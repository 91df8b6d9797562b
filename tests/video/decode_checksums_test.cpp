// Decoded output pinned by checksums: encoded movies of every version, with alpha, grayscale and
// odd sizes, and sequences of random plausible frames through the frame decode entry. A change to
// the bit reader, the coefficient readers, the block kernels or the transforms that alters a
// single output byte changes a checksum here.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "format/container.h"
#include "support/generated_movie.h"
#include "support/plane_builder.h"
#include "support/run_command.h"
#include "video/coefficients.h"
#include "video/decode_frame.h"
#include "video/decode_plane.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::run_bounded;
using test_support::TemporaryDirectory;

// Takes the running hash and returns the next one, so buffers can be chained by feeding each
// result into the following call. The order of the calls matters, and n = 0 returns h unchanged.
// The product wraps modulo 2^64, as FNV-1a needs.
uint64_t fnv1a(uint64_t h, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}
constexpr uint64_t FNV_START = 0xcbf29ce484222325ull;

// Hashes the whole file and then folds in its length. A file that can't be opened gives no bytes
// and so returns FNV_START, which shows up as a mismatch in the caller and not as an error here.
uint64_t file_checksum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return fnv1a(FNV_START, bytes.data(), bytes.size()) ^ bytes.size();
}

// Scrambles a coordinate hash with unsigned arithmetic alone, so the result is the same on every
// run. Each step can be inverted, so two different inputs never give the same output; 0 stays 0.
uint32_t mix(uint32_t a) {
    a ^= a >> 16;
    a *= 0x7feb352du;
    a ^= a >> 15;
    a *= 0x846ca68bu;
    return a ^ (a >> 16);
}

// One encode and decode run with its pinned results. The version and quality are strings because
// they go straight onto the command line; alpha_planes is compared only when alpha is set.
struct EncodedCase {
    const char* name;
    const char* version;
    uint32_t width, height, frames;
    bool alpha, gray;
    const char* quality;
    uint64_t pictures, alpha_planes;  // checksums of `kivo decode --y4m` and `--alpha`
};

// Moving shapes over texture and noise, so every block kind the encoder chooses appears.
uint8_t busy_pixel(uint32_t f, int plane, uint32_t x, uint32_t y) {
    // f / 3 holds the noise still for three frames and then replaces it: frames 0 to 2 share one
    // pattern and frame 3 brings another. The result is 0 to 31.
    const uint32_t noise =
        mix(x * 7919u + y * 104729u + uint32_t(plane) * 15485863u + (f / 3) * 2654435761u) & 31;
    if (plane != 0) return uint8_t(110 + ((x + f) / 4 % 3) * 20 + (noise & 7));
    // The differences are unsigned and may wrap, but their squares come out right modulo 2^32: x =
    // 10 in frame 0 gives (-10)^2 = 100. The disc has a radius of about 12 and moves 3 pixels to
    // the right per frame.
    const bool disc = (x - 20 - 3 * f) * (x - 20 - 3 * f) + (y - 18) * (y - 18) < 150;
    const uint8_t base = uint8_t(((x + 2 * f) * 5) ^ (y * 3));
    // Neither branch overflows a byte: the background reaches at most 127 + 31 + 60 = 218 and the
    // disc stays within 227 to 230.
    return disc ? uint8_t(230 - (noise & 3)) : uint8_t(base / 2 + noise + (y > 30 ? 60 : 0));
}

TEST(DecodeChecksums, EncodedMoviesDecodeToTheirKnownBytes) {
    const EncodedCase cases[] = {
        {"i_plain", "i", 64, 48, 8, false, false, "75", 0x425afd2d9443d2aeull, 0},
        {"i_odd_alpha", "i", 37, 29, 6, true, false, "90", 0x3f754776e033425cull, 0x8cd8ddd120acd66bull},
        {"i_gray_low", "i", 72, 40, 6, false, true, "10", 0x40eeaada6a4616a3ull, 0},
        {"h_plain", "h", 64, 48, 6, false, false, "60", 0xd76260cbc5ee625aull, 0},
        {"g_alpha", "g", 48, 32, 6, true, false, "75", 0xca9a38d6ca44b644ull, 0x5931abcd19a793e7ull},
        {"f_odd", "f", 41, 23, 6, false, false, "95", 0x2673188560eb5285ull, 0},
        {"i_high", "i", 96, 64, 6, false, false, "100", 0x7fe275ac0a836c73ull, 0},
    };
    // All cases share this directory. Movies are named after their case, while out.y4m and
    // out.alpha are reused, so the exit code is asserted before either is read; otherwise a failed
    // run could be compared against an earlier case's output.
    TemporaryDirectory dir;
    for (const EncodedCase& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::GeneratedMovie m;
        m.width = c.width;
        m.height = c.height;
        m.frames = c.frames;
        m.pixel = busy_pixel;
        if (c.alpha)
            m.alpha = [](uint32_t f, uint32_t x, uint32_t y) {
                // The mask leaves only multiples of 16, so alpha forms flat steps: x = 2, y = 0 in
                // frame 0 gives 18, stored as 16.
                return uint8_t((x * 9 + y * 5 + f * 11) & 0xF0);
            };
        m.encode_options = {"--preset",  "slow",    "--version", c.version,
                            "--quality", c.quality, "--keyint",  "4"};
        if (c.gray) m.encode_options.push_back("--gray");
        const std::string movie = dir.file(std::string(c.name) + ".kvo");
        ASSERT_EQ(test_support::make_movie(m, movie), "");
        std::vector<std::string> arguments = {"decode", movie, "--y4m", dir.file("out.y4m"), "--quiet"};
        if (c.alpha) {
            arguments.push_back("--alpha");
            arguments.push_back(dir.file("out.alpha"));
        }
        auto run = run_bounded(120, built_program("kivo"), arguments);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(file_checksum(dir.file("out.y4m")), c.pictures)
            << std::hex << file_checksum(dir.file("out.y4m"));
        if (c.alpha) {
            EXPECT_EQ(file_checksum(dir.file("out.alpha")), c.alpha_planes)
                << std::hex << file_checksum(dir.file("out.alpha"));
        }
    }
}

// Random block types with the values they take; the direct bits are random words, so the
// coefficient and residue readers see every kind of bit sequence. Doubled blocks are placed where
// they are valid and repeated in the odd row.
std::vector<uint8_t> random_plane(std::mt19937& rng, uint32_t w, uint32_t h) {
    PlaneBuilder b;
    // Every draw advances the caller's generator, so adding, removing or moving one changes all
    // later blocks and frames, and with them the pinned checksums.
    auto pick = [&](int n) { return int(rng() % uint32_t(n)); };
    std::vector<bool> doubled_above(w / 8 + 2, false);
    for (uint32_t y = 0; y < h; y += 8) {
        if (y) b.next_row();
        const bool odd = (y & 8) != 0;
        std::vector<bool> doubled_here(w / 8 + 2, false);
        for (uint32_t x = 0; x < w;) {
            // The lower half of a doubled block repeats only the type, with no subtype, data or
            // random draw. The flag sits at the block's left column, and the walk always lands on
            // it: with a doubled block at x = 8 above, this row reads x = 0, then 8, then
            // continues at 24.
            if (odd && doubled_above[x / 8]) {
                b.type(BLOCK_DOUBLED);
                x += 16;
                continue;
            }
            int type = pick(11);
            // A doubled block covers 16 x 16 pixels and must start in an even block row. In a
            // plane 24 high, the row at y = 16 is even but has only 8 lines left, so the type
            // becomes a skip.
            if (type == BLOCK_DOUBLED && (odd || w - x < 16 || h - y < 16)) type = BLOCK_SKIP;
            b.type(type);
            const int subtypes[] = {BLOCK_RUNS, BLOCK_INTRA, BLOCK_FILL, BLOCK_TWO_COLOUR, BLOCK_RAW};
            // plain selects which data is queued below, while type still decides how far x
            // advances.
            const int plain = type == BLOCK_DOUBLED ? subtypes[pick(5)] : type;
            if (type == BLOCK_DOUBLED) {
                b.subtype(plain);
                doubled_here[x / 8] = true;
            }
            switch (plain) {
                case BLOCK_MOTION:
                case BLOCK_MOTION_RESIDUE:
                case BLOCK_INTER:
                    b.offset(pick(31) - 15, pick(31) - 15).inter_dc(pick(2047) - 1023);
                    break;
                case BLOCK_RUNS:
                    for (int i = 0; i < 8; ++i) b.run(1 + pick(16));
                    for (int i = 0; i < 64; ++i) b.colour(pick(256));
                    break;
                case BLOCK_INTRA:
                    b.intra_dc(pick(2048));
                    break;
                case BLOCK_RAW:
                    for (int i = 0; i < 64; ++i) b.colour(pick(256));
                    break;
                // Every type not named above lands here, BLOCK_SKIP included, and gets the same
                // two colours and eight pattern bytes.
                default:
                    for (int i = 0; i < 2; ++i) b.colour(pick(256));
                    for (int i = 0; i < 8; ++i) b.pattern(pick(256));
            }
            // n is drawn once, in the initialiser, giving 0 to 23 words; a draw in the condition
            // would be repeated on each iteration.
            for (int i = 0, n = pick(24); i < n; ++i) b.direct().put(static_cast<uint32_t>(rng()), 32);
            x += type == BLOCK_DOUBLED ? 16 : 8;
        }
        // Only even rows can start doubled blocks, so the flags are replaced there and stay valid
        // for the odd row that follows.
        if (!odd) doubled_above = doubled_here;
    }
    return b.build(w).bytes();
}

// old_layout tells the frame builder which layout to write, and OPEN_OLD_LAYOUT in flags tells the
// decoder which to expect; the two must be set together.
struct RandomCase {
    uint32_t width, height, header_flags, flags;
    bool old_layout;
    uint64_t checksum;
};

TEST(DecodeChecksums, RandomFrameSequencesDecodeToTheirKnownBytes) {
    const RandomCase cases[] = {
        {64, 48, 0, 0, false, 0x5744f319363d2429ull},
        {37, 29, FILE_FLAG_ALPHA, OPEN_ALPHA, false, 0xe9d99479676589fcull},
        {80, 40, 0, OPEN_OLD_LAYOUT, true, 0xa83d8b5fbb0a8a90ull},
        {48, 56, FILE_FLAG_ALPHA, OPEN_ALPHA | OPEN_OLD_LAYOUT, true, 0x6a8d4155d0fd0507ull},
        {33, 40, 0, OPEN_GRAYSCALE, false, 0x4b7b6fab5a61c8e7ull},
    };
    // Each case also with the record of where the sets agree, whose skips copy less: the bytes
    // must not change.
    for (const bool agreement : {false, true})
        for (const RandomCase& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.width << "x" << c.height << " flags " << c.flags << " agreement " << agreement);
            // Seeding from the size, 64048 for 64 x 48, gives the runs with and without the
            // agreement record identical frames, which lets both be held to one checksum.
            std::mt19937 rng(c.width * 1000 + c.height);
            FramePlanes planes{};
            frame_planes_init(&planes, c.width, c.height, 2, c.header_flags);
            std::vector<uint8_t> same(frame_planes_same_bytes(planes), 0);
            if (agreement) planes.same_blocks = same.data();
            // Growing the outer vector moves the inner ones without relocating their bytes, so the
            // plane pointers taken below stay valid.
            std::vector<std::vector<uint8_t>> storage;
            for (PlaneSet& set : planes.sets) {
                Plane* all[4] = {&set.luma, &set.first_chroma, &set.second_chroma, &set.alpha};
                for (int i = 0; i < 4; ++i) {
                    if (!all[i]->present) continue;
                    const size_t size = (i == 1 || i == 2) ? frame_planes_chroma_bytes(planes)
                                                           : frame_planes_luma_bytes(planes);
                    storage.emplace_back(size);
                    // The fill depends on the plane's index but not on its set, so corresponding
                    // planes start out equal in every set.
                    for (size_t k = 0; k < size; ++k) storage.back()[k] = uint8_t(k * 13 + i);
                    all[i]->pointer = storage.back().data();
                }
            }
            std::vector<uint8_t> map(frame_planes_map_bytes(planes), 0);
            const VideoScratchSizes sizes = video_scratch_sizes(planes.luma_width);
            const bool alpha = (c.header_flags & FILE_FLAG_ALPHA) != 0;
            // Planes are coded in whole 8 x 8 blocks. For 37 x 29, luma rounds up to 40 x 32, and
            // chroma is halved to 19 x 15 and then rounded up to 24 x 16.
            const uint32_t lw = (c.width + 7) & ~7u, lh = (c.height + 7) & ~7u;
            const uint32_t cw = ((c.width + 1) / 2 + 7) & ~7u, ch = ((c.height + 1) / 2 + 7) & ~7u;
            uint64_t h = FNV_START;
            for (int frame = 0; frame < 12; ++frame) {
                // Braces guarantee left-to-right evaluation, which fixes the order in which the
                // planes draw from rng.
                FrameParts parts{alpha ? random_plane(rng, lw, lh) : std::vector<uint8_t>{},
                                 random_plane(rng, lw, lh), random_plane(rng, cw, ch),
                                 random_plane(rng, cw, ch)};
                std::vector<uint8_t> data = frame_video_data(parts, alpha, c.old_layout);
                if (frame % 5 == 4)
                    data.resize(data.size() * 2 / 3);  // a truncated frame reads zeros past its end
                const uint32_t percent =
                    decode_video_frame(&planes, &sizes, map.data(), frame_planes_map_stride(planes),
                                       data.data(), data.data() + data.size(), c.flags, c.header_flags);
                h = fnv1a(h, reinterpret_cast<const uint8_t*>(&percent), sizeof percent);
                // Every plane of every set is hashed after each frame, so a stray write to a set
                // that should have been left alone also changes the result.
                for (const auto& s : storage) h = fnv1a(h, s.data(), s.size());
                h = fnv1a(h, map.data(), map.size());
                // Clearing follows the hashing, after frames 2, 5, 8 and 11. The next frame then
                // starts from an empty map, while the others see what their predecessor left in
                // it.
                if (frame % 3 == 2) std::fill(map.begin(), map.end(), uint8_t(0));
            }
            EXPECT_EQ(h, c.checksum) << std::hex << h;
        }
}

// The coefficient and residue readers over random bits, block after block from one reader: the
// values and the position after each block are pinned, so a reader that consumes one bit too many
// or too few anywhere shows at once.
TEST(DecodeChecksums, CoefficientAndResidueReadersOverRandomBits) {
    std::mt19937 rng(4471);
    std::vector<uint8_t> bytes(1 << 20);
    for (uint8_t& b : bytes) b = uint8_t(rng());
    uint64_t h = FNV_START;
    BitReader r = bit_reader_start(bytes.data(), bytes.size() - 4096, 0);
    for (int block = 0; block < 12000; ++block) {
        int16_t coefficients[64];
        // read_coefficients leaves entry 0 untouched, so it is set here to keep uninitialised
        // memory out of the hash; the block number must also survive the call.
        coefficients[0] = int16_t(block);
        uint8_t residue[64];
        if (block % 3 == 2) {
            read_residue(r, uint32_t(rng() % 128), residue);
            h = fnv1a(h, residue, sizeof residue);
        } else {
            read_coefficients(r, coefficients);
            h = fnv1a(h, reinterpret_cast<const uint8_t*>(coefficients), sizeof coefficients);
        }
        const size_t position = bit_position(r);
        // The position is hashed as it lies in memory, so the pinned value depends on the width
        // and byte order of size_t.
        h = fnv1a(h, reinterpret_cast<const uint8_t*>(&position), sizeof position);
        // Skipping 1 to 15 bits makes the next block start at a varying bit offset.
        read_bits(r, 1 + uint32_t(rng() % 15));
    }
    EXPECT_LT(bit_position(r), bytes.size() - 4096) << "the blocks ran into the zeros past the end";
    EXPECT_EQ(h, 0x60069e5a7ab1a37full) << std::hex << h;
}

}  // namespace
}  // namespace kivo
