/*
 * Compares the fast inverse real DFT and inverse DCT with direct double-precision sums, on random
 * input and on single terms whose output is a known wave. The transforms work in place, so the
 * expected output is computed before the call overwrites the coefficients. They also fill index
 * and cosine tables that the caller owns and passes in again on later calls. The later tests keep
 * one set of tables across calls to check that it is reused for the same transform and length,
 * rebuilt for another, and left untouched when the length is refused.
 */
#include "audio/audio_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace kivo {
namespace {

constexpr double PI = 3.14159265358979323846;

// The lengths the decoder uses (512 to 2048 for the DCT kind, to 4096 for the real-DFT kind) and
// two short ones that exercise the smallest FFTs.
const uint32_t LENGTHS[] = {8, 16, 512, 1024, 2048, 4096};

// Work memory for the transforms, sized for length n; a larger set also serves shorter lengths.
// The index must start zeroed, because a zero in index[0] stands for tables that are not built
// yet.
struct Tables {
    explicit Tables(uint32_t n) : index(transform_index_words(n), 0), table(dct_table_floats(n), 0.0f) {}
    std::vector<uint32_t> index;
    std::vector<float> table;
};

// The input is packed: d[0] is the constant term, d[1] the term at N/2, and d[2k], d[2k + 1] are
// the cosine and sine parts for k from 1 to N/2 - 1. The work grows with the square of N, which is
// fine for a reference.
std::vector<double> direct_real_dft(const std::vector<float>& d) {
    const size_t n = d.size();
    std::vector<double> x(n);
    for (size_t t = 0; t < n; ++t) {
        // The two end terms count half and the others in full, so d[0] = 2 alone gives 1 at every
        // t. The N/2 term just alternates in sign.
        double sum = (d[0] + d[1] * (t % 2 ? -1.0 : 1.0)) / 2;
        for (size_t k = 1; k < n / 2; ++k) {
            // Reducing k * t modulo n keeps the angle below 2π, where the cosine loses no
            // accuracy: for n = 8, k = 3, t = 7 the factor is 21 % 8 = 5.
            const double angle = 2 * PI * double((k * t) % n) / double(n);
            sum += d[2 * k] * std::cos(angle) + d[2 * k + 1] * std::sin(angle);
        }
        x[t] = sum;
    }
    return x;
}

// Unlike the DFT sum, the first term is not halved: d[0] = 1 alone gives 1 at every t. No scaling
// by N is applied either.
std::vector<double> direct_dct(const std::vector<float>& d) {
    const size_t n = d.size();
    std::vector<double> x(n);
    for (size_t t = 0; t < n; ++t) {
        double sum = 0;
        // cos(πj(2t + 1)/2N) with the angle reduced modulo 4N for accuracy.
        for (size_t j = 0; j < n; ++j)
            sum += d[j] * std::cos(PI * double((j * (2 * t + 1)) % (4 * n)) / double(2 * n));
        x[t] = sum;
    }
    return x;
}

using Transform = void (*)(uint32_t, float*, uint32_t*, float*);

// Pairs a transform with the sum that defines its result, so one test body can serve both.
struct Kind {
    const char* name;
    Transform transform;
    std::vector<double> (*direct)(const std::vector<float>&);
};

const Kind KINDS[] = {{"inverse_real_dft", inverse_real_dft, direct_real_dft},
                      {"inverse_dct", inverse_dct, direct_dct}};

// Float precision for a sum of N terms through log2(N) butterfly levels: the error is measured
// against the size of the whole output.
void expect_close(const std::vector<float>& got, const std::vector<double>& want, const char* what,
                  uint32_t n) {
    double energy = 0;
    for (double v : want) energy += v * v;
    const double rms = std::sqrt(energy / double(want.size()));
    // The allowance scales with the output: for N = 1024 and an rms of 1000 it is 4e-7 * 10 * 1000
    // = 0.004. The floor of 1e-3 keeps it above zero when the output is nearly silent.
    const double tolerance = 4e-7 * std::log2(double(n)) * (rms > 1e-3 ? rms : 1e-3);
    double worst = 0;
    for (size_t t = 0; t < got.size(); ++t) worst = std::max(worst, std::abs(double(got[t]) - want[t]));
    EXPECT_LE(worst, tolerance) << what << " N=" << n << " rms=" << rms;
}

TEST(AudioTransform, RandomCoefficientsMatchTheSumsForEveryLength) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    for (const Kind& kind : KINDS) {
        for (uint32_t n : LENGTHS) {
            Tables tables(n);
            std::vector<float> data(n);
            for (float& v : data) v = value(rng);
            const std::vector<double> want = kind.direct(data);
            kind.transform(n, data.data(), tables.index.data(), tables.table.data());
            expect_close(data, want, kind.name, n);
        }
    }
}

TEST(AudioTransform, SingleTermInputsGiveTheirWaves) {
    struct Case {
        const char* what;
        Transform transform;
        // An index into the packed data, except that ~0u stands for n / 2 and ~1u for n - 1, which
        // depend on the length under test.
        uint32_t position;
        float value;
        double (*wave)(uint32_t t, uint32_t n);
    };
    // DFT positions follow the packed layout: 3 is the sine part of k = 1 and 6 the cosine part of
    // k = 3, which exists even at N = 8.
    const Case cases[] = {
        {"real DFT R(0)=2: ones", inverse_real_dft, 0, 2.0f, [](uint32_t, uint32_t) { return 1.0; }},
        {"real DFT R(N/2)=2: alternating", inverse_real_dft, 1, 2.0f,
         [](uint32_t t, uint32_t) { return t % 2 ? -1.0 : 1.0; }},
        {"real DFT I(1)=1: sine", inverse_real_dft, 3, 1.0f,
         [](uint32_t t, uint32_t n) { return std::sin(2 * PI * t / n); }},
        {"real DFT R(3)=1: cosine", inverse_real_dft, 6, 1.0f,
         [](uint32_t t, uint32_t n) { return std::cos(2 * PI * 3 * t / n); }},
        {"DCT data[0]=1: ones, not halved", inverse_dct, 0, 1.0f, [](uint32_t, uint32_t) { return 1.0; }},
        {"DCT data[1]=1: half cosine", inverse_dct, 1, 1.0f,
         [](uint32_t t, uint32_t n) { return std::cos(PI * (t + 0.5) / n); }},
        {"DCT data[N/2]=1", inverse_dct, ~0u, 1.0f,
         [](uint32_t t, uint32_t) { return std::cos(PI * (t + 0.5) / 2); }},
        {"DCT data[N-1]=1", inverse_dct, ~1u, 1.0f,
         [](uint32_t t, uint32_t n) { return std::cos(PI * (n - 1) * (t + 0.5) / n); }},
    };
    for (const Case& c : cases) {
        for (uint32_t n : LENGTHS) {
            Tables tables(n);
            std::vector<float> data(n, 0.0f);
            const uint32_t position = c.position == ~0u ? n / 2 : c.position == ~1u ? n - 1 : c.position;
            data[position] = c.value;
            c.transform(n, data.data(), tables.index.data(), tables.table.data());
            double worst = 0;
            for (uint32_t t = 0; t < n; ++t) worst = std::max(worst, std::abs(data[t] - c.wave(t, n)));
            // The waves have amplitude 1, so an absolute bound is enough; at N = 2048 it is
            // 2.2e-5.
            EXPECT_LT(worst, 2e-6 * std::log2(double(n))) << c.what << " N=" << n;
        }
    }
}

TEST(AudioTransform, TablesAreBuiltOnceAndReusedForTheSameLength) {
    for (const Kind& kind : KINDS) {
        const uint32_t n = 2048;
        Tables tables(n);
        EXPECT_EQ(tables.index[0], 0u);
        std::vector<float> input(n);
        std::mt19937 rng(3);
        for (float& v : input) v = std::uniform_real_distribution<float>(-1, 1)(rng);

        // Each run needs its own copy, since the transform overwrites its input.
        std::vector<float> first = input;
        kind.transform(n, first.data(), tables.index.data(), tables.table.data());
        EXPECT_NE(tables.index[0], 0u) << kind.name;
        const std::vector<float> built = tables.table;
        const std::vector<uint32_t> built_index = tables.index;

        std::vector<float> second = input;
        kind.transform(n, second.data(), tables.index.data(), tables.table.data());
        // The second run must match bit for bit, as it uses the same tables; memcmp would even
        // tell -0 from 0.
        EXPECT_EQ(std::memcmp(first.data(), second.data(), n * sizeof(float)), 0) << kind.name;
        EXPECT_EQ(tables.table, built) << kind.name;
        EXPECT_EQ(tables.index, built_index) << kind.name;
    }
}

// Tables left by another length or by the other transform are rebuilt, never reused.
TEST(AudioTransform, TablesOfAnotherLengthOrTransformAreRebuilt) {
    std::mt19937 rng(11);
    const struct {
        Transform before;
        uint32_t before_n;
        Transform after;
        uint32_t after_n;
        std::vector<double> (*direct)(const std::vector<float>&);
    } cases[] = {
        {inverse_dct, 1024, inverse_real_dft, 1024, direct_real_dft},
        {inverse_real_dft, 1024, inverse_dct, 1024, direct_dct},
        {inverse_dct, 512, inverse_dct, 1024, direct_dct},
        {inverse_real_dft, 2048, inverse_real_dft, 512, direct_real_dft},
        {inverse_dct, 256, inverse_real_dft, 1024, direct_real_dft},  // same cosine length, other twiddles
    };
    for (const auto& c : cases) {
        // Large enough for the longest case, and shared by both calls so that the second one finds
        // the first one's tables.
        Tables tables(2048);
        std::vector<float> data(c.before_n, 1.0f);
        c.before(c.before_n, data.data(), tables.index.data(), tables.table.data());
        data.resize(c.after_n);
        for (float& v : data) v = std::uniform_real_distribution<float>(-10, 10)(rng);
        // Stale tables would show up as a wrong result, so the second transform is checked against
        // its own direct sum.
        const std::vector<double> want = c.direct(data);
        c.after(c.after_n, data.data(), tables.index.data(), tables.table.data());
        expect_close(data, want, "after another build", c.after_n);
    }
}

TEST(AudioTransform, LengthsThatAreNotPowersOfTwoLeaveTheDataAlone) {
    // 4 is a power of two but is refused as well; the shortest length tested as working is 8.
    for (uint32_t n : {0u, 4u, 6u, 1000u}) {
        Tables tables(1024);
        // The data is longer than any of the refused lengths, so a write anywhere within those
        // lengths is seen.
        std::vector<float> data(1024, 3.0f);
        inverse_real_dft(n, data.data(), tables.index.data(), tables.table.data());
        inverse_dct(n, data.data(), tables.index.data(), tables.table.data());
        for (float v : data) ASSERT_EQ(v, 3.0f) << n;
        // A refused length must not mark the tables as built.
        EXPECT_EQ(tables.index[0], 0u);
    }
}

}  // namespace
}  // namespace kivo
