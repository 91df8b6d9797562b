#include "encoder/plane_encoder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "encoder/block_transform.h"
#include "encoder/coefficient_writer.h"

namespace kivo::encoder {


namespace {

constexpr double INFINITE_COST = std::numeric_limits<double>::infinity();
constexpr int MOTION_RANGE = 15;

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
    BitWriter direct;
    uint8_t recon[256];  // 8 x 8, or 16 x 16 for a doubled block
    double distortion = 0;
    double rate = 0;
    double cost = INFINITE_COST;

    void reset(int new_type) {
        type = new_type;
        subtype = 0;
        colour_count = pattern_count = run_count = 0;
        has_motion = false;
        mx = my = 0;
        dc_stream = -1;
        dc = 0;
        direct.clear();
        distortion = rate = 0;
        cost = INFINITE_COST;
    }
};

int64_t squared_error(const uint8_t* a, const uint8_t* b, int count) {
    int64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        const int d = int{a[i]} - int{b[i]};
        sum += d * d;
    }
    return sum;
}

int bit_length(unsigned value) {
    int length = 0;
    while (value != 0) {
        ++length;
        value >>= 1;
    }
    return length;
}

// What every band of a plane shares while its blocks are decided: the inputs, fixed for the
// whole plane, and the outputs, of which each band writes only its own rows and blocks.
struct PlaneJob {
    const Plane* source = nullptr;
    const PlaneEncodeParams* params = nullptr;
    const Plane* reference = nullptr;
    const StreamCosts* costs = nullptr;
    const std::vector<int8_t>* previous_motion = nullptr;  // per block, last frame's choice
    Plane* recon = nullptr;
    std::vector<int8_t>* motion = nullptr;
    std::vector<RowValues>* rows = nullptr;
    std::vector<int>* row_runs = nullptr;
    int blocks_w = 0;
    int run_capacity = 0;
    double lambda = 1, sad_lambda = 1;
};

// Decides the blocks of one band (16 rows of pixels) from left to right. A band reads nothing
// another band of the same plane writes, so bands can be decided in any order, or at once, and
// give the same choices.
class BandSearch {
public:
    explicit BandSearch(const PlaneJob& job)
        : source_(*job.source), params_(*job.params), reference_(*job.reference), costs_(*job.costs),
          previous_motion_(*job.previous_motion), recon_(*job.recon), motion_(*job.motion), rows_(*job.rows),
          row_runs_(*job.row_runs), blocks_w_(job.blocks_w), run_capacity_(job.run_capacity), lambda_(job.lambda),
          sad_lambda_(job.sad_lambda) {
        least_colour_ = *std::min_element(costs_.colour.begin(), costs_.colour.end());
        least_pattern_ = *std::min_element(costs_.pattern.begin(), costs_.pattern.end());
        least_run_ = *std::min_element(costs_.run.begin(), costs_.run.end());
        least_coded_type_ = INFINITE_COST;
        for (int t = 0; t < BLOCK_TYPE_COUNT; ++t) {
            if (t != BLOCK_SKIP && t != BLOCK_DOUBLED) {
                least_coded_type_ = std::min(least_coded_type_, double(costs_.block_type[t]));
            }
        }
    }

    void code_band(int y, BlockCounts* counts) {
        last_intra_dc_ = 1024;
        last_inter_dc_ = 0;
        const int rows_here = std::min(2, (source_.height - y) / 8);
        for (int x = 0; x < source_.width; x += 16) {
            const int cols_here = std::min(2, (source_.width - x) / 8);
            code_area(x, y, cols_here, rows_here, counts);
        }
    }

private:
    const Plane& source_;
    const PlaneEncodeParams& params_;
    const Plane& reference_;
    const StreamCosts& costs_;
    const std::vector<int8_t>& previous_motion_;
    Plane& recon_;
    std::vector<int8_t>& motion_;
    std::vector<RowValues>& rows_;
    std::vector<int>& row_runs_;
    int blocks_w_ = 0;
    int run_capacity_ = 0;
    double lambda_ = 1, sad_lambda_ = 1;
    int last_intra_dc_ = 1024;
    int last_inter_dc_ = 0;
    BlockCode best_[4], candidate_, best_doubled_;
    // The fewest bits one value of a stream can cost: what a candidate costs at the least tells
    // whether it can beat the best so far before it is built.
    double least_colour_ = 0, least_pattern_ = 0, least_run_ = 0;
    double least_coded_type_ = 0;  // the cheapest type value of a plain block other than skip

    // A DCT block carries at least its DC difference, its pass count and its quantiser.
    static constexpr double LEAST_DCT_BITS = 1.5 + 4 + 4;

    bool may_beat(const BlockCode& best, double least_bits) const { return lambda_ * least_bits < best.cost; }

    bool slow() const { return params_.preset == SearchPreset::SLOW; }
    bool fast() const { return params_.preset == SearchPreset::FAST; }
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
    bool build_runs(const uint8_t* src, BlockCode& c, int weight, int row, double bound) {
        if (row_runs_[row] + 128 > run_capacity_) {
            return false;
        }
        struct Choice {
            double cost = INFINITE_COST;
            int path = 0;
            uint8_t seq[64];
        } best;
        // The paths along which the colour varies least are the ones runs can follow.
        int variation[16];
        int order[16];
        for (int s = 0; s < 16; ++s) {
            variation[s] = 0;
            for (int i = 1; i < 64; ++i) {
                variation[s] += std::abs(int{src[RUN_SCAN_PATHS[s][i]]} - src[RUN_SCAN_PATHS[s][i - 1]]);
            }
            order[s] = s;
        }
        const int paths_tried = slow() ? 2 : 1;
        std::partial_sort(order, order + paths_tried, order + 16,
                          [&](int a, int b) { return variation[a] < variation[b]; });
        // Flattening tolerances grow with lambda: coarser runs only pay when bits are dear.
        const int step = std::max(1, static_cast<int>(std::lround(0.5 * std::sqrt(lambda_))));
        const int all_tolerances[] = {0, step, 2 * step + 1};
        const int fast_tolerances[] = {step};
        const int* tolerances = fast() ? fast_tolerances : all_tolerances;
        const int tolerance_count = fast() ? 1 : slow() ? 3 : 2;
        const double fixed = lambda_ * (c.rate + 4);
        for (int t = 0; t < tolerance_count; ++t) {
            const int tolerance = tolerances[t];
            for (int k = 0; k < paths_tried; ++k) {
                const int s = order[k];
                uint8_t flattened[64];
                flatten(src, RUN_SCAN_PATHS[s], tolerance, flattened);
                int changes = 0;
                double distortion = 0;
                for (int i = 0; i < 64; ++i) {
                    changes += i > 0 && flattened[i] != flattened[i - 1];
                    const int d = int{flattened[i]} - src[RUN_SCAN_PATHS[s][i]];
                    distortion += d * d;
                }
                if (changes > 40) {
                    continue;  // hardly two neighbours alike: runs cannot beat the other types
                }
                // Every stretch of one colour writes that colour at least once.
                if (distortion * weight + fixed + lambda_ * (changes + 1) * least_colour_ >= bound) {
                    continue;
                }
                const double budget = (std::min(bound, best.cost) - distortion * weight - fixed) / lambda_;
                const double cost = distortion * weight + fixed + lambda_ * parse_runs(flattened, nullptr, budget);
                if (cost < best.cost) {
                    best.cost = cost;
                    best.path = s;
                    std::memcpy(best.seq, flattened, 64);
                }
            }
        }
        if (best.cost == INFINITE_COST) {
            return false;
        }
        c.direct.put_bits(static_cast<uint32_t>(best.path), 4);
        c.rate += 4 + parse_runs(best.seq, &c);
        for (int i = 0; i < 64; ++i) {
            c.recon[RUN_SCAN_PATHS[best.path][i]] = best.seq[i];
        }
        return true;
    }

    void flatten(const uint8_t* src, const uint8_t* path, int tolerance, uint8_t* out) const {
        int i = 0;
        while (i < 64) {
            int lo = src[path[i]], hi = lo, sum = lo, j = i + 1;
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
            const int colour = legal_colour((2 * sum + (j - i)) / (2 * (j - i)));
            for (int k = i; k < j; ++k) {
                out[k] = static_cast<uint8_t>(tolerance == 0 ? legal_colour(src[path[k]]) : colour);
            }
            i = j;
        }
    }

    // Cheapest parse of a colour sequence into runs; with c, records it there. A parse that reaches
    // budget bits is of no use, so partial parses as dear are not carried on (the result is then
    // at least budget, not exact).
    double parse_runs(const uint8_t* seq, BlockCode* c, double budget = INFINITE_COST) const {
        double best[65];
        int from[65];
        bool same[65];
        std::fill(best, best + 65, INFINITE_COST);
        best[0] = 0;
        for (int i = 0; i < 64; ++i) {
            if (best[i] >= budget) {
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
                c->direct.put_bit(same[end] ? 1 : 0);
                if (same[end]) {
                    c->colours[c->colour_count++] = seq[start];
                } else {
                    for (int i = start; i < end; ++i) {
                        c->colours[c->colour_count++] = seq[i];
                    }
                }
            }
        }
        return best[64];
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
    // cannot be kept inside 0 to 255.
    bool build_intra(const uint8_t* src, const double* raw, int q, BlockCode& c) {
        const int32_t* table = intra_quant_table(q);
        int16_t coef[64];
        const double rounding = 0.62;
        coef[0] = static_cast<int16_t>(std::clamp(static_cast<int>(std::lround(coefficient_for(raw[0], table[0]))), 0, 2047));
        quantise_ac(raw, table, rounding, coef);
        int32_t out[64];
        for (int attempt = 0;; ++attempt) {
            inverse_dct_exact(coef, table, out);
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
        (void)src;
        for (int i = 0; i < 64; ++i) {
            c.recon[i] = static_cast<uint8_t>(out[i]);
        }
        c.dc_stream = STREAM_INTRA_DC;
        c.dc = coef[0];
        c.rate += bit_length(static_cast<unsigned>(std::abs(c.dc - last_intra_dc_))) + 1.5;
        write_block_coefficients(c, coef, q);
        return true;
    }

    void write_block_coefficients(BlockCode& c, const int16_t* coef, int q) {
        int16_t by_number[64];
        for (int k = 0; k < 64; ++k) {
            by_number[k] = coef[COEFFICIENT_ORDER[k]];
        }
        const size_t before = c.direct.bit_count();
        write_coefficients(c.direct, by_number);
        c.direct.put_bits(static_cast<uint32_t>(q), 4);
        c.rate += static_cast<double>(c.direct.bit_count() - before);
    }

    // ---- blocks that use the previous frame ----

    const uint8_t* reference_at(int x, int y) const { return reference_.row(y) + x; }

    int sad(const uint8_t* src, int x, int y, int limit) const {
        const uint8_t* ref = reference_at(x, y);
        int sum = 0;
        for (int r = 0; r < 8; ++r) {
            for (int j = 0; j < 8; ++j) {
                sum += std::abs(int{src[r * 8 + j]} - ref[j]);
            }
            if (sum >= limit) {
                return sum;
            }
            ref += reference_.width;
        }
        return sum;
    }

    bool motion_allowed(int x, int y, int mx, int my) const {
        return std::abs(mx) <= MOTION_RANGE && std::abs(my) <= MOTION_RANGE && x + mx >= 0 && y + my >= 0 &&
               x + mx <= source_.width - 8 && y + my <= source_.height - 8;
    }

    double motion_bits(int mx, int my) const { return costs_.x_offset[mx + 15] + costs_.y_offset[my + 15]; }

    void search_motion(const uint8_t* src, int x, int y, int& best_x, int& best_y) const {
        double best = INFINITE_COST;
        best_x = best_y = 0;
        auto try_offset = [&](int mx, int my) {
            if (!motion_allowed(x, y, mx, my)) {
                return;
            }
            const double bound = best - sad_lambda_ * motion_bits(mx, my);
            const int limit = bound >= 1e9 ? 1 << 30 : static_cast<int>(std::max(0.0, bound)) + 1;
            const double cost = sad(src, x + mx, y + my, limit) + sad_lambda_ * motion_bits(mx, my);
            if (cost < best) {
                best = cost;
                best_x = mx;
                best_y = my;
            }
        };
        try_offset(0, 0);
        const size_t index = static_cast<size_t>(y / 8) * blocks_w_ + x / 8;
        try_offset(previous_motion_[2 * index], previous_motion_[2 * index + 1]);
        if (x >= 8) {
            try_offset(motion_[2 * (index - 1)], motion_[2 * (index - 1) + 1]);
        }
        // The block above is this band's only in the band's second row; above the band, last
        // frame's choice stands in for it.
        if (y % 16 != 0) {
            try_offset(motion_[2 * (index - blocks_w_)], motion_[2 * (index - blocks_w_) + 1]);
        } else if (y >= 8) {
            try_offset(previous_motion_[2 * (index - blocks_w_)], previous_motion_[2 * (index - blocks_w_) + 1]);
        }
        // A coarse grid catches motion the neighbours do not predict; fast relies on them.
        const int grid = slow() ? 4 : 8;
        const int reach = slow() ? 12 : 8;
        for (int my = -reach; !fast() && my <= reach; my += grid) {
            for (int mx = -reach; mx <= reach; mx += grid) {
                try_offset(mx, my);
            }
        }
        const int first_step = fast() ? 1 : 2;
        for (int step = first_step; step >= 1; --step) {
            for (int iteration = 0; iteration < 8; ++iteration) {
                const int cx = best_x, cy = best_y;
                for (int dy = -step; dy <= step; dy += step) {
                    for (int dx = -step; dx <= step; dx += step) {
                        if (dx != 0 || dy != 0) {
                            try_offset(cx + dx, cy + dy);
                        }
                    }
                }
                if (cx == best_x && cy == best_y) {
                    break;
                }
            }
        }
    }

    void set_motion(BlockCode& c, int mx, int my) {
        c.has_motion = true;
        c.mx = mx;
        c.my = my;
        c.rate += motion_bits(mx, my);
    }

    // Returns true when skip is so cheap that no other plain block can beat it.
    bool try_inter_blocks(const uint8_t* src, int x, int y, BlockCode& best) {
        // Skip
        candidate_.reset(BLOCK_SKIP);
        read_block(reference_, x, y, candidate_.recon, 8);
        candidate_.rate = type_bits(BLOCK_SKIP);
        finish(candidate_, src, 8);
        keep_if_better(best, candidate_);
        if (!may_beat(best, least_coded_type_)) {
            return true;
        }

        int mx, my;
        search_motion(src, x, y, mx, my);
        uint8_t pred[64];
        read_block(reference_, x + mx, y + my, pred, 8);
        const size_t index = static_cast<size_t>(y / 8) * blocks_w_ + x / 8;
        motion_[2 * index] = static_cast<int8_t>(mx);
        motion_[2 * index + 1] = static_cast<int8_t>(my);

        candidate_.reset(BLOCK_MOTION);
        std::memcpy(candidate_.recon, pred, 64);
        candidate_.rate = type_bits(BLOCK_MOTION);
        set_motion(candidate_, mx, my);
        finish(candidate_, src, 8);
        keep_if_better(best, candidate_);

        if (!fast() && may_beat(best, type_bits(BLOCK_MOTION_RESIDUE) + motion_bits(mx, my) + 7)) {
            try_residue(src, pred, mx, my, best);
        }
        if (!may_beat(best, type_bits(BLOCK_INTER) + motion_bits(mx, my) + LEAST_DCT_BITS)) {
            return false;
        }

        int32_t diff[64];
        for (int i = 0; i < 64; ++i) {
            diff[i] = int{src[i]} - pred[i];
        }
        double raw[64];
        forward_dct(diff, raw);
        for_quantisers(
            [&](int q) {
                candidate_.reset(BLOCK_INTER);
                candidate_.rate = type_bits(BLOCK_INTER);
                set_motion(candidate_, mx, my);
                if (build_inter(pred, raw, q, candidate_)) {
                    finish(candidate_, src, 8);
                    keep_if_better(best, candidate_);
                }
            },
            [&] { return best.type == BLOCK_INTER; });
        return false;
    }

    bool build_inter(const uint8_t* pred, const double* raw, int q, BlockCode& c) {
        const int32_t* table = inter_quant_table(q);
        int16_t coef[64];
        const double rounding = 0.55;
        coef[0] = static_cast<int16_t>(
            std::clamp(static_cast<int>(std::lround(coefficient_for(raw[0], table[0]))), -1023, 1023));
        quantise_ac(raw, table, rounding, coef);
        int32_t out[64];
        for (int attempt = 0;; ++attempt) {
            inverse_dct_exact(coef, table, out);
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
        write_block_coefficients(c, coef, q);
        return true;
    }

    void try_residue(const uint8_t* src, const uint8_t* pred, int mx, int my, BlockCode& best) {
        const int all_zones[] = {0, 2, 4};
        const int one_zone[] = {2};
        const int* zones = slow() ? all_zones : one_zone;
        const int zone_count = slow() ? 3 : 1;
        for (int z = 0; z < zone_count; ++z) {
            const int dead_zone = zones[z];
            int8_t values[64];
            bool any = false;
            for (int k = 0; k < 64; ++k) {
                const int i = COEFFICIENT_ORDER[k];
                int r = std::clamp(int{src[i]} - pred[i], -RESIDUE_LIMIT, RESIDUE_LIMIT);
                if (std::abs(r) <= dead_zone) {
                    r = 0;
                }
                values[k] = static_cast<int8_t>(r);
                any = any || r != 0;
            }
            if (!any) {
                continue;
            }
            const std::vector<ResidueChange> plan = plan_residue(values);
            // Walk the changes, keeping the cut with the smallest cost.
            int current[64];
            int64_t distortion = 0;
            for (int i = 0; i < 64; ++i) {
                current[i] = pred[i];
                const int d = int{src[i]} - pred[i];
                distortion += d * d;
            }
            const double fixed = type_bits(BLOCK_MOTION_RESIDUE) + motion_bits(mx, my) + 7;
            double best_cost = INFINITE_COST;
            int best_cut = 0;
            const int limit = std::min<int>(static_cast<int>(plan.size()), RESIDUE_CHANGE_LIMIT);
            for (int k = 0; k < limit; ++k) {
                const int i = COEFFICIENT_ORDER[plan[k].number];
                const int before = int{src[i]} - current[i];
                current[i] = pred[i] + plan[k].value;
                const int after = int{src[i]} - current[i];
                distortion += after * after - before * before;
                const double cost = double(distortion) + lambda_ * (fixed + plan[k].bits_after);
                if (cost < best_cost) {
                    best_cost = cost;
                    best_cut = k + 1;
                }
            }
            if (best_cost >= best.cost) {
                continue;
            }
            candidate_.reset(BLOCK_MOTION_RESIDUE);
            candidate_.rate = type_bits(BLOCK_MOTION_RESIDUE);
            set_motion(candidate_, mx, my);
            int8_t applied[64] = {};
            for (int k = 0; k < best_cut; ++k) {
                applied[plan[k].number] = plan[k].value;
            }
            for (int k = 0; k < 64; ++k) {
                const int i = COEFFICIENT_ORDER[k];
                candidate_.recon[i] = static_cast<uint8_t>(pred[i] + applied[k]);
            }
            const size_t before_bits = candidate_.direct.bit_count();
            write_residue(candidate_.direct, values, best_cut);
            candidate_.rate += static_cast<double>(candidate_.direct.bit_count() - before_bits);
            finish(candidate_, src, 8);
            keep_if_better(best, candidate_);
        }
    }

    // ---- one 8 x 8 block, all types ----

    void best_plain_block(int x, int y, BlockCode& best) {
        uint8_t src[64];
        read_block(source_, x, y, src, 8);
        best.reset(BLOCK_FILL);
        const int row = y / 8;

        if (!params_.key && try_inter_blocks(src, x, y, best)) {
            return;
        }
        candidate_.reset(BLOCK_FILL);
        candidate_.rate = type_bits(BLOCK_FILL);
        build_fill(src, candidate_);
        finish(candidate_, src, 8);
        keep_if_better(best, candidate_);
        if (best.distortion == 0 && best.type != BLOCK_MOTION_RESIDUE) {
            return;  // nothing can be cheaper than an exact fill or skip
        }

        candidate_.reset(BLOCK_TWO_COLOUR);
        candidate_.rate = type_bits(BLOCK_TWO_COLOUR);
        if (may_beat(best, candidate_.rate + 2 * least_colour_ + 8 * least_pattern_) &&
            build_two_colour(src, candidate_)) {
            finish(candidate_, src, 8);
            keep_if_better(best, candidate_);
        }
        candidate_.reset(BLOCK_RAW);
        candidate_.rate = type_bits(BLOCK_RAW);
        if (may_beat(best, candidate_.rate + 64 * least_colour_)) {
            build_raw(src, candidate_);
            finish(candidate_, src, 8);
            keep_if_better(best, candidate_);
        }
        if (!may_beat(best, type_bits(BLOCK_INTRA) + LEAST_DCT_BITS) &&
            !may_beat(best, type_bits(BLOCK_RUNS) + 4 + 4 * (least_run_ + 1) + least_colour_)) {
            return;
        }

        if (may_beat(best, type_bits(BLOCK_INTRA) + LEAST_DCT_BITS)) {
            int32_t samples[64];
            for (int i = 0; i < 64; ++i) {
                samples[i] = src[i];
            }
            double raw[64];
            forward_dct(samples, raw);
            for_quantisers(
                [&](int q) {
                    candidate_.reset(BLOCK_INTRA);
                    candidate_.rate = type_bits(BLOCK_INTRA);
                    if (build_intra(src, raw, q, candidate_)) {
                        finish(candidate_, src, 8);
                        keep_if_better(best, candidate_);
                    }
                },
                [&] { return best.type == BLOCK_INTRA; });
        }
        // Runs are the dearest to search, so they come last, bounded by the best so far.
        candidate_.reset(BLOCK_RUNS);
        candidate_.rate = type_bits(BLOCK_RUNS);
        if (may_beat(best, candidate_.rate + 4 + 4 * (least_run_ + 1) + least_colour_) &&
            build_runs(src, candidate_, 1, row, best.cost)) {
            finish(candidate_, src, 8);
            keep_if_better(best, candidate_);
        }
    }

    // ---- a 16 x 16 area as one doubled block ----

    static void double_up(const uint8_t* small, uint8_t* large) {
        for (int r = 0; r < 16; ++r) {
            for (int j = 0; j < 16; ++j) {
                large[r * 16 + j] = small[(r / 2) * 8 + j / 2];
            }
        }
    }

    void try_doubled_subtype(int subtype, const uint8_t* area, BlockCode& best) {
        uint8_t small[64];
        std::memcpy(small, candidate_.recon, 64);
        double_up(small, candidate_.recon);
        candidate_.type = BLOCK_DOUBLED;
        candidate_.subtype = subtype;
        candidate_.rate += 2 * type_bits(BLOCK_DOUBLED) + costs_.subtype[subtype];
        finish(candidate_, area, 16);
        keep_if_better(best, candidate_);
    }

    // plain_cost: what the four plain blocks cost, which the doubled block must beat.
    void best_doubled_block(int x, int y, double plain_cost, BlockCode& best) {
        uint8_t area[256], src[64];
        read_block(source_, x, y, area, 16);
        for (int r = 0; r < 8; ++r) {
            for (int j = 0; j < 8; ++j) {
                const int sum = area[(2 * r) * 16 + 2 * j] + area[(2 * r) * 16 + 2 * j + 1] +
                                area[(2 * r + 1) * 16 + 2 * j] + area[(2 * r + 1) * 16 + 2 * j + 1];
                src[r * 8 + j] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
        best.reset(BLOCK_DOUBLED);

        candidate_.reset(BLOCK_DOUBLED);
        build_fill(src, candidate_);
        try_doubled_subtype(BLOCK_FILL, area, best);

        candidate_.reset(BLOCK_DOUBLED);
        if (build_two_colour(src, candidate_)) {
            try_doubled_subtype(BLOCK_TWO_COLOUR, area, best);
        }
        candidate_.reset(BLOCK_DOUBLED);
        // Runs of the half-size block are judged at four times their distortion there, which
        // leaves out the spread inside each 2 x 2 square: the faster searches count it against
        // the plain blocks' cost.
        const double runs_bound =
            slow() ? INFINITE_COST
                   : std::min(best.cost, plain_cost) - square_spread(x, y) - lambda_ * 2 * type_bits(BLOCK_DOUBLED);
        if (!fast() && build_runs(src, candidate_, 4, y / 8, runs_bound)) {
            try_doubled_subtype(BLOCK_RUNS, area, best);
        }
        candidate_.reset(BLOCK_DOUBLED);
        build_raw(src, candidate_);
        try_doubled_subtype(BLOCK_RAW, area, best);

        int32_t samples[64];
        for (int i = 0; i < 64; ++i) {
            samples[i] = src[i];
        }
        double raw[64];
        forward_dct(samples, raw);
        for_quantisers(
            [&](int q) {
                candidate_.reset(BLOCK_DOUBLED);
                if (build_intra(src, raw, q, candidate_)) {
                    try_doubled_subtype(BLOCK_INTRA, area, best);
                }
            },
            [&] { return best.subtype == BLOCK_INTRA; });
    }

    // ---- committing choices ----

    void append_values(RowValues& row, const BlockCode& c) {
        row.values[STREAM_BLOCK_TYPE].push_back(c.type);
        if (c.type == BLOCK_DOUBLED) {
            row.values[STREAM_SUBTYPE].push_back(c.subtype);
        }
        if (c.has_motion) {
            row.values[STREAM_X_OFFSET].push_back(c.mx);
            row.values[STREAM_Y_OFFSET].push_back(c.my);
        }
        if (c.dc_stream >= 0) {
            row.values[c.dc_stream].push_back(c.dc);
            (c.dc_stream == STREAM_INTRA_DC ? last_intra_dc_ : last_inter_dc_) = c.dc;
        }
        for (int i = 0; i < c.colour_count; ++i) {
            row.values[STREAM_COLOUR].push_back(c.colours[i]);
        }
        for (int i = 0; i < c.pattern_count; ++i) {
            row.values[STREAM_PATTERN].push_back(c.patterns[i]);
        }
        for (int i = 0; i < c.run_count; ++i) {
            row.values[STREAM_RUN].push_back(c.runs[i]);
        }
        row.direct.append(c.direct);
    }

    void commit(const BlockCode& c, int x, int y, int size, BlockCounts* counts) {
        RowValues& row = rows_[y / 8];
        append_values(row, c);
        row_runs_[y / 8] += c.run_count;
        for (int r = 0; r < size; ++r) {
            std::memcpy(recon_.row(y + r) + x, c.recon + r * size, static_cast<size_t>(size));
        }
        if (c.has_motion) {
            const size_t index = static_cast<size_t>(y / 8) * blocks_w_ + x / 8;
            motion_[2 * index] = static_cast<int8_t>(c.mx);
            motion_[2 * index + 1] = static_cast<int8_t>(c.my);
        }
        if (counts != nullptr) {
            counts->type[c.type] += 1;
            if (c.type == BLOCK_DOUBLED) {
                counts->doubled_subtype[c.subtype] += 1;
            }
        }
    }

    // A doubled block repeats each value over 2 x 2 pixels, so it misses each pixel of a square by
    // at least its distance from the square's mean: when that alone costs more than the plain
    // blocks, the doubled search is not worth making.
    bool doubled_can_win(int x, int y, double plain_cost) const {
        return square_spread(x, y) + lambda_ * 2 * type_bits(BLOCK_DOUBLED) < plain_cost;
    }

    // The sum of squared distances of the pixels of a 16 x 16 area from the means of their 2 x 2 squares.
    double square_spread(int x, int y) const {
        int64_t spread4 = 0;  // 4 x the sum
        for (int r = 0; r < 16; r += 2) {
            const uint8_t* top = source_.row(y + r) + x;
            const uint8_t* bottom = source_.row(y + r + 1) + x;
            for (int j = 0; j < 16; j += 2) {
                const int a = top[j], b = top[j + 1], c = bottom[j], d = bottom[j + 1];
                const int sum = a + b + c + d;
                spread4 += 4 * (a * a + b * b + c * c + d * d) - sum * sum;
            }
        }
        return static_cast<double>(spread4) / 4;
    }

    void code_area(int x, int y, int cols, int rows, BlockCounts* counts) {
        double plain_cost = 0;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                best_plain_block(x + 8 * c, y + 8 * r, best_[r * 2 + c]);
                plain_cost += best_[r * 2 + c].cost;
            }
        }
        if (rows == 2 && cols == 2 && doubled_can_win(x, y, plain_cost)) {
            best_doubled_block(x, y, plain_cost, best_doubled_);
            if (best_doubled_.cost < plain_cost) {
                commit(best_doubled_, x, y, 16, counts);
                // The odd row repeats the doubled type and takes nothing else.
                rows_[y / 8 + 1].values[STREAM_BLOCK_TYPE].push_back(BLOCK_DOUBLED);
                return;
            }
        }
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                commit(best_[r * 2 + c], x + 8 * c, y + 8 * r, 8, counts);
            }
        }
    }
};

// Decides every band of a plane, on up to params.threads threads, then writes the streams in order.
bool code_plane_once(const Plane& source, const PlaneEncodeParams& params, PlaneHistory& history, BitWriter& out,
                     BlockCounts* counts, std::string* error) {
    const int blocks_w = source.width / 8;
    const int blocks_h = source.height / 8;
    Plane recon;
    recon.resize(source.width, source.height);
    std::vector<int8_t> motion(static_cast<size_t>(blocks_w) * blocks_h * 2, 0);
    if (history.motion.size() != motion.size()) {
        history.motion.assign(motion.size(), 0);
    }
    std::vector<RowValues> rows(static_cast<size_t>(blocks_h));
    std::vector<int> row_runs(static_cast<size_t>(blocks_h), 0);
    const StreamCosts costs = history.costs;

    PlaneJob job;
    job.source = &source;
    job.params = &params;
    job.reference = &history.reconstruction;
    job.costs = &costs;
    job.previous_motion = &history.motion;
    job.recon = &recon;
    job.motion = &motion;
    job.rows = &rows;
    job.row_runs = &row_runs;
    job.blocks_w = blocks_w;
    job.run_capacity = stream_capacity(STREAM_RUN, source.width);
    job.lambda = params.lambda;
    job.sad_lambda = std::sqrt(params.lambda);

    const int bands = (source.height + 15) / 16;
    std::vector<BlockCounts> band_counts(static_cast<size_t>(bands));
    std::atomic<int> next_band{0};
    auto work = [&] {
        BandSearch search(job);
        for (int band = next_band.fetch_add(1); band < bands; band = next_band.fetch_add(1)) {
            search.code_band(band * 16, &band_counts[static_cast<size_t>(band)]);
        }
    };
    const int threads = std::clamp(params.threads, 1, bands);
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(threads - 1));
    for (int t = 1; t < threads; ++t) {
        helpers.emplace_back(work);
    }
    work();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    if (counts != nullptr) {
        for (const BlockCounts& c : band_counts) {
            counts->add(c);
        }
    }

    PlaneStreamOptions options;
    options.width = source.width;
    options.sign_magnitude_colours = params.sign_magnitude_colours;
    if (!write_plane_streams(out, options, rows, &history.costs, error)) {
        return false;
    }
    history.costs_measured = true;
    history.reconstruction = std::move(recon);
    history.motion = std::move(motion);
    return true;
}

}  // namespace

bool encode_plane(const Plane& source, const PlaneEncodeParams& params, PlaneHistory& history, BitWriter& out,
                  BlockCounts* counts, std::string* error) {
    if (source.width % 8 != 0 || source.height % 8 != 0 || source.width <= 0 || source.height <= 0) {
        if (error != nullptr) {
            *error = "plane size is not a multiple of 8";
        }
        return false;
    }
    PlaneEncodeParams effective = params;
    if (history.reconstruction.width != source.width || history.reconstruction.height != source.height) {
        effective.key = true;
    }
    if (!history.costs_measured) {
        // A first look with guessed costs measures the real ones for the decisions that count.
        PlaneHistory trial = history;
        BitWriter scratch;
        code_plane_once(source, effective, trial, scratch, nullptr, nullptr);
        history.costs = trial.costs;
        history.costs_measured = true;
    }
    return code_plane_once(source, effective, history, out, counts, error);
}

}  // namespace kivo::encoder
