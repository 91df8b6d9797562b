// Checksums of the generated movies' copy-out into several surface types and of their sound, with
// the vector functions and with KIVO_NO_SIMD=1. The fixed-point and the table converters differ
// by design for the RGB and palette types, so those have one checksum per path; the byte-moving
// types and the sound are the same on both.
#include <gtest/gtest.h>

#include <map>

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

TEST_F(Golden, CopyOutOfEveryMovieIntoEachConverterFamilyOnBothPaths) {
    for (const CopyGolden& g : COPY_GOLDEN) {
        for (bool no_simd : {false, true}) {
            auto sums = decoded_checksums(dir_->path, g.movie, {"--raw", "OUT", "--surface", g.surface}, no_simd);
            ASSERT_EQ(sums.size(), 1u) << g.movie << " " << g.surface << ": " << sums.front();
            EXPECT_EQ(sums[0], no_simd ? g.plain : g.simd)
                << "{\"" << g.movie << "\", \"" << g.surface << "\", " << (no_simd ? "plain" : "simd") << "}";
        }
    }
}

TEST_F(Golden, SoundOfEveryTrackWithAndWithoutTheVectorFunctions) {
    for (const SoundGolden& g : SOUND_GOLDEN) {
        for (bool no_simd : {false, true}) {
            auto sums = decoded_checksums(dir_->path, g.movie, {"--wav", "OUT"}, no_simd);
            ASSERT_EQ(sums.size(), 1u) << g.movie << ": " << sums.front();
            EXPECT_EQ(sums[0], g.wav) << g.movie << (no_simd ? " KIVO_NO_SIMD=1" : "");
        }
    }
}

}  // namespace
}  // namespace kivo::test_support
