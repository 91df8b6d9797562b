#pragma once
// A handful of movies made by the encoder with content that reaches every decoder path (every
// version, alpha, grayscale, odd sizes, both sound kinds), and the checksum their decoded outputs
// are compared by. The checksums live in the tests that use them: a change of any decoded byte
// shows there.
#include <cstdint>
#include <string>
#include <vector>

#include "support/generated_movie.h"

namespace kivo::test_support {

struct GoldenMovie {
    const char* name;
    GeneratedMovie movie;
};

std::vector<GoldenMovie> golden_movies();

// 64-bit FNV-1a of the bytes, as 16 hexadecimal digits.
std::string checksum_of(const std::string& bytes);

// Makes every golden movie in `dir` as NAME.kvo; "" or what failed.
std::string make_golden_movies(const std::string& dir);

// Runs `kivo decode` on a golden movie with these output options (each "OUT" in them replaced by
// a file in dir) and returns the checksums of the outputs in order, or "error: ..." as the only
// entry when the tool failed. `environment`: NAME=VALUE entries for the run (KIVO_NO_SIMD=1 ...).
std::vector<std::string> decoded_checksums(const std::string& dir, const std::string& name,
                                           const std::vector<std::string>& options,
                                           const std::vector<std::string>& environment);

// The feature settings every golden checksum is checked under: all features, SSE2 without AVX2,
// none. The first two take the vector functions; the last the plain ones.
struct FeatureRun {
    const char* what;
    std::vector<std::string> environment;
    bool plain;
};
std::vector<FeatureRun> feature_runs();

}  // namespace kivo::test_support
