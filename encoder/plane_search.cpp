#include "encoder/plane_search.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "encoder/encoder_kernels.h"
#include "encoder/plane_candidates.h"

namespace kivo::encoder::plane {
namespace {

// motion_bits indexes its cost tables with the offset plus 15, so offsets must stay within -15 to
// 15.
constexpr int MOTION_RANGE = 15;

// Decides the blocks of one band (16 rows of pixels) from left to right. A band reads nothing
// another band of the same plane writes, so bands can be decided in any order, or at once, and
// give the same choices.
class BandSearch : private BlockCandidates {
  public:
    explicit BandSearch(const PlaneJob& job)
        : BlockCandidates(*job.params, *job.costs, job.lambda),
          source_(*job.source),
          reference_(*job.reference),
          previous_motion_(*job.previous_motion),
          recon_(*job.recon),
          motion_(*job.motion),
          rows_(*job.rows),
          row_runs_(*job.row_runs),
          blocks_w_(job.blocks_w),
          run_capacity_(job.run_capacity),
          sad_lambda_(job.sad_lambda),
          motion_weight_(motion_weights()) {}

    // Both DC predictions restart here, whichever band this object coded before; without that the
    // choices would depend on how threads share the bands. A plane whose height is an odd number
    // of blocks leaves its last band one block row.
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
    const Plane& reference_;
    const std::vector<int8_t>& previous_motion_;
    Plane& recon_;
    std::vector<int8_t>& motion_;
    std::vector<RowValues>& rows_;
    std::vector<int>& row_runs_;
    int blocks_w_ = 0;
    int run_capacity_ = 0;
    double sad_lambda_ = 1;
    std::array<double, (2 * MOTION_RANGE + 1) * (2 * MOTION_RANGE + 1)> motion_weight_;
    decltype(EncoderKernels::sad_8x8) sad_8x8_ = encoder_kernels().sad_8x8;
    decltype(EncoderKernels::sad_8x8_at) sad_8x8_at_ = encoder_kernels().sad_8x8_at;
    decltype(EncoderKernels::forward_dct) forward_dct_wide_ = encoder_kernels().forward_dct;
    const ForwardDctMatrices& dct_matrices_ = forward_dct_matrices();
    BlockCode best_[4], candidate_, best_doubled_, first_inter_;
    // The area of the doubled search: each 2 x 2 square's sum, and the sum of its pixels' squares.
    int square_sums_[64] = {};
    int64_t area_squares_ = 0;
    // Fast's measures of what each transform would code (inter -1: the difference was not measured).
    int64_t inter_ac_energy_ = -1, intra_ac_energy_ = 0;

    // Each row's run stream has room for a block's runs.
    bool runs_fit(int row) const { return row_runs_[row] + 128 <= run_capacity_; }

    // ---- blocks that use the previous frame ----

    const uint8_t* reference_at(int x, int y) const { return reference_.row(y) + x; }

    // Stops after half the block when that half alone reaches limit: a sum at least limit loses
    // whatever its exact value.
    int sad(const uint8_t* src, int x, int y, int limit) const {
        return sad_8x8_(src, reference_at(x, y), static_cast<size_t>(reference_.width), limit);
    }

    // The offsets a block at x, y may take: within the range and the plane, from lo to hi on each axis.
    struct MotionWindow {
        int lo_x, hi_x, lo_y, hi_y;
        bool allows(int mx, int my) const { return mx >= lo_x && mx <= hi_x && my >= lo_y && my <= hi_y; }
    };
    MotionWindow motion_window(int x, int y) const {
        return {std::max(-MOTION_RANGE, -x), std::min(MOTION_RANGE, source_.width - 8 - x),
                std::max(-MOTION_RANGE, -y), std::min(MOTION_RANGE, source_.height - 8 - y)};
    }

    // The search's weight of each offset's bits, made once for the plane as each try made it.
    std::array<double, (2 * MOTION_RANGE + 1) * (2 * MOTION_RANGE + 1)> motion_weights() const {
        std::array<double, (2 * MOTION_RANGE + 1) * (2 * MOTION_RANGE + 1)> w{};
        for (int my = -MOTION_RANGE; my <= MOTION_RANGE; ++my) {
            for (int mx = -MOTION_RANGE; mx <= MOTION_RANGE; ++mx) {
                w[static_cast<size_t>((my + MOTION_RANGE) * (2 * MOTION_RANGE + 1) + mx + MOTION_RANGE)] =
                    sad_lambda_ * motion_bits(mx, my);
            }
        }
        return w;
    }

    // The squared error of src against the reference's 8 x 8 block at (x, y), read from the plane
    // itself: a copy of the block just stored a row at a time is read back wider, which waits for
    // the stores to land.
    int64_t reference_error(const uint8_t* src, int x, int y) const {
        int32_t sum = 0;
        for (int r = 0; r < 8; ++r) {
            const uint8_t* a = reference_at(x, y + r);
            for (int j = 0; j < 8; ++j) {
                const int d = int{src[r * 8 + j]} - int{a[j]};
                sum += d * d;
            }
        }
        return sum;
    }

    void search_motion(const uint8_t* src, int x, int y, int& best_x, int& best_y) const {
        double best = INFINITE_COST;
        best_x = best_y = 0;
        const MotionWindow window = motion_window(x, y);
        auto try_offset = [&](int mx, int my) {
            if (!window.allows(mx, my)) {
                return;
            }
            const double weight = motion_weight_[static_cast<size_t>(
                (my + MOTION_RANGE) * (2 * MOTION_RANGE + 1) + mx + MOTION_RANGE)];
            const double bound = best - weight;
            const int limit = bound >= 1e9 ? 1 << 30 : static_cast<int>(std::max(0.0, bound)) + 1;
            const double cost = sad(src, x + mx, y + my, limit) + weight;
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
            try_offset(previous_motion_[2 * (index - blocks_w_)],
                       previous_motion_[2 * (index - blocks_w_) + 1]);
        }
        // A coarse grid catches motion the neighbours do not predict; fast relies on them.
        // A grid of 4 finds motion of a few pixels a frame that the refinement from a coarser
        // grid misses; slow reaches further out.
        //
        // The grid's rows and the refinement's neighbours are each summed at once and then weighed
        // in the order of the tries: a sum cut short by a limit only ever lost, so whole sums give
        // the same choices, and they need not wait on the best so far.
        const uint8_t* here = reference_at(x, y);
        const ptrdiff_t pitch = reference_.width;
        int tried_x[8], tried_y[8], sums[8];
        ptrdiff_t offsets[8];
        int tried = 0;
        const auto add_try = [&](int mx, int my) {
            if (window.allows(mx, my)) {
                tried_x[tried] = mx;
                tried_y[tried] = my;
                offsets[tried] = my * pitch + mx;
                ++tried;
            }
        };
        const auto weigh_tries = [&] {
            sad_8x8_at_(src, here, static_cast<size_t>(pitch), offsets, tried, sums);
            for (int i = 0; i < tried; ++i) {
                const double cost =
                    sums[i] +
                    motion_weight_[static_cast<size_t>((tried_y[i] + MOTION_RANGE) * (2 * MOTION_RANGE + 1) +
                                                       tried_x[i] + MOTION_RANGE)];
                if (cost < best) {
                    best = cost;
                    best_x = tried_x[i];
                    best_y = tried_y[i];
                }
            }
            tried = 0;
        };
        const int grid = 4;
        const int reach = slow() ? 12 : 8;  // at most 7 tries a row
        for (int my = -reach; !fast() && my <= reach; my += grid) {
            for (int mx = -reach; mx <= reach; mx += grid) {
                add_try(mx, my);
            }
            weigh_tries();
        }
        // Fast refines along the four axis steps alone.
        // A step's way back leads to the offset it came from, which cannot win again.
        if (fast_cuts()) {
            int from_x = 0, from_y = 0;  // the step just taken
            for (int iteration = 0; iteration < 8; ++iteration) {
                const int cx = best_x, cy = best_y;
                for (const auto& [dx, dy] :
                     {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
                    if (dx != -from_x || dy != -from_y) {
                        try_offset(cx + dx, cy + dy);
                    }
                }
                if (cx == best_x && cy == best_y) {
                    break;
                }
                from_x = best_x - cx;
                from_y = best_y - cy;
            }
            return;
        }
        const int first_step = fast() ? 1 : 2;
        for (int step = first_step; step >= 1; --step) {
            for (int iteration = 0; iteration < 8; ++iteration) {
                const int cx = best_x, cy = best_y;
                for (int dy = -step; dy <= step; dy += step) {
                    for (int dx = -step; dx <= step; dx += step) {
                        if (dx != 0 || dy != 0) {
                            add_try(cx + dx, cy + dy);
                        }
                    }
                }
                weigh_tries();
                if (cx == best_x && cy == best_y) {
                    break;
                }
            }
        }
    }

    // Returns true when skip is so cheap that no other plain block can beat it.
    bool try_inter_blocks(const uint8_t* src, int x, int y, BlockCode& best) {
        // Skip, the first candidate, is the best so far: it is built in place. So is motion, and
        // only when its cost, known from the prediction alone, beats skip's.
        best.reset(BLOCK_SKIP);
        read_block(reference_, x, y, best.recon, 8);
        best.rate = type_bits(BLOCK_SKIP);
        best.distortion = static_cast<double>(reference_error(src, x, y));
        best.cost = best.distortion + lambda_ * best.rate;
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

        const double motion_rate = type_bits(BLOCK_MOTION) + motion_bits(mx, my);
        const double motion_distortion = static_cast<double>(reference_error(src, x + mx, y + my));
        if (motion_distortion + lambda_ * motion_rate < best.cost) {
            best.reset(BLOCK_MOTION);
            std::memcpy(best.recon, pred, 64);
            best.rate = type_bits(BLOCK_MOTION);
            set_motion(best, mx, my);
            best.distortion = motion_distortion;
            best.cost = best.distortion + lambda_ * best.rate;
        }

        const double least_inter = type_bits(BLOCK_INTER) + motion_bits(mx, my) + LEAST_DCT_BITS;
        int32_t diff[64];
        double raw[64];
        bool diff_made = false;
        const auto make_diff = [&] {
            for (int i = 0; i < 64; ++i) {
                diff[i] = int{src[i]} - pred[i];
            }
            diff_made = true;
        };
        // The first quantiser's inter block, made before the residue so that the residue knows
        // what it must come under (that block wins over the most). Both are still weighed in the
        // order below, and the residue keeps every cut that would beat it, ties included, so the
        // choices are those of the residue weighed first.
        bool first_inter_made = false;
        if (!fast() && may_beat(best, type_bits(BLOCK_MOTION_RESIDUE) + motion_bits(mx, my) + 7)) {
            double beaten_above = INFINITE_COST;
            if (!slow() && may_beat(best, least_inter)) {
                make_diff();
                transform(diff, raw);
                first_inter_.reset(BLOCK_INTER);
                first_inter_.rate = type_bits(BLOCK_INTER);
                set_motion(first_inter_, mx, my);
                first_inter_made = build_inter(src, pred, raw, params_.quantiser, first_inter_, best.cost);
                if (first_inter_made) {
                    finish(first_inter_, src, 8);
                    beaten_above = first_inter_.cost;
                }
            }
            try_residue(src, pred, mx, my, best, beaten_above);
        }
        if (!may_beat(best, least_inter)) {
            return false;
        }
        if (!diff_made) {
            make_diff();
        }
        // Fast tries one transform alone when it leaves less to code beside its mean: the pixels'
        // own when that is under four fifths of the difference's (as with new grain each frame),
        // the difference from the prediction when it is no more than the pixels'; both between.
        if (fast()) {
            inter_ac_energy_ = ac_energy(diff);
            int32_t pixels[64];
            std::copy(src, src + 64, pixels);
            intra_ac_energy_ = ac_energy(pixels);
            if (5 * intra_ac_energy_ < 4 * inter_ac_energy_) {
                return false;
            }
        }
        if (!first_inter_made || slow()) {
            transform(diff, raw);
        }
        for_quantisers(
            [&](int q) {
                if (first_inter_made && q == params_.quantiser) {
                    keep_if_better(best, first_inter_);
                    return;
                }
                candidate_.reset(BLOCK_INTER);
                candidate_.rate = type_bits(BLOCK_INTER);
                set_motion(candidate_, mx, my);
                if (build_inter(src, pred, raw, q, candidate_, best.cost)) {
                    finish(candidate_, src, 8);
                    keep_if_better(best, candidate_);
                }
            },
            [&] { return best.type == BLOCK_INTER; });
        return false;
    }

    // A cut dearer than beaten_above cannot be the choice (the block of that cost is weighed
    // after), so the plan stops short of the bits that would make every later cut so.
    void try_residue(const uint8_t* src, const uint8_t* pred, int mx, int my, BlockCode& best,
                     double beaten_above) {
        const int all_zones[] = {0, 2, 4};
        const int one_zone[] = {2};
        const int* zones = slow() ? all_zones : one_zone;
        const int zone_count = slow() ? 3 : 1;
        // The difference from the prediction, taken once for every zone and set in coefficient
        // order, where each zone's values and sums are made many at a time.
        int16_t diff[64];
        int32_t motion_distortion = 0;
        for (int i = 0; i < 64; ++i) {
            diff[i] = static_cast<int16_t>(int{src[i]} - pred[i]);
            motion_distortion += diff[i] * diff[i];
        }
        int16_t ordered_diff[64];
        for (int k = 0; k < 64; ++k) {
            ordered_diff[k] = diff[COEFFICIENT_ORDER[k]];
        }
        for (int z = 0; z < zone_count; ++z) {
            const int dead_zone = zones[z];
            int8_t values[64];
            int any = 0;
            // Each change brings its pixel nearer its value, so no cut misses the source by less
            // than all of them together, and the level field alone takes 3 bits: a residue that
            // cannot beat the best even so is not planned.
            int32_t least_distortion = 0;
            for (int k = 0; k < 64; ++k) {
                const int d = ordered_diff[k];
                int r = std::clamp(d, -RESIDUE_LIMIT, RESIDUE_LIMIT);
                r = std::abs(r) <= dead_zone ? 0 : r;
                values[k] = static_cast<int8_t>(r);
                any |= r;
                least_distortion += (d - r) * (d - r);
            }
            if (any == 0) {
                continue;
            }
            if (double(least_distortion) +
                    lambda_ * (type_bits(BLOCK_MOTION_RESIDUE) + motion_bits(mx, my) + 7 + 3) >=
                best.cost) {
                continue;
            }
            const double fixed = type_bits(BLOCK_MOTION_RESIDUE) + motion_bits(mx, my) + 7;
            ResidueChange plan[RESIDUE_CHANGE_LIMIT];
            const int planned =
                slow() ? plan_residue(values, plan)
                       : plan_residue(values, plan,
                                      useless_bits(double(least_distortion), fixed, best.cost, beaten_above));
            // Walk the changes, keeping the cut with the smallest cost; walked holds each value
            // as the changes so far leave it, by coefficient number.
            int walked[64] = {};
            int64_t distortion = motion_distortion;
            double best_cost = INFINITE_COST;
            int best_cut = 0;
            const int limit = std::min(planned, RESIDUE_CHANGE_LIMIT);
            for (int k = 0; k < limit; ++k) {
                const int n = plan[k].number;
                const int before = ordered_diff[n] - walked[n];
                const int after = ordered_diff[n] - plan[k].value;
                walked[n] = plan[k].value;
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
            int8_t applied[64] = {};  // in the pixels' order
            for (int k = 0; k < best_cut; ++k) {
                applied[COEFFICIENT_ORDER[plan[k].number]] = plan[k].value;
            }
            for (int i = 0; i < 64; ++i) {
                candidate_.recon[i] = static_cast<uint8_t>(pred[i] + applied[i]);
            }
            std::memcpy(candidate_.residue, values, 64);
            candidate_.residue_changes = best_cut;
            candidate_.direct = BlockCode::DIRECT_RESIDUE;
            candidate_.rate += static_cast<double>(7 + plan[best_cut - 1].bits_after);
            finish(candidate_, src, 8);
            keep_if_better(best, candidate_);
        }
    }

    // The fewest bits from which a cut of a residue costs at least `best` or more than
    // beaten_above, its distortion being at least `least`: a cut's cost is least + lambda (fixed +
    // bits) at the least, reckoned as the walk reckons it, and grows with the bits.
    uint32_t useless_bits(double least, double fixed, double best, double beaten_above) const {
        const auto useless = [&](uint32_t bits) {
            const double cost = least + lambda_ * (fixed + bits);
            return cost >= best || cost > beaten_above;
        };
        constexpr uint32_t FAR = 1u << 20;  // more than any residue's bits
        const double reach = (std::min(best, beaten_above) - least) / lambda_ - fixed;
        uint32_t bits = !(reach < FAR) ? FAR : reach <= 0 ? 0 : static_cast<uint32_t>(reach);
        while (bits > 0 && useless(bits - 1)) {
            --bits;
        }
        while (bits < FAR && !useless(bits)) {
            ++bits;
        }
        return bits;
    }

    // ---- one 8 x 8 block, all types ----

    // The forward transform of an 8 x 8 block of pixels, for the intra candidates.
    void pixel_transform(const uint8_t* src, double raw[64]) const {
        int32_t samples[64];
        for (int i = 0; i < 64; ++i) {
            samples[i] = src[i];
        }
        transform(samples, raw);
    }

    // The faster searches take the same transform laid out for wide sums.
    void transform(const int32_t samples[64], double raw[64]) const {
        if (slow()) {
            forward_dct(samples, raw);
        } else {
            forward_dct_wide_(samples, dct_matrices_, raw);
        }
    }

    // 64 x the sum of squared distances of the values from their mean. The values are pixels or
    // differences of pixels, so both sums stay within 32 bits (64 x 255 x 255), which the compiler
    // adds up many at a time.
    static int64_t ac_energy(const int32_t* values) {
        int32_t sum = 0, squares = 0;
        for (int i = 0; i < 64; ++i) {
            sum += values[i];
            squares += values[i] * values[i];
        }
        return 64 * int64_t{squares} - int64_t{sum} * sum;
    }

    void best_plain_block(int x, int y, BlockCode& best) {
        inter_ac_energy_ = -1;
        intra_ac_energy_ = 0;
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

        if (may_beat(best, type_bits(BLOCK_INTRA) + LEAST_DCT_BITS) &&
            (inter_ac_energy_ < 0 || intra_ac_energy_ < inter_ac_energy_)) {
            double raw[64];
            pixel_transform(src, raw);
            for_quantisers(
                [&](int q) {
                    candidate_.reset(BLOCK_INTRA);
                    candidate_.rate = type_bits(BLOCK_INTRA);
                    if (build_intra(src, raw, q, candidate_, best.cost)) {
                        finish(candidate_, src, 8);
                        keep_if_better(best, candidate_);
                    }
                },
                [&] { return best.type == BLOCK_INTRA; });
        }
        // Runs are the dearest to search, so they come last, bounded by the best so far.
        candidate_.reset(BLOCK_RUNS);
        candidate_.rate = type_bits(BLOCK_RUNS);
        // Fast does not try runs where a block of the previous frame as it is (skip or motion)
        // is the best so far: there runs seldom win and cost the most of all to search. (Where an
        // inter block is, they do win: leaving them out there cost bars 3 dB at equal size.)
        const bool served = best.type == BLOCK_SKIP || best.type == BLOCK_MOTION;
        if (!(fast_cuts() && served) &&
            may_beat(best, candidate_.rate + 4 + 4 * (least_run_ + 1) + least_colour_) && runs_fit(row) &&
            build_runs(src, candidate_, 1, best.cost)) {
            finish(candidate_, src, 8);
            keep_if_better(best, candidate_);
        }
    }

    // ---- a 16 x 16 area as one doubled block ----

    static void double_up(const uint8_t* small, uint8_t* large) {
        // Each small pixel fills a 2 x 2 square: row 5, column 9 of the large block comes from row
        // 2, column 4 of the small one, which is index 20.
        for (int r = 0; r < 16; ++r) {
            for (int j = 0; j < 16; ++j) {
                large[r * 16 + j] = small[(r / 2) * 8 + j / 2];
            }
        }
    }

    // The faster searches keep a doubled candidate at half size and weigh it from the area's
    // squares: each value v standing for a square of sum S and squares Q misses it by
    // Q - 2 v S + 4 v v, so the area's distortion needs only 64 values. The winner is doubled up
    // when it is committed.
    void try_doubled_subtype(int subtype, const uint8_t* area, BlockCode& best) {
        candidate_.type = BLOCK_DOUBLED;
        candidate_.subtype = subtype;
        candidate_.rate += 2 * type_bits(BLOCK_DOUBLED) + costs_.subtype[subtype];
        if (!slow()) {
            int64_t cross = 0;
            for (int k = 0; k < 64; ++k) {
                const int v = candidate_.recon[k];
                cross += v * (4 * v - 2 * square_sums_[k]);
            }
            candidate_.distortion = static_cast<double>(area_squares_ + cross);
            candidate_.cost = candidate_.distortion + lambda_ * candidate_.rate;
            keep_if_better(best, candidate_);
            return;
        }
        uint8_t small[64];
        std::memcpy(small, candidate_.recon, 64);
        double_up(small, candidate_.recon);
        finish(candidate_, area, 16);
        keep_if_better(best, candidate_);
    }

    // plain_cost: what the four plain blocks cost, which the doubled block must beat; spread: the
    // area's square_spread, which every doubled block's distortion reaches at the least.
    void best_doubled_block(int x, int y, double plain_cost, double spread, BlockCode& best) {
        uint8_t area[256], src[64];
        read_block(source_, x, y, area, 16);
        for (int r = 0; r < 8; ++r) {
            for (int j = 0; j < 8; ++j) {
                const int sum = area[(2 * r) * 16 + 2 * j] + area[(2 * r) * 16 + 2 * j + 1] +
                                area[(2 * r + 1) * 16 + 2 * j] + area[(2 * r + 1) * 16 + 2 * j + 1];
                src[r * 8 + j] = static_cast<uint8_t>((sum + 2) / 4);
                square_sums_[r * 8 + j] = sum;
            }
        }
        area_squares_ = 0;
        for (int i = 0; i < 256; ++i) {
            area_squares_ += area[i] * area[i];
        }
        best.reset(BLOCK_DOUBLED);
        // A subtype whose spread and fewest bits reach the dearer of the best doubled block so far
        // and the plain blocks cannot be the one chosen, and is not built. Dropping it changes no
        // choice: had it been the best doubled block, the plain blocks would still have won. (The
        // least is taken a little under the sum, so that its rounding cannot lift it over a cost.)
        const double least = spread + lambda_ * 2 * type_bits(BLOCK_DOUBLED);
        const auto may_win = [&](int subtype, double least_bits) {
            return (least + lambda_ * (costs_.subtype[static_cast<size_t>(subtype)] + least_bits)) *
                       (1 - 1e-9) <
                   std::min(best.cost, plain_cost);
        };

        candidate_.reset(BLOCK_DOUBLED);
        build_fill(src, candidate_);
        try_doubled_subtype(BLOCK_FILL, area, best);

        candidate_.reset(BLOCK_DOUBLED);
        if (may_win(BLOCK_TWO_COLOUR, 2 * least_colour_ + 8 * least_pattern_) &&
            build_two_colour(src, candidate_)) {
            try_doubled_subtype(BLOCK_TWO_COLOUR, area, best);
        }
        // Past the key frame, fast's doubled blocks are the two cheapest kinds alone.
        if (fast_cuts() && !params_.key) {
            return;
        }
        candidate_.reset(BLOCK_DOUBLED);
        // Runs of the half-size block are judged at four times their distortion there, which
        // leaves out the spread inside each 2 x 2 square: the faster searches count it against
        // the plain blocks' cost.
        const double runs_bound =
            slow() ? INFINITE_COST
                   : std::min(best.cost, plain_cost) - spread - lambda_ * 2 * type_bits(BLOCK_DOUBLED);
        if (!fast() && may_win(BLOCK_RUNS, 4 + 4 * (least_run_ + 1) + least_colour_) && runs_fit(y / 8) &&
            build_runs(src, candidate_, 4, runs_bound)) {
            try_doubled_subtype(BLOCK_RUNS, area, best);
        }
        candidate_.reset(BLOCK_DOUBLED);
        if (may_win(BLOCK_RAW, 64 * least_colour_)) {
            build_raw(src, candidate_);
            try_doubled_subtype(BLOCK_RAW, area, best);
        }

        if (!may_win(BLOCK_INTRA, LEAST_DCT_BITS)) {
            return;
        }
        double raw[64];
        pixel_transform(src, raw);
        for_quantisers(
            [&](int q) {
                candidate_.reset(BLOCK_DOUBLED);
                if (build_intra(nullptr, raw, q, candidate_)) {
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
        c.write_direct(row.direct);
    }

    // Makes a choice final: values into the row of its top edge, pixels into the reconstruction,
    // offsets into the motion field. size is 8 or, for a doubled block, 16, and is also the row
    // length of c.recon.
    void commit(const BlockCode& c, int x, int y, int size, BlockCounts* counts) {
        RowValues& row = rows_[y / 8];
        append_values(row, c);
        // This total grows only here, after both blocks an area has in the row were checked
        // against it. The 128 runs that runs_fit demands cover the two, as a block holds at most
        // 64.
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
    bool doubled_can_win(double spread, double plain_cost) const {
        return spread + lambda_ * 2 * type_bits(BLOCK_DOUBLED) < plain_cost;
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
                // Four times the squares minus the squared sum is four times the spread, which
                // keeps the work in integers. For 10, 10, 12, 12 it is 1952 - 1936 = 16, so the
                // spread is 4: four pixels, each 1 away from 11.
                spread4 += 4 * (a * a + b * b + c * c + d * d) - sum * sum;
            }
        }
        return static_cast<double>(spread4) / 4;
    }

    // Fast's first step past the key frame, where it tries no doubled blocks: an area whose blocks
    // all take skip, as their search would find at its first step (skip costs no more than the
    // cheapest other type's value alone), is committed straight from the planes before any
    // candidate is built.
    bool skipped_area(int x, int y, int cols, int rows, BlockCounts* counts) {
        const double skip_cost = lambda_ * type_bits(BLOCK_SKIP);
        const double enough = lambda_ * least_coded_type_;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                int32_t sum = 0;
                for (int i = 0; i < 8; ++i) {
                    const uint8_t* a = source_.row(y + 8 * r + i) + x + 8 * c;
                    const uint8_t* b = reference_.row(y + 8 * r + i) + x + 8 * c;
                    for (int j = 0; j < 8; ++j) {
                        const int d = int{a[j]} - int{b[j]};
                        sum += d * d;
                    }
                }
                const double cost = static_cast<double>(sum) + skip_cost;
                if (enough < cost) {
                    return false;
                }
            }
        }
        for (int r = 0; r < rows; ++r) {
            std::vector<int>& types = rows_[y / 8 + r].values[STREAM_BLOCK_TYPE];
            for (int c = 0; c < cols; ++c) {
                types.push_back(BLOCK_SKIP);
            }
        }
        for (int i = 0; i < 8 * rows; ++i) {
            std::memcpy(recon_.row(y + i) + x, reference_.row(y + i) + x, static_cast<size_t>(8 * cols));
        }
        if (counts != nullptr) {
            counts->type[BLOCK_SKIP] += rows * cols;
        }
        return true;
    }

    void code_area(int x, int y, int cols, int rows, BlockCounts* counts) {
        if (fast_cuts() && !params_.key && skipped_area(x, y, cols, rows, counts)) {
            return;
        }
        double plain_cost = 0;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < cols; ++c) {
                best_plain_block(x + 8 * c, y + 8 * r, best_[r * 2 + c]);
                plain_cost += best_[r * 2 + c].cost;
            }
        }
        // Where the doubled type values alone reach the plain blocks' cost (four skips, mostly),
        // the faster searches do not measure the spread: it could only add to them.
        // Past the key frame, fast leaves doubled blocks out: there they win seldom, where skips and
        // motion cover the area already (bars 1280x720: 14-16 % faster, 0.5 % more bytes).
        const bool doubled_tried = !(fast_cuts() && !params_.key);
        const bool whole =
            rows == 2 && cols == 2 && doubled_tried && (slow() || doubled_can_win(0, plain_cost));
        const double spread = whole ? square_spread(x, y) : 0;
        if (whole && doubled_can_win(spread, plain_cost)) {
            best_doubled_block(x, y, plain_cost, spread, best_doubled_);
            if (best_doubled_.cost < plain_cost) {
                if (!slow()) {
                    uint8_t small[64];
                    std::memcpy(small, best_doubled_.recon, 64);
                    double_up(small, best_doubled_.recon);
                }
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

}  // namespace

void decide_bands(const PlaneJob& job, const std::function<int(int)>& next_band,
                  std::vector<BlockCounts>& band_counts) {
    int band = next_band(-1);
    if (band < 0) {
        return;
    }
    // Every block adds to its row's values and count of runs, and the rows of neighbouring bands
    // share cache lines: each caller fills rows of its own, which trade places with the plane's
    // around each band (the plane's keep their room from frame to frame).
    const size_t row_count = job.rows->size();
    std::vector<RowValues> rows(row_count);
    std::vector<int> row_runs(row_count, 0);
    PlaneJob own = job;
    own.rows = &rows;
    own.row_runs = &row_runs;
    BandSearch search(own);
    while (band >= 0) {
        const size_t first_row = static_cast<size_t>(band) * 2;
        const size_t end_row = std::min(row_count, first_row + 2);
        for (size_t r = first_row; r < end_row; ++r) {
            std::swap(rows[r], (*job.rows)[r]);
        }
        BlockCounts counts;
        search.code_band(band * 16, &counts);
        for (size_t r = first_row; r < end_row; ++r) {
            std::swap(rows[r], (*job.rows)[r]);
        }
        band_counts[static_cast<size_t>(band)] = counts;
        band = next_band(band);
    }
}

}  // namespace kivo::encoder::plane
