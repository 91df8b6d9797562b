// The chosen FFT (SSE2 on x86) against the plain one on random inputs: the same bits, and nothing
// written outside the data (guard values around it).
#include "audio/complex_fft.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace kivo {
namespace {

constexpr uint32_t GUARD_FLOATS = 16;
// Lies outside the range of the random inputs, so a guard cannot be mistaken for input data.
constexpr float GUARD = -12345.678f;

// The fixed seed gives the same inputs on every run, so a mismatch can be reproduced.
TEST(ComplexFft, ChosenVersionGivesThePlainVersionsBits) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (uint32_t points : {4u, 8u, 16u, 32u, 256u, 1024u, 2048u}) {
        std::vector<float> twiddles(complex_fft_twiddle_floats(points));
        complex_fft_build_twiddles(points, twiddles.data());
        for (bool backward : {false, true}) {
            // Each point takes two floats, real then imaginary, with a guard zone on either side.
            // For 4 points that is 8 data floats in a buffer of 40.
            std::vector<float> want(2 * points + 2 * GUARD_FLOATS, GUARD);
            for (uint32_t i = 0; i < 2 * points; ++i) want[GUARD_FLOATS + i] = value(rng);
            // Copied before either transform runs, because both work in place and would otherwise
            // start from different data.
            std::vector<float> got = want;
            const ComplexFft& plain = complex_fft_plain();
            const ComplexFft& chosen = complex_fft();
            (backward ? plain.backward : plain.forward)(points, want.data() + GUARD_FLOATS, twiddles.data());
            (backward ? chosen.backward : chosen.forward)(points, got.data() + GUARD_FLOATS, twiddles.data());
            // Compares bits and not values, so even 0.0 against -0.0 counts as a difference. The
            // guards are part of the comparison.
            EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(float)), 0)
                << points << " points, " << (backward ? "backward" : "forward");
            // Still needed after the comparison above: if both versions overwrote a guard with the
            // same value, the buffers would be equal.
            for (uint32_t i = 0; i < GUARD_FLOATS; ++i) {
                ASSERT_EQ(got[i], GUARD);
                ASSERT_EQ(got[got.size() - 1 - i], GUARD);
            }
        }
    }
}

// The plain forward transform against the definition, so the comparison above has a sound anchor.
TEST(ComplexFft, PlainForwardAndBackwardMatchTheSums) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (uint32_t points : {4u, 8u, 64u, 512u}) {
        std::vector<float> twiddles(complex_fft_twiddle_floats(points));
        complex_fft_build_twiddles(points, twiddles.data());
        std::vector<float> input(2 * points);
        for (float& v : input) v = value(rng);
        for (bool backward : {false, true}) {
            std::vector<float> data = input;
            (backward ? complex_fft_plain().backward : complex_fft_plain().forward)(points, data.data(),
                                                                                    twiddles.data());
            // The two directions differ only in the sign of the angle. Neither sum is divided by
            // the number of points, so the transforms are expected to be unscaled.
            const double sign = backward ? 1.0 : -1.0;
            double worst = 0;
            for (uint32_t k = 0; k < points; ++k) {
                double re = 0, im = 0;
                for (uint32_t m = 0; m < points; ++m) {
                    // Whole turns do not change the angle, so the product is reduced first to keep
                    // it small and exact. With 8 points, k = 5 and m = 7 give 35 % 8 = 3, or three
                    // eighths of a turn. The 64-bit product cannot overflow.
                    const double angle =
                        sign * 2 * 3.14159265358979323846 * double((uint64_t(k) * m) % points) / points;
                    // The real and imaginary parts of the input point multiplied by cos + i·sin,
                    // summed in double so that the reference is far more exact than the float
                    // result.
                    re += input[2 * m] * std::cos(angle) - input[2 * m + 1] * std::sin(angle);
                    im += input[2 * m] * std::sin(angle) + input[2 * m + 1] * std::cos(angle);
                }
                worst = std::max({worst, std::abs(re - data[2 * k]), std::abs(im - data[2 * k + 1])});
            }
            // Rounding error grows with the size, so the limit does too: 1e-5 · 2 · 2 = 4e-5 for 4
            // points and 1e-5 · 8 · 6 = 4.8e-4 for 64.
            EXPECT_LT(worst, 1e-5 * std::sqrt(double(points)) * std::log2(double(points))) << points;
        }
    }
}

}  // namespace
}  // namespace kivo
