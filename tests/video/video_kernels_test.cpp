// Every entry of the video kernel record chosen for this processor against the C version: the
// same bytes in the destination, nothing written outside it (guard bytes all around), for random
// blocks, extreme coefficients and tables whose products wrap, and overlapping source areas.
#include "video/video_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "video/processor_features.h"
#include "video/quantiser_tables.h"

namespace kivo {
namespace {

constexpr size_t PITCH = 40;   // a 16 x 16 area at column 8 leaves guards left and right
constexpr size_t ROWS = 24;    // and rows above and below
constexpr size_t AREA = 3 * PITCH + 8;

struct Planes {
    std::vector<uint8_t> bytes;
    explicit Planes(std::mt19937& rng) : bytes(PITCH * ROWS) {
        for (uint8_t& b : bytes) b = uint8_t(rng());
    }
    uint8_t* area() { return bytes.data() + AREA; }
};

struct Records {
    VideoKernels c, chosen;
    Records() {
        video_kernels_init_c(&c);
        video_kernels_init(&chosen, processor_features());
    }
};

TEST(VideoKernels, SimdRecordIsChosenWhereTheProcessorHasIt) {
    Records r;
    if ((processor_features() & PROCESSOR_SSE2) != 0) {
        EXPECT_NE(r.chosen.copy_block, r.c.copy_block);
        EXPECT_NE(r.chosen.add_residue, r.c.add_residue);
    } else {
        EXPECT_EQ(r.chosen.copy_block, r.c.copy_block);
    }
    EXPECT_EQ(&video_kernels(), &video_kernels());
}

// Runs `call` on two copies of the same planes, with the C and the chosen record.
template <typename Call>
void expect_same(std::mt19937& rng, const Call& call, const char* what, int round) {
    Records r;
    Planes a(rng);
    Planes b = a;
    call(r.c, a);
    call(r.chosen, b);
    ASSERT_EQ(a.bytes, b.bytes) << what << " round " << round;
}

TEST(VideoKernels, BlockKernelsMatchTheCVersions) {
    std::mt19937 rng(77);
    for (int round = 0; round < 200; ++round) {
        uint8_t pixels[64], residue[64];
        for (uint8_t& p : pixels) p = uint8_t(rng());
        for (uint8_t& p : residue) p = uint8_t(rng());
        const uint8_t colour = uint8_t(rng());
        // Sources before, after and at the destination: the kernels must allow any overlap.
        const ptrdiff_t offsets[] = {0, 1, -1, ptrdiff_t(PITCH) + 3, -ptrdiff_t(PITCH) - 5, 7};
        const ptrdiff_t offset = offsets[round % 6];
        expect_same(rng, [&](const VideoKernels& k, Planes& p) { k.copy_block(p.area(), p.area() + offset, PITCH); },
                    "copy_block", round);
        expect_same(rng, [&](const VideoKernels& k, Planes& p) { k.put_block(p.area(), pixels, PITCH); },
                    "put_block", round);
        expect_same(rng, [&](const VideoKernels& k, Planes& p) { k.fill_block(p.area(), colour, PITCH); },
                    "fill_block", round);
        expect_same(rng, [&](const VideoKernels& k, Planes& p) { k.put_doubled(p.area(), pixels, PITCH); },
                    "put_doubled", round);
        expect_same(rng,
                    [&](const VideoKernels& k, Planes& p) { k.add_residue(p.area(), p.area() + offset, PITCH, residue); },
                    "add_residue", round);
    }
}

TEST(VideoKernels, InverseTransformsMatchTheCVersions) {
    std::mt19937 rng(78);
    const QuantiserTables& tables = quantiser_tables();
    for (int round = 0; round < 600; ++round) {
        int16_t block[64];
        int32_t wild[64];
        const int kind = round % 4;
        for (int i = 0; i < 64; ++i) {
            switch (kind) {
                case 0:  // a few small coefficients, as in real blocks
                    block[i] = int16_t(rng() % 8 == 0 ? int(rng() % 64) - 32 : 0);
                    break;
                case 1:  // only a DC, or a DC and one column
                    block[i] = int16_t(i == 0 || (i % 8 == 3 && rng() % 2) ? int(rng() % 4096) - 2048 : 0);
                    break;
                default:  // anything 16 bits hold
                    block[i] = int16_t(rng());
            }
            wild[i] = int32_t(rng());
        }
        const uint32_t q = rng() % 16;
        const int32_t* table = kind == 3 ? wild : (round & 1) ? tables.inter[q] : tables.intra[q];
        const ptrdiff_t offset = (round % 3) - 1;
        expect_same(rng, [&](const VideoKernels& k, Planes& p) { k.idct_put(p.area(), PITCH, block, table); },
                    "idct_put", round);
        expect_same(rng, [&](const VideoKernels& k, Planes& p) { k.idct_put_doubled(p.area(), PITCH, block, table); },
                    "idct_put_doubled", round);
        expect_same(rng,
                    [&](const VideoKernels& k, Planes& p) { k.idct_add(p.area(), PITCH, block, table, p.area() + offset); },
                    "idct_add", round);
    }
}

}  // namespace
}  // namespace kivo
