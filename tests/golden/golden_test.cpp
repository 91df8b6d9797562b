// Checksums of the generated movies' copy-out into several surface types and of their sound, with
// every feature, with SSE2 but not AVX2, and with KIVO_NO_SIMD=1. The fixed-point and the table converters
// differ by design for the RGB and palette types, so those have one checksum per path; the byte-moving types
// and the sound are the same on both.
#include <gtest/gtest.h>

#include <utility>

#include "support/golden_movies.h"

namespace kivo::test_support {
namespace {

struct CopyGolden {
    const char* movie;
    const char* surface;
    const char* simd;   // with every feature the processor has
    const char* plain;  // KIVO_NO_SIMD=1
};

// Surfaces: one of each converter family.
const CopyGolden COPY_GOLDEN[] = {
#include "copy_golden.inc"
};

struct SoundGolden {
    const char* movie;
    const char* wav;
};

const SoundGolden SOUND_GOLDEN[] = {
#include "sound_golden.inc"
};

// The movies themselves: when these change, the encoder's output changed and the checksums below
// say nothing about the decoders until they are made again.
const std::pair<const char*, const char*> MOVIE_GOLDEN[] = {
    {"i_stereo_dct", "5a0df9776cc07cbf"}, {"i_odd_alpha_rdft", "4c7d29bcc1d593d4"},
    {"i_gray", "dc131fa50ff9658f"},       {"h_stereo_rdft", "95dbf9c08b47b537"},
    {"g_odd_alpha", "7b9d4b764a46cb33"},  {"f_mono_dct", "5c602a63b0de85ee"},
};

class Golden : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TemporaryDirectory;
        failure_ = make_golden_movies(dir_->path);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_EQ(failure_, "") << "the golden movies could not be made"; }
    static TemporaryDirectory* dir_;
    static std::string failure_;
};
TemporaryDirectory* Golden::dir_ = nullptr;
std::string Golden::failure_;

TEST_F(Golden, TheEncoderMakesTheSameMovies) {
    for (const auto& [name, sum] : MOVIE_GOLDEN)
        EXPECT_EQ(checksum_of(read_whole_file(dir_->path + "/" + name + ".kvo")), sum) << name;
}

TEST_F(Golden, CopyOutOfEveryMovieIntoEachConverterFamilyOnBothPaths) {
    for (const CopyGolden& g : COPY_GOLDEN) {
        for (const FeatureRun& run : feature_runs()) {
            auto sums = decoded_checksums(dir_->path, g.movie, {"--raw", "OUT", "--surface", g.surface},
                                          run.environment);
            ASSERT_EQ(sums.size(), 1u) << g.movie << " " << g.surface << ": " << sums.front();
            EXPECT_EQ(sums[0], run.plain ? g.plain : g.simd)
                << g.movie << " " << g.surface << ", " << run.what;
        }
    }
}

TEST_F(Golden, SoundOfEveryTrackWithAndWithoutTheVectorFunctions) {
    for (const SoundGolden& g : SOUND_GOLDEN) {
        for (const FeatureRun& run : feature_runs()) {
            auto sums = decoded_checksums(dir_->path, g.movie, {"--wav", "OUT"}, run.environment);
            ASSERT_EQ(sums.size(), 1u) << g.movie << ": " << sums.front();
            EXPECT_EQ(sums[0], g.wav) << g.movie << ", " << run.what;
        }
    }
}

}  // namespace
}  // namespace kivo::test_support
