// Checksums of the decoded pictures (and alpha planes) of the generated movies, with the vector
// functions and with KIVO_NO_SIMD=1: a wrong transform constant, a slip in a block type or a
// vector member that differs from its plain one changes them.
#include <gtest/gtest.h>

#include "support/golden_movies.h"

namespace kivo::test_support {
namespace {

struct PictureGolden {
    const char* movie;
    const char* y4m;
    bool has_alpha;
    const char* alpha;
};

const PictureGolden PICTURE_GOLDEN[] = {
    {"i_stereo_dct", "66466c71056f3f0d", false, ""},
    {"i_odd_alpha_rdft", "91ba03b4ddec4f94", true, "215e10d2e52eb6d8"},
    {"i_gray", "38caeaa77760d5fa", false, ""},
    {"h_stereo_rdft", "a07b74a249d849a0", false, ""},
    {"g_odd_alpha", "c978efe3b100658d", true, "f1e144422c2ba19d"},
    {"f_mono_dct", "406a4b318200e474", false, ""},
};

TEST(GoldenPictures, EveryVersionAlphaGrayAndOddSizesWithAndWithoutTheVectorFunctions) {
    TemporaryDirectory dir;
    ASSERT_EQ(make_golden_movies(dir.path), "");
    for (const PictureGolden& g : PICTURE_GOLDEN) {
        const bool alpha = g.has_alpha;
        std::vector<std::string> options{"--y4m", "OUT"};
        if (alpha) options.insert(options.end(), {"--alpha", "OUT"});
        for (const FeatureRun& run : feature_runs()) {
            auto sums = decoded_checksums(dir.path, g.movie, options, run.environment);
            ASSERT_EQ(sums.size(), alpha ? 2u : 1u) << g.movie << ": " << sums.front();
            EXPECT_EQ(sums[0], g.y4m) << g.movie << ", " << run.what;
            if (alpha) {
                EXPECT_EQ(sums[1], g.alpha) << g.movie << ", " << run.what;
            }
        }
    }
}

}  // namespace
}  // namespace kivo::test_support
