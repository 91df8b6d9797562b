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
};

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

}  // namespace
}  // namespace kivo::encoder::plane
