// The runs search weighs many parses and records only the winner's: the weighing of the faster
// searches must give the very cost the recording walk does, whole or cut by a budget, for sequences of every
// shape, or a block could be judged on one cost and written with another.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "encoder/plane_candidates.h"

namespace kivo::encoder::plane {
namespace {

class Parser : public BlockCandidates {
  public:
    Parser(const PlaneEncodeParams& params, const StreamCosts& costs)
        : BlockCandidates(params, costs, 10.0) {}
    double weigh(const uint8_t* seq, double budget, bool bound_rest) const {
        return parse_runs(seq, nullptr, budget, bound_rest);
    }
    double record(const uint8_t* seq) const {
        BlockCode c;
        c.reset(BLOCK_RUNS);
        return parse_runs(seq, &c);
    }
    double record(const uint8_t* seq, BlockCode& c, double budget = INFINITE_COST,
                  bool bound_rest = false) const {
        c.reset(BLOCK_RUNS);
        return parse_runs(seq, &c, budget, bound_rest);
    }
    // Weighs seq under budget, then traces the parse back from the costs the weighing left.
    bool weigh_and_trace(const uint8_t* seq, double budget, BlockCode& c, double& bits) const {
        double table[65];
        bits = parse_runs(seq, nullptr, budget, true, table);
        c.reset(BLOCK_RUNS);
        return trace_runs(seq, table, c);
    }
};

void expect_same_parse(const BlockCode& a, const BlockCode& b, int trial) {
    ASSERT_EQ(a.run_count, b.run_count) << "trial " << trial;
    ASSERT_EQ(a.colour_count, b.colour_count) << "trial " << trial;
    ASSERT_EQ(a.few_count, b.few_count) << "trial " << trial;
    for (int k = 0; k < a.run_count; ++k)
        ASSERT_EQ(a.runs[k], b.runs[k]) << "trial " << trial << " run " << k;
    for (int k = 0; k < a.colour_count; ++k) ASSERT_EQ(a.colours[k], b.colours[k]) << "trial " << trial;
    ASSERT_EQ(a.few_bits[0], b.few_bits[0]) << "trial " << trial;
    ASSERT_EQ(a.few_bits[1], b.few_bits[1]) << "trial " << trial;
}

// Costs as a measured plane has them: fractional, some colours far dearer than others.
StreamCosts random_costs(std::mt19937& rng) {
    StreamCosts costs = default_stream_costs();
    std::uniform_real_distribution<float> colour(1.0f, 14.0f), run(0.4f, 7.0f);
    for (float& c : costs.colour) c = colour(rng);
    for (float& r : costs.run) r = run(rng);
    return costs;
}

// Stretches of one colour of random lengths (1 to 40), from a palette of `palette` colours.
void random_sequence(std::mt19937& rng, int palette, uint8_t seq[64]) {
    int i = 0;
    while (i < 64) {
        const int length = 1 + static_cast<int>(rng() % (rng() % 2 ? 3 : 40));
        const auto colour = static_cast<uint8_t>(rng() % static_cast<unsigned>(palette) * 37);
        for (int k = 0; k < length && i < 64; ++k, ++i) seq[i] = colour;
    }
}

TEST(EncoderRunParse, WeighingGivesTheRecordedCostWholeAndUnderEveryBudget) {
    std::mt19937 rng(17);
    PlaneEncodeParams medium;
    medium.preset = SearchPreset::MEDIUM;
    for (int trial = 0; trial < 400; ++trial) {
        const StreamCosts costs = random_costs(rng);
        const Parser fast_parser(medium, costs);
        uint8_t seq[64];
        if (trial % 8 == 0) {  // one colour throughout: every run repeated, the last position alone
            for (uint8_t& v : seq) v = static_cast<uint8_t>(trial);
        } else {
            random_sequence(rng, 1 + trial % 7, seq);
        }
        const double recorded = fast_parser.record(seq);
        ASSERT_EQ(fast_parser.weigh(seq, INFINITE_COST, false), recorded) << "trial " << trial;
        for (double scale : {0.5, 0.999999, 1.0, 1.000001, 3.0}) {
            const double budget = recorded * scale;
            for (bool bound_rest : {false, true}) {
                const double weighed = fast_parser.weigh(seq, budget, bound_rest);
                if (recorded < budget) {
                    ASSERT_EQ(weighed, recorded) << "trial " << trial << " scale " << scale;
                } else {
                    ASSERT_GE(weighed, budget) << "trial " << trial << " scale " << scale;
                }
            }
        }
    }
}

// Medium writes its winner's parse without parsing again: traced back from the costs its weighing
// left, or recorded under a budget just over the cost found. Either must be the parse the whole
// recording walk makes, ties included: whole-number costs make many parses cost the same, and
// the walk keeps the first.
TEST(EncoderRunParse, TracedAndBoundedRecordingsAreTheWholeWalksParse) {
    std::mt19937 rng(29);
    PlaneEncodeParams medium;
    medium.preset = SearchPreset::MEDIUM;
    for (int trial = 0; trial < 400; ++trial) {
        StreamCosts costs = random_costs(rng);
        if (trial % 2 == 1) {
            for (float& c : costs.colour) c = static_cast<float>(2 + rng() % 3);
            for (float& r : costs.run) r = static_cast<float>(1 + rng() % 2);
        }
        const Parser parser(medium, costs);
        uint8_t seq[64];
        random_sequence(rng, 1 + trial % 7, seq);
        BlockCode whole;
        const double recorded = parser.record(seq, whole);
        BlockCode bounded;
        ASSERT_EQ(parser.record(seq, bounded, recorded * (1 + 1e-9) + 1e-6, true), recorded)
            << "trial " << trial;
        expect_same_parse(bounded, whole, trial);
        for (double scale : {1.000001, 3.0}) {
            BlockCode traced;
            double bits = 0;
            ASSERT_TRUE(parser.weigh_and_trace(seq, recorded * scale, traced, bits)) << "trial " << trial;
            ASSERT_EQ(bits, recorded) << "trial " << trial;
            expect_same_parse(traced, whole, trial);
        }
    }
}

}  // namespace
}  // namespace kivo::encoder::plane
