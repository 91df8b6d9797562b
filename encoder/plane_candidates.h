#pragma once
// The candidate blocks of the plane coder: how each block type is built from the source (or from
// the previous frame's prediction), what it puts into the streams, its reconstruction exactly as
// the decoder will make it, and its cost. The search that picks among them is the band search's.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "encoder/bit_writer.h"
#include "encoder/block_transform.h"
#include "encoder/coefficient_writer.h"
#include "encoder/encoder_kernels.h"
#include "encoder/plane_encoder.h"
#include "encoder/value_stream_writer.h"

namespace kivo::encoder::plane {

constexpr double INFINITE_COST = std::numeric_limits<double>::infinity();

// One coded block (or 16 x 16 doubled area) as a candidate: what it puts into the streams, its
// own bits, its reconstruction and its cost.
struct BlockCode {
    int type = BLOCK_SKIP;
    int subtype = 0;  // the 8 x 8 type a doubled block is built as
    uint8_t colours[64];
    int colour_count = 0;
    uint8_t patterns[8];
    int pattern_count = 0;
    uint8_t runs[64];
    int run_count = 0;
    bool has_motion = false;
    int mx = 0, my = 0;
    int dc_stream = -1;
    int dc = 0;
    // The bits the block carries outside the value streams, written only once it is chosen: a
    // few bits of their own (runs), or the coefficients and quantiser, or the residue's first
    // residue_changes changes.
    enum Direct { DIRECT_NONE, DIRECT_FEW_BITS, DIRECT_COEFFICIENTS, DIRECT_RESIDUE };
    Direct direct = DIRECT_NONE;
    uint64_t few_bits[2] = {};
    int few_count = 0;
    int16_t coefficients[64];  // by coefficient number
    int quantiser = 0;
    int8_t residue[64];  // by coefficient number
    int residue_changes = 0;
    uint8_t recon[256];  // 8 x 8, or 16 x 16 for a doubled block
    double distortion = 0;
    double rate = 0;
    double cost = INFINITE_COST;

    // Runs carry their path and a bit for each run: at most 4 + 64 bits.
    void put_few_bits(uint32_t value, int count) {
        direct = DIRECT_FEW_BITS;
        for (int i = 0; i < count; ++i, ++few_count) {
            few_bits[few_count / 64] |= uint64_t{(value >> i) & 1} << (few_count % 64);
        }
    }

    void write_direct(BitWriter& out) const {
        switch (direct) {
            case DIRECT_NONE:
                break;
            case DIRECT_FEW_BITS:
                out.put_bits(static_cast<uint32_t>(few_bits[0]), std::min(few_count, 32));
                out.put_bits(static_cast<uint32_t>(few_bits[0] >> 32), std::clamp(few_count - 32, 0, 32));
                out.put_bits(static_cast<uint32_t>(few_bits[1]), std::clamp(few_count - 64, 0, 32));
                out.put_bits(static_cast<uint32_t>(few_bits[1] >> 32), std::clamp(few_count - 96, 0, 32));
                break;
            case DIRECT_COEFFICIENTS:
                write_coefficients(out, coefficients);
                out.put_bits(static_cast<uint32_t>(quantiser), 4);
                break;
            case DIRECT_RESIDUE:
                write_residue(out, residue, residue_changes);
                break;
        }
    }

    void reset(int new_type) {
        type = new_type;
        subtype = 0;
        colour_count = pattern_count = run_count = 0;
        has_motion = false;
        mx = my = 0;
        dc_stream = -1;
        dc = 0;
        direct = DIRECT_NONE;
        few_bits[0] = few_bits[1] = 0;
        few_count = 0;
        distortion = rate = 0;
        cost = INFINITE_COST;
    }
};

// count is at most 256, so the sum stays within 32 bits (256 x 255 x 255), which the compiler
// adds up many at a time.
inline int64_t squared_error(const uint8_t* a, const uint8_t* b, int count) {
    int32_t sum = 0;
    for (int i = 0; i < count; ++i) {
        const int d = int{a[i]} - int{b[i]};
        sum += d * d;
    }
    return sum;
}

inline int bit_length(unsigned value) { return std::bit_width(value); }

// The neighbour differences the run paths follow, shared by all 16 paths of a block: most steps of
// a path go 1, 5, 7, 8 or 9 positions along the block, so those differences are taken for every
// position at once; the few other steps each have an entry of their own after them.
class RunPathDifferences {
  public:
    static constexpr int STRIDES[5] = {1, 5, 7, 8, 9};
    static constexpr int OTHER_LIMIT = 48;

    explicit RunPathDifferences(const uint8_t* src) {
        const Steps& steps = path_steps();
        uint8_t padded[64 + 16] = {};
        std::memcpy(padded, src, 64);
        for (int s = 0; s < 5; ++s) {
            const int stride = STRIDES[s];
            uint8_t* out = differences_ + 64 * s;
            for (int i = 0; i < 64; ++i) {
                const int a = padded[i], b = padded[i + stride];
                out[i] = static_cast<uint8_t>(a > b ? a - b : b - a);
            }
        }
        for (int k = 0; k < steps.other_count; ++k) {
            const int a = src[steps.other_from[k]], b = src[steps.other_to[k]];
            differences_[5 * 64 + k] = static_cast<uint8_t>(std::abs(a - b));
        }
    }

    // The difference between positions i - 1 and i of path s (i from 1 to 63).
    int step(int s, int i) const { return differences_[path_steps().index[s][i - 1]]; }
    const uint16_t* steps_of(int s) const { return path_steps().index[s]; }
    const uint8_t* table() const { return differences_; }

  private:
    struct Steps {
        uint16_t index[16][63];
        uint8_t other_from[OTHER_LIMIT], other_to[OTHER_LIMIT];
        int other_count = 0;
    };

    static const Steps& path_steps() {
        static const Steps steps = [] {
            Steps t{};
            for (int s = 0; s < 16; ++s) {
                for (int i = 1; i < 64; ++i) {
                    const int a = std::min(RUN_SCAN_PATHS[s][i - 1], RUN_SCAN_PATHS[s][i]);
                    const int b = std::max(RUN_SCAN_PATHS[s][i - 1], RUN_SCAN_PATHS[s][i]);
                    int slot = -1;
                    for (int k = 0; k < 5; ++k) {
                        slot = b - a == STRIDES[k] ? k : slot;
                    }
                    if (slot >= 0) {
                        t.index[s][i - 1] = static_cast<uint16_t>(64 * slot + a);
                        continue;
                    }
                    int k = 0;
                    while (k < t.other_count && (t.other_from[k] != a || t.other_to[k] != b)) {
                        ++k;
                    }
                    if (k == t.other_count) {  // the paths have fewer such steps than the room
                        t.other_from[k] = static_cast<uint8_t>(a);
                        t.other_to[k] = static_cast<uint8_t>(b);
                        ++t.other_count;
                    }
                    t.index[s][i - 1] = static_cast<uint16_t>(5 * 64 + k);
                }
            }
            return t;
        }();
        return steps;
    }

    uint8_t differences_[5 * 64 + OTHER_LIMIT];
};

// Builds candidates with the costs of one plane; the DC predictions follow the blocks chosen.
class BlockCandidates {
  public:
    BlockCandidates(const PlaneEncodeParams& params, const StreamCosts& costs, double lambda)
        : params_(params), costs_(costs), lambda_(lambda) {
        least_colour_ = *std::min_element(costs_.colour.begin(), costs_.colour.end());
        least_pattern_ = *std::min_element(costs_.pattern.begin(), costs_.pattern.end());
        least_run_ = *std::min_element(costs_.run.begin(), costs_.run.end());
        for (size_t n = 0; n < run_bits_.size(); ++n) {
            run_bits_[n] = costs_.run[n];
        }
        least_coded_type_ = INFINITE_COST;
        for (int t = 0; t < BLOCK_TYPE_COUNT; ++t) {
            if (t != BLOCK_SKIP && t != BLOCK_DOUBLED) {
                least_coded_type_ = std::min(least_coded_type_, double(costs_.block_type[t]));
            }
        }
    }

  protected:
    const PlaneEncodeParams& params_;
    const StreamCosts& costs_;
    double lambda_ = 1;
    decltype(EncoderKernels::coefficient_bits) coefficient_bits_ = encoder_kernels().coefficient_bits;
    int last_intra_dc_ = 1024;
    int last_inter_dc_ = 0;

    // The fewest bits one value of a stream can cost: what a candidate costs at the least tells
    // whether it can beat the best so far before it is built.
    double least_colour_ = 0, least_pattern_ = 0, least_run_ = 0;
    std::array<double, 16> run_bits_{};  // the run lengths' costs, widened once
    double least_coded_type_ = 0;        // the cheapest type value of a plain block other than skip

    // A DCT block carries at least its DC difference, its pass count and its quantiser.
    static constexpr double LEAST_DCT_BITS = 1.5 + 4 + 4;

    bool may_beat(const BlockCode& best, double least_bits) const { return lambda_ * least_bits < best.cost; }

    bool slow() const { return params_.preset == SearchPreset::SLOW; }
    bool fast() const { return params_.preset == SearchPreset::FAST; }
    // Fast's own cuts, which the first look of a medium plane does without.
    bool fast_cuts() const { return fast() && !params_.medium_look; }
    // The quantisers a DCT block is tried with: slow tries the frame's own and those either side of
    // it, medium tries the neighbours only when the frame's own has won the block (won() says so),
    // fast tries the frame's own alone.
    template <class Try, class Won>
    void for_quantisers(Try&& try_quantiser, Won&& won) {
        const int q = params_.quantiser;
        if (slow()) {
            for (int k = std::max(0, q - 1); k <= std::min(15, q + 1); ++k) {
                try_quantiser(k);
            }
            return;
        }
        try_quantiser(q);
        if (!fast() && won()) {
            if (q > 0) {
                try_quantiser(q - 1);
            }
            if (q < 15) {
                try_quantiser(q + 1);
            }
        }
    }

    int legal_colour(int v) const {
        v = std::clamp(v, 0, 255);
        return params_.sign_magnitude_colours && v == 0 ? 1 : v;
    }
    double colour_bits(int v) const { return costs_.colour[v & 255]; }
    double type_bits(int t) const { return costs_.block_type[t]; }

    void read_block(const Plane& plane, int x, int y, uint8_t* out, int size) const {
        for (int r = 0; r < size; ++r) {
            std::memcpy(out + r * size, plane.row(y + r) + x, static_cast<size_t>(size));
        }
    }

    void finish(BlockCode& c, const uint8_t* target, int size) {
        c.distortion = static_cast<double>(squared_error(c.recon, target, size * size));
        c.cost = c.distortion + lambda_ * c.rate;
    }

    static void keep_if_better(BlockCode& best, const BlockCode& c) {
        if (c.cost < best.cost) {
            best = c;
        }
    }

    // ---- 8 x 8 sources built from their own values (also the subtypes of doubled blocks) ----

    // Rate of the data after the type value, for a source block built in c.recon (8 x 8).
    void build_fill(const uint8_t* src, BlockCode& c) {
        int sum = 0;
        for (int i = 0; i < 64; ++i) {
            sum += src[i];
        }
        const int colour = legal_colour((sum + 32) / 64);
        c.colours[c.colour_count++] = static_cast<uint8_t>(colour);
        std::memset(c.recon, colour, 64);
        c.rate += colour_bits(colour);
    }

    bool build_two_colour(const uint8_t* src, BlockCode& c) {
        int lo = 255, hi = 0;
        for (int i = 0; i < 64; ++i) {
            lo = std::min(lo, int{src[i]});
            hi = std::max(hi, int{src[i]});
        }
        if (lo == hi) {
            return false;
        }
        double c0 = lo, c1 = hi;
        bool pick[64];
        const int iterations = slow() ? 4 : 2;
        if (!slow()) {
            return two_colour_of_sums(src, lo, hi, iterations, c);
        }
        for (int iteration = 0; iteration < iterations; ++iteration) {
            double s0 = 0, s1 = 0;
            int n0 = 0, n1 = 0;
            for (int i = 0; i < 64; ++i) {
                pick[i] = std::abs(src[i] - c1) < std::abs(src[i] - c0);
                if (pick[i]) {
                    s1 += src[i];
                    ++n1;
                } else {
                    s0 += src[i];
                    ++n0;
                }
            }
            if (n0 == 0 || n1 == 0) {
                return false;
            }
            c0 = s0 / n0;
            c1 = s1 / n1;
        }
        const int k0 = legal_colour(static_cast<int>(std::lround(c0)));
        const int k1 = legal_colour(static_cast<int>(std::lround(c1)));
        put_two_colours(src, k0, k1, c);
        return true;
    }

    // Codes src with colours k0 and k1, each value taking the nearer.
    void put_two_colours(const uint8_t* src, int k0, int k1, BlockCode& c) {
        c.colours[c.colour_count++] = static_cast<uint8_t>(k0);
        c.colours[c.colour_count++] = static_cast<uint8_t>(k1);
        c.rate += colour_bits(k0) + colour_bits(k1);
        for (int r = 0; r < 8; ++r) {
            int pattern = 0;
            for (int j = 0; j < 8; ++j) {
                const bool one = std::abs(src[r * 8 + j] - k1) < std::abs(src[r * 8 + j] - k0);
                pattern |= int{one} << j;
                c.recon[r * 8 + j] = static_cast<uint8_t>(one ? k1 : k0);
            }
            c.patterns[c.pattern_count++] = static_cast<uint8_t>(pattern);
            c.rate += costs_.pattern[pattern];
        }
    }

    // build_two_colour's search in whole numbers: each colour is a sum over a count, and a value
    // is nearer the second when |v n1 - s1| n0 < |v n0 - s0| n1. Where the two sides are equal the
    // quotients decide as build_two_colour's do, so the choices are the same.
    //
    // The first colour lies below the second throughout (the values nearer the second are the
    // larger ones), so the values nearer the second are those from one threshold up: the first
    // whole number past the midpoint, or the midpoint itself where it is whole and the tie goes to
    // the second. Only that one value is decided as above; the rest is a comparison.
    bool two_colour_of_sums(const uint8_t* src, int lo, int hi, int iterations, BlockCode& c) {
        int s0 = lo, n0 = 1, s1 = hi, n1 = 1;
        for (int iteration = 0; iteration < iterations; ++iteration) {
            // The midpoint is (s0 n1 + s1 n0) / (2 n0 n1), at most 255 and at least 0.
            const int below = (s0 * n1 + s1 * n0) / (2 * n0 * n1);
            const int near1 = std::abs(below * n1 - s1) * n0, near0 = std::abs(below * n0 - s0) * n1;
            bool one_at_below = near1 < near0;
            if (near1 == near0) {
                one_at_below = std::abs(below - double(s1) / n1) < std::abs(below - double(s0) / n0);
            }
            const int threshold = one_at_below ? below : below + 1;
            int t0 = 0, t1 = 0, m0 = 0, m1 = 0;
            for (int i = 0; i < 64; ++i) {
                const int v = src[i];
                const bool one = v >= threshold;
                t1 += one ? v : 0;
                m1 += one;
                t0 += one ? 0 : v;
            }
            m0 = 64 - m1;
            if (m0 == 0 || m1 == 0) {
                return false;
            }
            s0 = t0, n0 = m0, s1 = t1, n1 = m1;
        }
        // Rounded as lround rounds a positive quotient: halves go up.
        const int k0 = legal_colour((2 * s0 + n0) / (2 * n0));
        const int k1 = legal_colour((2 * s1 + n1) / (2 * n1));
        put_two_colours(src, k0, k1, c);
        return true;
    }

    void build_raw(const uint8_t* src, BlockCode& c) {
        for (int i = 0; i < 64; ++i) {
            const int colour = legal_colour(src[i]);
            c.colours[c.colour_count++] = static_cast<uint8_t>(colour);
            c.recon[i] = static_cast<uint8_t>(colour);
            c.rate += colour_bits(colour);
        }
    }

    // Runs along the best of the scan paths, of the source itself or of a version flattened to
    // runs of near-equal colours; weight scales the 8 x 8 distortion to what it stands for.
    // A choice whose distortion alone reaches bound cannot win and is not parsed.
    bool build_runs(const uint8_t* src, BlockCode& c, int weight, double bound) {
        struct Choice {
            double cost = INFINITE_COST;
            double bits = 0;
            bool traced = false;  // its parse came in under its budget, with the costs in table
            int path = 0;
            uint8_t seq[64];
            double table[65];
        } best;
        // The coarsest flattening must break a path wherever two neighbours differ by more than
        // twice its tolerance; when the row and column paths both break more often than runs can
        // pay for, the faster searches look no further.
        int fast_path = -1;
        std::optional<RunPathDifferences> steps;
        // Fast looks along the row and column paths alone, so it takes their steps alone, in
        // any order (only counted): the neighbours along each row, or each column, many at once,
        // and the few turns between rows, or columns.
        uint8_t row_steps[63], column_steps[63];
        if (fast()) {
            for (int r = 0; r < 8; ++r) {
                for (int j = 0; j < 7; ++j) {
                    row_steps[r * 7 + j] =
                        static_cast<uint8_t>(std::abs(int{src[r * 8 + j + 1]} - int{src[r * 8 + j]}));
                }
            }
            for (int i = 0; i < 56; ++i) {
                column_steps[i] = static_cast<uint8_t>(std::abs(int{src[i + 8]} - int{src[i]}));
            }
            const Turns& turns = row_and_column_turns();
            for (int k = 0; k < 7; ++k) {
                row_steps[56 + k] =
                    static_cast<uint8_t>(std::abs(int{src[turns.row[k][0]]} - int{src[turns.row[k][1]]}));
                column_steps[56 + k] = static_cast<uint8_t>(
                    std::abs(int{src[turns.column[k][0]]} - int{src[turns.column[k][1]]}));
            }
        }
        if (!slow()) {
            if (!fast()) {
                steps.emplace(src);
            }
            const int coarsest = fast() ? step_for_runs() : 2 * step_for_runs() + 1;
            int row_breaks = 0, column_breaks = 0;
            for (int i = 1; i < 64; ++i) {
                row_breaks += (fast() ? row_steps[i - 1] : steps->step(7, i)) > 2 * coarsest;
                column_breaks += (fast() ? column_steps[i - 1] : steps->step(0, i)) > 2 * coarsest;
            }
            if (std::min(row_breaks, column_breaks) > 40) {
                return false;
            }
            // Fast follows only the better of the row and column paths, and takes each break
            // there as a new colour: the breaks alone then tell what runs cost at the least
            // before anything is built.
            if (fast()) {
                const int breaks = std::min(row_breaks, column_breaks);
                if (lambda_ * (c.rate + 4 + (breaks + 1) * least_colour_ + 4 * (least_run_ + 1)) >= bound) {
                    return false;
                }
                fast_path = row_breaks <= column_breaks ? 7 : 0;
            }
        }
        // The paths along which the colour varies least are the ones runs can follow.
        int variation[16];
        int order[16];
        const int paths_tried = slow() ? 2 : 1;
        if (fast_path >= 0) {
            order[0] = fast_path;
        } else if (paths_tried == 1) {
            // The first path of least variation, as the sort below picks it: a path stops being
            // summed once it reaches the least so far.
            int least = INT32_MAX;
            const uint8_t* table = steps->table();
            for (int s = 0; s < 16; ++s) {
                const uint16_t* index = steps->steps_of(s);
                int sum = 0;
                for (int i = 0; i < 63 && sum < least; i += 9) {
                    for (int k = i; k < i + 9; ++k) {
                        sum += table[index[k]];
                    }
                }
                if (sum < least) {
                    least = sum;
                    order[0] = s;
                }
            }
        } else {
            for (int s = 0; s < 16; ++s) {
                variation[s] = 0;
                for (int i = 1; i < 64; ++i) {
                    variation[s] += std::abs(int{src[RUN_SCAN_PATHS[s][i]]} - src[RUN_SCAN_PATHS[s][i - 1]]);
                }
                order[s] = s;
            }
            std::partial_sort(order, order + paths_tried, order + 16,
                              [&](int a, int b) { return variation[a] < variation[b]; });
        }
        // Flattening tolerances grow with lambda: coarser runs only pay when bits are dear.
        const int step = step_for_runs();
        // Medium flattens at the coarsest alone: on smooth pictures the finer ones win few blocks,
        // and by little, for a third of the search's time each.
        const int all_tolerances[] = {0, step, 2 * step + 1};
        const int fast_tolerances[] = {step};
        const int medium_tolerances[] = {2 * step + 1};
        const int* tolerances = fast() ? fast_tolerances : slow() ? all_tolerances : medium_tolerances;
        const int tolerance_count = slow() ? 3 : 1;
        const double fixed = lambda_ * (c.rate + 4);
        // A flattened colour lies within twice the tolerance of every value it stands for (and one
        // more where colour 0 is moved to 1), so along one path, neighbours further apart than
        // four times the tolerance and two always change colour: those breaks bound the changes
        // of each tolerance's flattening from below, and a flattening that cannot win even with
        // no distortion is not made (the choices stay the same).
        int least_changes[3] = {};
        if (paths_tried == 1) {
            // The path's steps gathered once, then counted a tolerance at a time, many at once.
            uint8_t along[63];
            if (fast()) {
                std::memcpy(along, order[0] == 7 ? row_steps : column_steps, 63);
            } else {
                const uint16_t* index = steps->steps_of(order[0]);
                const uint8_t* table = steps->table();
                for (int i = 0; i < 63; ++i) {
                    along[i] = table[index[i]];
                }
            }
            for (int t = 0; t < tolerance_count; ++t) {
                const int apart = 4 * tolerances[t] + 2;
                int count = 0;
                for (int i = 0; i < 63; ++i) {
                    count += along[i] > apart;
                }
                least_changes[t] = count;
            }
        }
        uint8_t parsed[64];
        bool have_parsed = false;
        for (int t = 0; t < tolerance_count; ++t) {
            const int tolerance = tolerances[t];
            if (least_changes[t] > 40 ||
                fixed + lambda_ * ((least_changes[t] + 1) * least_colour_ + 4 * (least_run_ + 1)) >= bound) {
                continue;
            }
            for (int k = 0; k < paths_tried; ++k) {
                const int s = order[k];
                uint8_t flattened[64];
                int changes = 0;
                double distortion = 0;
                // Every stretch of one colour writes that colour at least once, and runs of at
                // most 16 need four to cover the block. Where the parse is bounded, the colours of
                // the stretches made so far are what it counts first: once they and four runs reach
                // its budget (which only falls as the distortion grows), the parse would make nothing,
                // so the flattening stops there (a little under, against the sums' order).
                const bool parse_bounded = !slow() && weight == 1;
                const auto hopeless = [&](int changes_so_far, double distortion_so_far,
                                          double colours_so_far) {
                    if (distortion_so_far * weight + fixed +
                            lambda_ * ((changes_so_far + 1) * least_colour_ + 4 * (least_run_ + 1)) >=
                        bound) {
                        return true;
                    }
                    // The budget's quotient is weighed as a product, a little over against its rounding.
                    return parse_bounded &&
                           lambda_ * ((colours_so_far + 4 * (least_run_ + 1)) * (1 - 2e-9)) >=
                               (std::min(bound, best.cost) - distortion_so_far * weight - fixed) *
                                   (1 + 1e-12);
                };
                if (!slow()) {
                    // Changes and distortion only grow along the path, so the flattening stops as
                    // soon as the part made already rules it out.
                    if (!flatten_counted(src, RUN_SCAN_PATHS[s], tolerance, flattened, changes, distortion,
                                         hopeless)) {
                        continue;
                    }
                } else {
                    flatten(src, RUN_SCAN_PATHS[s], tolerance, flattened);
                    for (int i = 0; i < 64; ++i) {
                        changes += i > 0 && flattened[i] != flattened[i - 1];
                        const int d = int{flattened[i]} - src[RUN_SCAN_PATHS[s][i]];
                        distortion += d * d;
                    }
                }
                if (changes > 40) {
                    continue;  // hardly two neighbours alike: runs cannot beat the other types
                }
                if (hopeless(changes, distortion, 0)) {
                    continue;
                }
                // The same sequence as one parsed already costs what that one did, which either
                // did not beat the best so far or is it: it cannot win.
                if (!slow() && have_parsed && std::memcmp(parsed, flattened, 64) == 0) {
                    continue;
                }
                if (!slow()) {
                    std::memcpy(parsed, flattened, 64);
                    have_parsed = true;
                }
                const double budget = (std::min(bound, best.cost) - distortion * weight - fixed) / lambda_;
                // A doubled block's bound is not a strict one (its distortion is judged on the
                // half-size block), so there the parse is only cut where it always was.
                double table[65];
                const double bits = fast() ? greedy_runs(flattened, nullptr)
                                           : parse_runs(flattened, nullptr, budget, !slow() && weight == 1,
                                                        slow() ? nullptr : table);
                const double cost = distortion * weight + fixed + lambda_ * bits;
                if (cost < best.cost) {
                    best.cost = cost;
                    best.bits = bits;
                    best.traced = !slow() && !fast() && bits < budget;
                    if (best.traced) {
                        std::memcpy(best.table, table, sizeof table);
                    }
                    best.path = s;
                    std::memcpy(best.seq, flattened, 64);
                }
            }
        }
        if (best.cost == INFINITE_COST) {
            return false;
        }
        // A plain block's bound is the cost it must come under: a choice that does not, by more
        // than the sums' rounding could account for, is not recorded only to lose.
        if (!slow() && weight == 1 && best.cost >= bound * (1 + 1e-9)) {
            return false;
        }
        c.put_few_bits(static_cast<uint32_t>(best.path), 4);
        // Where the search left the costs to each position, the winner's parse is traced back from
        // them. Otherwise it costs what its search found, so it is recorded under a budget a little
        // over that: the bound then drops only positions on no parse as cheap, and the parse
        // recorded is the one the unbounded search would record.
        const double record_budget = best.bits * (1 + 1e-9) + 1e-6;
        c.rate += 4 + (fast()   ? greedy_runs(best.seq, &c)
                       : slow() ? parse_runs(best.seq, &c)
                       : best.traced && trace_runs(best.seq, best.table, c)
                           ? best.bits
                           : parse_runs(best.seq, &c, record_budget, true));
        for (int i = 0; i < 64; ++i) {
            c.recon[RUN_SCAN_PATHS[best.path][i]] = best.seq[i];
        }
        return true;
    }

    // The steps of the row path (7) that leave a row, and of the column path (0) that leave a
    // column: seven each.
    struct Turns {
        uint8_t row[7][2], column[7][2];
    };
    static const Turns& row_and_column_turns() {
        static const Turns turns = [] {
            Turns t{};
            int rows = 0, columns = 0;
            for (int i = 1; i < 64; ++i) {
                const int a = RUN_SCAN_PATHS[7][i - 1], b = RUN_SCAN_PATHS[7][i];
                if (a / 8 != b / 8 && rows < 7) {
                    t.row[rows][0] = static_cast<uint8_t>(a);
                    t.row[rows++][1] = static_cast<uint8_t>(b);
                }
                const int c = RUN_SCAN_PATHS[0][i - 1], d = RUN_SCAN_PATHS[0][i];
                if (c % 8 != d % 8 && columns < 7) {
                    t.column[columns][0] = static_cast<uint8_t>(c);
                    t.column[columns++][1] = static_cast<uint8_t>(d);
                }
            }
            return t;
        }();
        return turns;
    }

    // Flattening tolerances grow with lambda: coarser runs only pay when bits are dear.
    int step_for_runs() const { return std::max(1, static_cast<int>(std::lround(0.5 * std::sqrt(lambda_)))); }

    // Where the stretch of path from position i ends: it takes the values after i while all of
    // them lie within twice the tolerance of each other. sum gets the sum of its values.
    static int stretch_end(const uint8_t* src, const uint8_t* path, int i, int tolerance, int& sum) {
        int lo = src[path[i]], hi = lo, j = i + 1;
        sum = lo;
        while (j < 64) {
            const int v = src[path[j]];
            if (std::max(hi, v) - std::min(lo, v) > 2 * tolerance) {
                break;
            }
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
            ++j;
        }
        return j;
    }

    void flatten(const uint8_t* src, const uint8_t* path, int tolerance, uint8_t* out) const {
        int i = 0;
        while (i < 64) {
            int sum = 0;
            const int j = stretch_end(src, path, i, tolerance, sum);
            const int colour = legal_colour((2 * sum + (j - i)) / (2 * (j - i)));
            for (int k = i; k < j; ++k) {
                out[k] = static_cast<uint8_t>(tolerance == 0 ? legal_colour(src[path[k]]) : colour);
            }
            i = j;
        }
    }

    // (2 sum + n) / (2 n), the rounded mean of a stretch of n values (1 to 64) summing to sum, by
    // one multiply: with m = 2^32 / 2n rounded down, plus 1, x m / 2^32 lies between x / 2n and
    // x / 2n + x / 2^32, and x < 2^15 keeps the excess under 1 / 2n, too little to reach the next
    // whole number.
    static int stretch_mean(int sum, int n) {
        static constexpr auto RECIPROCALS = [] {
            std::array<uint64_t, 65> r{};
            for (uint64_t d = 1; d <= 64; ++d) {
                r[d] = (uint64_t{1} << 32) / (2 * d) + 1;
            }
            return r;
        }();
        const uint64_t x = static_cast<uint64_t>(2 * sum + n);
        return static_cast<int>((x * RECIPROCALS[static_cast<size_t>(n)]) >> 32);
    }

    // flatten's result with its changes of colour and its squared distance from src, made one
    // stretch at a time; returns false, leaving the rest unmade, once hopeless(changes, distortion,
    // colour bits) holds for the part made or the changes pass 40.
    template <class Hopeless>
    bool flatten_counted(const uint8_t* src, const uint8_t* path, int tolerance, uint8_t* out, int& changes,
                         double& distortion, Hopeless&& hopeless) const {
        int64_t squares = 0;
        int count = 0;
        double colours = 0;    // the bits of each stretch's colour, once
        if (tolerance == 0) {  // each stretch is one value repeated, kept as it is
            int previous = -1;
            for (int k = 0; k < 64; ++k) {
                const int v = src[path[k]], colour = legal_colour(v);
                out[k] = static_cast<uint8_t>(colour);
                squares += (colour - v) * (colour - v);
                count += k > 0 && colour != previous;
                colours += colour != previous ? colour_bits(colour) : 0.0;
                previous = colour;
            }
            changes = count;
            distortion = static_cast<double>(squares);
            return count <= 40 && !hopeless(count, distortion, colours);
        }
        int i = 0, previous = -1;
        while (i < 64) {
            int sum = 0;
            const int j = stretch_end(src, path, i, tolerance, sum);
            const int colour = legal_colour(stretch_mean(sum, j - i));
            for (int k = i; k < j; ++k) {
                out[k] = static_cast<uint8_t>(colour);
                const int d = colour - src[path[k]];
                squares += d * d;
            }
            count += i > 0 && colour != previous;
            colours += colour != previous ? colour_bits(colour) : 0.0;
            previous = colour;
            if (count > 40 || hopeless(count, static_cast<double>(squares), colours)) {
                return false;
            }
            i = j;
        }
        changes = count;
        distortion = static_cast<double>(squares);
        return true;
    }

    // Cheapest parse of a colour sequence into runs; with c, records it there. A parse that reaches
    // budget bits is of no use, so partial parses as dear are not carried on (the result is then
    // at least budget, not exact).
    // With table (and no c), the cheapest cost to each position is left there for trace_runs.
    double parse_runs(const uint8_t* seq, BlockCode* c, double budget = INFINITE_COST,
                      bool bound_rest = false, double* table = nullptr) const {
        double own[65];
        double* best = table != nullptr ? table : own;
        int from[65];
        bool same[65];
        std::fill(best, best + 65, INFINITE_COST);
        best[0] = 0;
        // What the rest of the block costs from each position at the least: every stretch of one
        // colour writes its colour once or more, and runs of at most 16 must reach position 63.
        // The bound never falls by more than a step of a parse costs, so a position whose parse so
        // far and bound reach the budget lies on no parse under it: a parse under the budget comes
        // out exactly as without the bound.
        double to_go[64];
        const bool bounded = bound_rest && budget < INFINITE_COST;
        if (bounded) {
            double colours = 0;
            for (int i = 63; i >= 0; --i) {
                if (i == 63 || seq[i] != seq[i + 1]) {
                    colours += colour_bits(seq[i]);
                }
                // A little under the sum, so that its rounding cannot make it more than a parse costs.
                to_go[i] = (colours + ((63 - i + 15) / 16) * (least_run_ + 1)) * (1 - 1e-9);
            }
        }
        if (c == nullptr) {
            // No parse reaches past the first position under the budget: nothing else is made.
            return bounded && to_go[0] >= budget ? INFINITE_COST
                                                 : parse_cost(seq, best, budget, bounded ? to_go : nullptr);
        }
        for (int i = 0; i < 64; ++i) {
            if (best[i] >= budget || (bounded && best[i] + to_go[i] >= budget)) {
                continue;
            }
            if (i == 63) {
                const double cost = best[63] + colour_bits(seq[63]);
                if (cost < best[64]) {
                    best[64] = cost;
                    from[64] = 63;
                    same[64] = false;
                }
                continue;
            }
            double literal = 0;
            bool all_equal = true;
            for (int n = 1; n <= 16 && i + n <= 64; ++n) {
                literal += colour_bits(seq[i + n - 1]);
                all_equal = all_equal && seq[i + n - 1] == seq[i];
                const double base = best[i] + costs_.run[n - 1] + 1;
                const double repeat = all_equal ? base + colour_bits(seq[i]) : INFINITE_COST;
                const double single = base + literal;
                const double cost = std::min(repeat, single);
                if (cost < best[i + n]) {
                    best[i + n] = cost;
                    from[i + n] = i;
                    same[i + n] = repeat <= single;
                }
            }
        }
        if (best[64] >= budget) {  // a budget under the cheapest parse: record it unbounded
            return parse_runs(seq, c);
        }
        record_parse(seq, from, same, c);
        return best[64];
    }

    // The parse parse_runs records, found again from the cheapest cost to each position that its
    // search left in best (exact where the parse came in under its budget): the step into each
    // position of the parse is the first, in the order the search tries them, whose cost is that
    // position's. Returns false, recording nothing, should no step match.
    bool trace_runs(const uint8_t* seq, const double* best, BlockCode& c) const {
        double bits[64];
        double prefix[65];  // sums from the start, near the search's own sums from each position
        prefix[0] = 0;
        for (int k = 0; k < 64; ++k) {
            bits[k] = colour_bits(seq[k]);
            prefix[k + 1] = prefix[k] + bits[k];
        }
        int same_to[64];  // the first position after k with another colour than k's
        same_to[63] = 64;
        for (int k = 62; k >= 0; --k) {
            same_to[k] = seq[k + 1] == seq[k] ? same_to[k + 1] : k + 1;
        }
        int from[65];
        bool same[65];
        for (int e = 64; e > 0; e = from[e]) {
            int found = -1;
            bool repeat = false;
            for (int i = std::max(0, e - 16); i < std::min(e, 63) && found < 0; ++i) {
                const bool all_equal = same_to[i] >= e;
                const double base = best[i] + costs_.run[static_cast<size_t>(e - i - 1)] + 1;
                // Only a step within the prefix sums' rounding of the cost is summed as the search does.
                if (!(std::abs(base + (all_equal ? bits[i] : prefix[e] - prefix[i]) - best[e]) <= 1e-6)) {
                    continue;
                }
                double literal = 0;
                for (int k = i; k < e; ++k) {
                    literal += bits[k];
                }
                if (base + (all_equal ? bits[i] : literal) == best[e]) {
                    found = i;
                    repeat = all_equal;
                }
            }
            if (found < 0 && e == 64 && best[63] + bits[63] == best[64]) {
                found = 63;
            }
            if (found < 0) {
                return false;
            }
            from[e] = found;
            same[e] = repeat;
        }
        record_parse(seq, from, same, &c);
        return true;
    }

    // Writes the parse that ends each step e at from[e], repeated where same[e], into c.
    static void record_parse(const uint8_t* seq, const int* from, const bool* same, BlockCode* c) {
        if (c != nullptr) {
            int ends[65];
            int count = 0;
            for (int e = 64; e > 0; e = from[e]) {
                ends[count++] = e;
            }
            for (int k = count - 1; k >= 0; --k) {
                const int end = ends[k];
                const int start = from[end];
                if (start == 63) {  // the one remaining position takes a colour without a run
                    c->colours[c->colour_count++] = seq[63];
                    continue;
                }
                const int n = end - start;
                c->runs[c->run_count++] = static_cast<uint8_t>(n - 1);
                c->put_few_bits(same[end] ? 1 : 0, 1);
                if (same[end]) {
                    c->colours[c->colour_count++] = seq[start];
                } else {
                    for (int i = start; i < end; ++i) {
                        c->colours[c->colour_count++] = seq[i];
                    }
                }
            }
        }
    }

    // parse_runs' cost alone, each sum made as there: where every value of a run is the same, the
    // repeated run costs no more than the single one (its colour once against the same colour
    // added up again and again), so it is the one taken; past that only the single run is left.
    // With nothing to record, each position's candidates are independent sums and minima.
    double parse_cost(const uint8_t* seq, double* best, double budget, const double* to_go) const {
        double bits[64];
        uint64_t alike = 0;  // bit k: positions k and k + 1 have one colour
        for (int k = 0; k < 64; ++k) {
            bits[k] = colour_bits(seq[k]);
        }
        for (int k = 0; k < 63; ++k) {
            alike |= uint64_t{seq[k + 1] == seq[k]} << k;
        }
        // Every run from a position before 48 may take all 16 lengths, a fixed count the compiler
        // unrolls; the block's last positions take fewer.
        const auto relax = [&](int i, double start, int longest) {
            const int equal = std::min(longest, std::countr_one(alike >> i) + 1);
            double literal[16];
            double sum = 0;
            for (int n = 0; n < longest; ++n) {
                sum += bits[i + n];
                literal[n] = sum;
            }
            double* next = best + i + 1;
            for (int n = 0; n < longest; ++n) {
                const double base = start + run_bits_[static_cast<size_t>(n)] + 1;
                const double cost = base + (n < equal ? bits[i] : literal[n]);
                next[n] = cost < next[n] ? cost : next[n];
            }
        };
        for (int i = 0; i < 63; ++i) {
            const double start = best[i];
            if (start >= budget || (to_go != nullptr && start + to_go[i] >= budget)) {
                continue;
            }
            if (i < 48) {
                relax(i, start, 16);
            } else {
                relax(i, start, 64 - i);
            }
        }
        if (best[63] < budget && (to_go == nullptr || best[63] + to_go[63] < budget)) {
            const double cost = best[63] + bits[63];
            best[64] = cost < best[64] ? cost : best[64];
        }
        return best[64];
    }

    // Fast's parse of a colour sequence into runs, in one pass: each stretch of one colour (up to
    // 16) is a repeated run, and the values between such stretches go out as single runs. It costs
    // at least what the cheapest parse does; with c, records it there.
    double greedy_runs(const uint8_t* seq, BlockCode* c) const {
        double bits = 0;
        int i = 0;
        while (i < 64) {
            if (i == 63) {  // the one remaining position takes a colour without a run
                bits += colour_bits(seq[63]);
                if (c != nullptr) {
                    c->colours[c->colour_count++] = seq[63];
                }
                break;
            }
            const int longest = std::min(16, 64 - i);
            int n = 1;
            while (n < longest && seq[i + n] == seq[i]) {
                ++n;
            }
            const bool repeat = n >= 2;
            if (!repeat) {
                while (n < longest && !(i + n + 1 < 64 && seq[i + n] == seq[i + n + 1])) {
                    ++n;
                }
            }
            bits += costs_.run[n - 1] + 1;
            if (c != nullptr) {
                c->runs[c->run_count++] = static_cast<uint8_t>(n - 1);
                c->put_few_bits(repeat ? 1 : 0, 1);
            }
            for (int k = i; k < (repeat ? i + 1 : i + n); ++k) {
                bits += colour_bits(seq[k]);
                if (c != nullptr) {
                    c->colours[c->colour_count++] = seq[k];
                }
            }
            i += n;
        }
        return bits;
    }

    // The 63 AC coefficients, rounded toward zero past `rounding` (a dead zone) and kept in range.
    static void quantise_ac(const double* raw, const int32_t* table, double rounding, int16_t coef[64]) {
        for (int i = 1; i < 64; ++i) {
            const double v = coefficient_for(raw[i], table[i]);
            const int m = std::min(static_cast<int>(std::fabs(v) + rounding), COEFFICIENT_LIMIT);
            coef[i] = static_cast<int16_t>(v < 0 ? -m : m);
        }
    }

    // Intra DCT of an 8 x 8 source; recon gets the 8 x 8 result. Returns false when the result
    // cannot be kept inside 0 to 255, or when its cost against src cannot come in under bound
    // (src null: the cost is judged elsewhere, and bound only by the rate).
    bool build_intra(const uint8_t* src, const double* raw, int q, BlockCode& c,
                     double bound = INFINITE_COST) {
        const int32_t* table = intra_quant_table(q);
        int16_t coef[64];
        const double rounding = 0.62;
        coef[0] = static_cast<int16_t>(
            std::clamp(static_cast<int>(std::lround(coefficient_for(raw[0], table[0]))), 0, 2047));
        quantise_ac(raw, table, rounding, coef);
        const int least_bits = least_coefficient_bits(coef);
        // The DC difference takes at least 1.5 bits whatever the clamping below makes of it.
        if (!under_bound(0, c.rate + 1.5, least_bits, bound)) {
            return false;
        }
        int32_t out[64];
        for (int attempt = 0;; ++attempt) {
            idct_block_exact(coef, table, out);
            int lo = 255, hi = 0;
            for (int i = 0; i < 64; ++i) {
                lo = std::min(lo, out[i]);
                hi = std::max(hi, out[i]);
            }
            if (lo >= 0 && hi <= 255) {
                break;
            }
            if (attempt == 3 || (lo < 0 && hi > 255)) {
                return false;
            }
            const double per_step = table[0] / 524288.0;
            const int shift = static_cast<int>(std::ceil((hi > 255 ? hi - 255 : -lo) / per_step));
            coef[0] = static_cast<int16_t>(std::clamp(coef[0] + (hi > 255 ? -shift : shift), 0, 2047));
        }
        for (int i = 0; i < 64; ++i) {
            c.recon[i] = static_cast<uint8_t>(out[i]);
        }
        c.dc_stream = STREAM_INTRA_DC;
        c.dc = coef[0];
        c.rate += bit_length(static_cast<unsigned>(std::abs(c.dc - last_intra_dc_))) + 1.5;
        if (src != nullptr &&
            !under_bound(static_cast<double>(squared_error(c.recon, src, 64)), c.rate, least_bits, bound)) {
            return false;
        }
        write_block_coefficients(c, coef, q);
        return true;
    }

    // The fewest bits the coefficient coding of coef (by position) can take: the pass count, and
    // for each non-zero AC coefficient its magnitude below the top bit, its sign and at least
    // one bit of the list that finds it.
    // Each length is read from the exponent of the magnitude's float, which the compiler does for
    // many values at once where a bit scan goes one at a time.
    static int least_coefficient_bits(const int16_t* coef) {
        int bits = 4;
        for (int i = 1; i < 64; ++i) {
            const int magnitude = std::abs(int{coef[i]});
            const uint32_t pattern = std::bit_cast<uint32_t>(static_cast<float>(magnitude));
            const int length = std::max(0, static_cast<int>(pattern >> 23) - 126);
            bits += length + (magnitude != 0);
        }
        return bits;
    }

    // Whether a DCT candidate of this distortion and rate so far, with at least least_bits more,
    // can still come in under bound; costs only grow with the bits, so one that cannot is dropped
    // before its bits are counted exactly.
    bool under_bound(double distortion, double rate, int least_bits, double bound) const {
        return distortion + lambda_ * (rate + static_cast<double>(least_bits + 4)) < bound;
    }

    void write_block_coefficients(BlockCode& c, const int16_t* coef, int q) {
        for (int k = 0; k < 64; ++k) {
            c.coefficients[k] = coef[COEFFICIENT_ORDER[k]];
        }
        c.direct = BlockCode::DIRECT_COEFFICIENTS;
        c.quantiser = q;
        c.rate += static_cast<double>(coefficient_bits_(c.coefficients) + 4);
    }

    double motion_bits(int mx, int my) const { return costs_.x_offset[mx + 15] + costs_.y_offset[my + 15]; }

    void set_motion(BlockCode& c, int mx, int my) {
        c.has_motion = true;
        c.mx = mx;
        c.my = my;
        c.rate += motion_bits(mx, my);
    }

    // Inter DCT of the difference of src from pred, dropped like build_intra's when it cannot come
    // in under bound.
    bool build_inter(const uint8_t* src, const uint8_t* pred, const double* raw, int q, BlockCode& c,
                     double bound) {
        const int32_t* table = inter_quant_table(q);
        int16_t coef[64];
        const double rounding = 0.55;
        coef[0] = static_cast<int16_t>(
            std::clamp(static_cast<int>(std::lround(coefficient_for(raw[0], table[0]))), -1023, 1023));
        quantise_ac(raw, table, rounding, coef);
        const int least_bits = least_coefficient_bits(coef);
        if (!under_bound(0, c.rate + 1.5, least_bits, bound)) {
            return false;
        }
        int32_t out[64];
        for (int attempt = 0;; ++attempt) {
            idct_block_exact(coef, table, out);
            int lo = 0, hi = 0;
            for (int i = 0; i < 64; ++i) {
                const int v = pred[i] + out[i];
                lo = std::min(lo, v);
                hi = std::max(hi, v - 255);
            }
            if (lo >= 0 && hi <= 0) {
                break;
            }
            if (attempt == 3 || (lo < 0 && hi > 0)) {
                return false;
            }
            const double per_step = table[0] / 524288.0;
            const int shift = static_cast<int>(std::ceil((hi > 0 ? hi : -lo) / per_step));
            coef[0] = static_cast<int16_t>(std::clamp(coef[0] + (hi > 0 ? -shift : shift), -1023, 1023));
        }
        for (int i = 0; i < 64; ++i) {
            c.recon[i] = static_cast<uint8_t>(pred[i] + out[i]);
        }
        c.dc_stream = STREAM_INTER_DC;
        c.dc = coef[0];
        c.rate += bit_length(static_cast<unsigned>(std::abs(c.dc - last_inter_dc_))) + 1.5;
        if (!under_bound(static_cast<double>(squared_error(c.recon, src, 64)), c.rate, least_bits, bound)) {
            return false;
        }
        write_block_coefficients(c, coef, q);
        return true;
    }
};

}  // namespace kivo::encoder::plane
