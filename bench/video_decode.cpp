// Frames per second of decode_video_frame on 1280 x 720 content of three kinds, one thread,
// beside a memcpy of the same planes in the same run. Reported per kind:
//   frames_per_second  whole frames (luma and both chroma planes) decoded per second
//   memcpy_ratio       time of one frame's decode / time of copying its three planes once
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "base/memory.h"
#include "support/plane_builder.h"
#include "video/decode_frame.h"
#include "video/decode_plane.h"

namespace kivo {
namespace {

// Both sizes and their halves for chroma (640 x 360) are multiples of 8, as make_plane steps in
// whole blocks. Chroma has 45 block rows, an odd number, so its last row has no partner for a
// doubled block.
constexpr uint32_t WIDTH = 1280, HEIGHT = 720;

// Picks the block mix in make_plane and also shifts the seed in make_frame, so each kind has its
// own repeatable stream.
enum class Content { SkipAndMotion, Dct, FillTwoColourRuns };

// A DCT block's coefficients with one pass: a few of the lowest coefficients at +-1.
void put_sparse_coefficients(BitWriter& w, std::mt19937& rng) {
    // The block takes from 14 bits (no group, nothing significant: 4 + 1 + 2 + 3 + 4) to 26 (a
    // group of four significant coefficients and all three single ones).
    w.put(1, 4);
    const bool group = rng() % 2;
    w.put_bit(group);  // (4, untouched)
    if (group) {
        for (int c = 0; c < 4; ++c) {
            const bool significant = rng() % 2;
            // Inside a group a 0 marks a significant coefficient, followed by its sign bit, and a
            // 1 passes over it. The single coefficients below use the opposite sense.
            w.put_bit(!significant);
            if (significant) w.put_bit(rng() % 2);
        }
        w.put_bit(0);  // revisited as (8, split): not split
    }
    w.put_bit(0);  // (24, untouched)
    w.put_bit(0);  // (44, untouched)
    // These three are coded one by one, outside the group: here a 1 means significant and is
    // followed by the sign bit.
    for (int c = 1; c <= 3; ++c) {
        const bool significant = rng() % 2;
        w.put_bit(significant);
        if (significant) w.put_bit(rng() % 2);
    }
    w.put(rng() % 16, 4);  // quantiser
}

// A residue of unit changes to the first four coefficients.
void put_small_residue(BitWriter& w, std::mt19937& rng) {
    // The whole residue takes 18 to 22 bits: 14 fixed ones, then one or two for each of the four
    // coefficients.
    w.put(127, 7);
    w.put(0, 3);
    w.put(0, 3);   // (4), (24), (44)
    w.put_bit(1);  // (0, group)
    for (int c = 0; c < 4; ++c) {
        const bool significant = rng() % 2;
        // Same sense as in a coefficient group: 0 for a changed coefficient, then its sign.
        w.put_bit(!significant);
        if (significant) w.put_bit(rng() % 2);
    }
}

// The runs must cover exactly the 64 pixels of the block. For example, three runs of 16 and one of
// 15 leave one pixel, which ends the loop and is written as a bare colour.
void put_runs(PlaneBuilder& b, std::mt19937& rng) {
    b.direct().put(rng() % 16, 4);
    int remaining = 64;
    while (remaining > 1) {
        // Lengths are 1 to 16, cut to what is left so that a run can't pass the end of the block.
        const int n = std::min(1 + int(rng() % 16), remaining);
        b.run(n);
        // Three runs in four repeat a single colour; the others carry one colour for each pixel.
        const bool one_colour = rng() % 4 != 0;
        b.direct().put_bit(one_colour);
        for (int i = 0; i < (one_colour ? 1 : n); ++i) b.colour(int(rng() % 256));
        remaining -= n;
    }
    // A single leftover pixel has neither a length nor a one-colour bit. Nothing is written here
    // when the last run ended exactly at 64.
    if (remaining == 1) b.colour(int(rng() % 256));
}

// Two colours, then eight 8-bit patterns: 64 bits in all, one for each pixel of an 8 x 8 block.
void put_two_colour(PlaneBuilder& b, std::mt19937& rng) {
    b.colour(int(rng() % 256)).colour(int(rng() % 256));
    for (int i = 0; i < 8; ++i) b.pattern(int(rng() % 256));
}

// Encodes one plane block by block, drawing from the caller's generator, so the order of the draws
// decides the content. A doubled block covers 16 x 16 pixels and so two block rows: it is
// described in the even row and only named again in the odd one.
std::vector<uint8_t> make_plane(Content kind, uint32_t w, uint32_t h, std::mt19937& rng) {
    PlaneBuilder b;
    // One flag per block column, set at the left column of a doubled block. The odd row steps
    // through the same positions as the even row did over such a block, so that column is sure to
    // be visited.
    std::vector<bool> doubled_above(w / 8, false);
    for (uint32_t y = 0; y < h; y += 8) {
        if (y) b.next_row();
        const bool odd = (y & 8) != 0;
        for (uint32_t x = 0; x < w;) {
            const uint32_t bx = x / 8;
            // The lower half of a doubled block repeats the type but carries no subtype or
            // colours. It uses no random draw and steps over both columns.
            if (odd && doubled_above[bx]) {
                b.type(BLOCK_DOUBLED);
                x += 16;
                continue;
            }
            const uint32_t roll = static_cast<uint32_t>(rng() % 100);
            // Offsets run from -3 to 3 in both directions.
            auto motion = [&] { b.offset(int(rng() % 7) - 3, int(rng() % 7) - 3); };
            switch (kind) {
                case Content::SkipAndMotion:
                    // 75% skipped, 20% plain motion and 5% motion with a residue.
                    if (roll < 75) {
                        b.type(BLOCK_SKIP);
                    } else if (roll < 95) {
                        b.type(BLOCK_MOTION);
                        motion();
                    } else {
                        b.type(BLOCK_MOTION_RESIDUE);
                        motion();
                        put_small_residue(b.direct(), rng);
                    }
                    break;
                case Content::Dct:
                    // 45% inter, 35% intra, 10% motion with a residue and 10% skipped. The DC
                    // values span -50 to 50 for inter and 900 to 1199 for intra.
                    if (roll < 45) {
                        b.type(BLOCK_INTER);
                        motion();
                        b.inter_dc(int(rng() % 101) - 50);
                        put_sparse_coefficients(b.direct(), rng);
                    } else if (roll < 80) {
                        b.type(BLOCK_INTRA).intra_dc(900 + int(rng() % 300));
                        put_sparse_coefficients(b.direct(), rng);
                    } else if (roll < 90) {
                        b.type(BLOCK_MOTION_RESIDUE);
                        motion();
                        put_small_residue(b.direct(), rng);
                    } else {
                        b.type(BLOCK_SKIP);
                    }
                    break;
                case Content::FillTwoColourRuns:
                    // A doubled block may start only in an even row with 16 pixels free to the
                    // right and below. In a 360-line chroma plane the row at y = 352 has 8 lines
                    // left, so it gets none.
                    if (!odd && roll < 15 && w - x >= 16 && h - y >= 16) {
                        b.type(BLOCK_DOUBLED);
                        if (rng() % 2) {
                            b.subtype(BLOCK_FILL).colour(int(rng() % 256));
                        } else {
                            b.subtype(BLOCK_TWO_COLOUR);
                            put_two_colour(b, rng);
                        }
                        doubled_above[bx] = true;
                        x += 16;
                        continue;
                    }
                    // Rolls below 15 that could not become a doubled block land here as plain
                    // fills, so fills are 45% of the odd rows' ordinary rolls but about 30% of the
                    // even rows'.
                    if (roll < 45) {
                        b.type(BLOCK_FILL).colour(int(rng() % 256));
                    } else if (roll < 70) {
                        b.type(BLOCK_TWO_COLOUR);
                        put_two_colour(b, rng);
                    } else if (roll < 90) {
                        b.type(BLOCK_RUNS);
                        put_runs(b, rng);
                    } else {
                        b.type(BLOCK_RAW);
                        for (int i = 0; i < 64; ++i) b.colour(int(rng() % 256));
                    }
                    break;
            }
            if (!odd) doubled_above[bx] = false;
            x += 8;
        }
        // The pair of rows is complete; the next even row must start with no flags set.
        if (odd) std::fill(doubled_above.begin(), doubled_above.end(), false);
    }
    return b.build(w).bytes();
}

std::vector<uint8_t> make_frame(Content kind) {
    // A fixed seed gives the same frame on each call, which matters because the benchmark library
    // may call decode_frames several times. The three planes share the generator, so changing the
    // luma mix changes the chroma too.
    std::mt19937 rng(1234 + int(kind));
    FrameParts parts;
    parts.luma = make_plane(kind, WIDTH, HEIGHT, rng);
    parts.first_chroma = make_plane(kind, WIDTH / 2, HEIGHT / 2, rng);
    parts.second_chroma = make_plane(kind, WIDTH / 2, HEIGHT / 2, rng);
    return frame_video_data(parts, false, false);
}

// Nanoseconds to copy one frame's three planes, measured once in this run.
double measure_memcpy_nanoseconds(const FramePlanes& planes) {
    const size_t bytes = frame_planes_luma_bytes(planes) + 2 * frame_planes_chroma_bytes(planes);
    std::vector<uint8_t> from(bytes, 1), to(bytes);
    const auto start = std::chrono::steady_clock::now();
    int copies = 0;
    // Copies for at least 200 ms to average out noise. DoNotOptimize and ClobberMemory keep the
    // compiler from dropping copies whose result is never read.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(200)) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        ++copies;
    }
    // The clock is read again because the last copy ends after the 200 ms limit; dividing by the
    // nominal time would give too small a figure.
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
           copies;
}

void decode_frames(benchmark::State& state, Content kind) {
    const std::vector<uint8_t> frame = make_frame(kind);
    FramePlanes planes;
    frame_planes_init(&planes, WIDTH, HEIGHT, 2, 0);
    // This function owns the block and frees it at the end; the planes must not be used after
    // that.
    void* block = frame_planes_allocate(&planes);
    std::vector<uint8_t> map(frame_planes_map_bytes(planes));
    const VideoScratchSizes sizes = video_scratch_sizes(WIDTH);
    // Static, so the 200 ms measurement runs once and serves all three kinds. That holds because
    // they share one frame size.
    static const double copy_ns = measure_memcpy_nanoseconds(planes);

    // One frame first, so the reference set holds a picture and the scratch is in place.
    decode_video_frame(&planes, &sizes, map.data(), frame_planes_map_stride(planes), frame.data(),
                       frame.data() + frame.size(), 0, 0);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The map starts at zero for the warm-up frame, so it is cleared before each further one
        // as well. The clearing counts as part of the decode time.
        std::memset(map.data(), 0, map.size());
        benchmark::DoNotOptimize(decode_video_frame(&planes, &sizes, map.data(),
                                                    frame_planes_map_stride(planes), frame.data(),
                                                    frame.data() + frame.size(), 0, 0));
    }
    const double decode_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        double(state.iterations());
    // kIsRate divides the iteration count by the run's time; one iteration is one frame.
    state.counters["frames_per_second"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // A ratio of 10 means that decoding a frame takes as long as copying it ten times.
    state.counters["memcpy_ratio"] = decode_ns / copy_ns;
    state.counters["frame_bytes"] = double(frame.size());
    mem_free(block);
}

// The second argument becomes the suffix of the benchmark's name, as in
// decode_frames/skip_and_motion.
BENCHMARK_CAPTURE(decode_frames, skip_and_motion, Content::SkipAndMotion)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_frames, dct, Content::Dct)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_frames, fill_two_colour_runs, Content::FillTwoColourRuns)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kivo

BENCHMARK_MAIN();
