// The SSE2 sample conversion against the plain one on random values, with guard values around
// the destination; and the plain one against the rounding and clamping rules.
#include "audio/sample_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace kivo {
namespace {

constexpr int16_t GUARD = 0x5A5A;
constexpr uint32_t PAD = 16;

TEST(SampleOutput, PlainRoundsHalfToEvenAndClamps) {
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Adding 0.5 to 0.49999997f
    // gives 1.0f in float arithmetic, so that case catches rounding by add and truncate. NaN is
    // expected at the low end, -32768.
    const struct {
        float value;
        int16_t sample;
    } cases[] = {{2.5f, 2},           {3.5f, 4},         {-2.5f, -2},         {-3.5f, -4},
                 {0.49999997f, 0},    {40000.0f, 32767}, {-40000.0f, -32768}, {32767.5f, 32767},
                 {-32768.5f, -32768}, {1e30f, 32767},    {-1e30f, -32768},    {NAN, -32768},
                 {-0.5f, 0},          {1.5f, 2}};
    for (const auto& c : cases) {
        for (const SampleConverters* conv : {&sample_converters_plain(), &sample_converters()}) {
            // No case expects 7, so a converter that writes nothing fails too.
            int16_t out = 7;
            conv->mono(&c.value, &out, 1, 1.0f);
            EXPECT_EQ(out, c.sample) << c.value;
        }
    }
}

TEST(SampleOutput, ChosenConvertersMatchThePlainOnesExactly) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> wide(-50000.0f, 50000.0f);
    // Counts on both sides of 4 and 8 leave samples over after full vectors; 0 must write nothing.
    for (uint32_t count : {0u, 1u, 3u, 4u, 7u, 8u, 9u, 15u, 1024u, 2048u, 4096u}) {
        std::vector<float> left(count), right(count);
        for (uint32_t i = 0; i < count; ++i) {
            // Mostly ordinary values, some exact halves where the rounding rule shows.
            left[i] = i % 5 == 0 ? std::floor(wide(rng)) + 0.5f : wide(rng);
            // At scale 1 the left values run past the 16-bit range and clamp, while these stay
            // within about ±6250 and show the rounding.
            right[i] = i % 7 == 0 ? std::floor(wide(rng) / 8) + 0.5f : wide(rng) / 8;
        }
        for (float scale : {1.0f, 0.03125f, 0.0441941738f}) {
            // Mono fills just the first count samples after the front padding, so comparing whole
            // vectors also catches a mono overrun into the second half.
            std::vector<int16_t> want(2 * count + 2 * PAD, GUARD), got(2 * count + 2 * PAD, GUARD);
            sample_converters_plain().mono(left.data(), want.data() + PAD, count, scale);
            sample_converters().mono(left.data(), got.data() + PAD, count, scale);
            ASSERT_EQ(got, want) << "mono, " << count << " values";
            sample_converters_plain().stereo(left.data(), right.data(), want.data() + PAD, count, scale);
            sample_converters().stereo(left.data(), right.data(), got.data() + PAD, count, scale);
            ASSERT_EQ(got, want) << "stereo, " << count << " values";
            // Equality alone would pass if both converters overran alike, so the padding is
            // checked against GUARD itself.
            for (uint32_t i = 0; i < PAD; ++i) {
                ASSERT_EQ(got[i], GUARD);
                ASSERT_EQ(got[got.size() - 1 - i], GUARD);
            }
        }
    }
}

}  // namespace
}  // namespace kivo
