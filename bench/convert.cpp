// Converting one 1280 x 720 frame to bgrx32, rgb565 and yuy2 on the SIMD and table paths, beside
// a memcpy of the output size and (when built with it) libswscale converting the same planes to
// the same format. Prints the ratios after the run. The changed-block copies (SIMD) convert the
// blocks a change map marks, 40 % of them in runs of 1 to 8 blocks, the way a decoded frame that
// changed in places is copied out; their ratio is to the whole-frame SIMD copy. A second BGRX map
// has about 64 % of its blocks changed in short runs, and its ratio to the whole frame is printed. On
// processors with AVX-512 both BGRX copies also run without it, and the ratio of the two is printed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "convert/converter_select.h"
#include "convert/row_loops.h"
#include "convert/surface_types.h"
#include "video/frame_planes.h"
#include "base/cpu.h"

#if KIVO_HAVE_SWSCALE
extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}
#endif

namespace {

using namespace kivo;

constexpr uint32_t WIDTH = 1280, HEIGHT = 720;

// One 4:2:0 source picture. The plane set points into the vectors beside it, so the vectors must
// not be resized after construction, and a copied Frame would still point at the planes of the
// first.
struct Frame {
    std::vector<uint8_t> luma, cr, cb;
    PlaneSet set{};
    Frame() {
        // Smooth content with some noise, like a decoded picture.
        std::mt19937 rng(1);
        luma.resize(WIDTH * HEIGHT);
        cr.resize(WIDTH / 2 * HEIGHT / 2);
        cb.resize(WIDTH / 2 * HEIGHT / 2);
        // A diagonal ramp that climbs one step every 8 pixels, plus noise of 0 to 15. The sum can
        // pass 255 near the bottom right corner, where the cast wraps it: 1998 / 8 + 15 = 264
        // becomes 8.
        for (uint32_t y = 0; y < HEIGHT; ++y)
            for (uint32_t x = 0; x < WIDTH; ++x)
                luma[y * WIDTH + x] = static_cast<uint8_t>((x + y) / 8 + rng() % 16);
        // Both chroma planes stay between 96 and 159, around the neutral value 128.
        for (size_t i = 0; i < cr.size(); ++i) {
            cr[i] = static_cast<uint8_t>(96 + rng() % 64);
            cb[i] = static_cast<uint8_t>(96 + rng() % 64);
        }
        set.luma = {1, luma.data(), WIDTH};
        set.first_chroma = {1, cr.data(), WIDTH / 2};
        set.second_chroma = {1, cb.data(), WIDTH / 2};
        set.alpha = {0, nullptr, WIDTH};
    }
};

// Built at the first call and shared afterwards, so the Kivo and libswscale conversions read the
// very same planes.
Frame& frame() {
    static Frame f;
    return f;
}

// The bytes field is per pixel; buffer sizes and row pitches are derived from it.
struct Format {
    const char* name;
    uint32_t type;
    int bytes;
};
const Format FORMATS[] = {
    {"bgrx32", SURFACE_BGRX32, 4}, {"rgb565", SURFACE_RGB565, 2}, {"yuy2", SURFACE_YUY2, 2}};

// The SIMD copies with every feature, or without the AVX-512 steps (where the processor has them,
// so that one run compares the two).
uint32_t simd_mask(bool narrow) { return narrow ? CPU_ALL & ~CPU_AVX512 : CPU_ALL; }

void convert_frame(benchmark::State& state, const Format& f, bool simd, bool narrow) {
    // Every feature, or none: the table path.
    set_cpu_mask(simd ? simd_mask(narrow) : 0);
    if (simd && !converter_has_simd()) {
        state.SkipWithError("no SIMD path on this processor");
        return;
    }
    std::vector<uint8_t> out(size_t{WIDTH} * HEIGHT * f.bytes);
    int32_t pitch = static_cast<int32_t>(WIDTH) * f.bytes;
    for (auto _ : state) {
        select_converter(f.type, 0);
        copy_all_rows(out.data(), HEIGHT, pitch, HEIGHT, frame().set, 0, 0, WIDTH, f.type);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

// 40 % of the blocks changed, in runs of 1 to 8 blocks along the map rows.
std::vector<uint8_t> changed_map(uint32_t stride, uint32_t rows) {
    std::mt19937 rng(2);
    std::vector<uint8_t> map(size_t{stride} * rows + 1, 0);
    for (size_t i = 0; i + 1 < map.size();) {
        const size_t length = 1 + rng() % 8;
        const uint8_t changed = rng() % 100 < 40 ? 1 : 0;
        for (size_t k = 0; k < length && i + 1 < map.size(); ++k) map[i++] = changed;
    }
    return map;
}

// About 64 % of the blocks changed, in runs of 1 to 8 blocks between stretches of 1 to 4 unchanged
// ones: about 11 runs a map row, the shape of a mandelbrot zoom's frames that stay below the
// whole-frame threshold.
std::vector<uint8_t> mostly_changed_map(uint32_t stride, uint32_t rows) {
    std::mt19937 rng(3);
    std::vector<uint8_t> map(size_t{stride} * rows + 1, 0);
    uint8_t changed = 1;
    for (size_t i = 0; i + 1 < map.size(); changed ^= 1) {
        const size_t length = changed ? 1 + rng() % 8 : 1 + rng() % 4;
        for (size_t k = 0; k < length && i + 1 < map.size(); ++k) map[i++] = changed;
    }
    return map;
}

void copy_changed(benchmark::State& state, const Format& f, bool narrow, bool mostly) {
    set_cpu_mask(simd_mask(narrow));
    if (!converter_has_simd()) {
        state.SkipWithError("no SIMD path on this processor");
        return;
    }
    const uint32_t stride = WIDTH / 16, rows = HEIGHT / 16;
    const std::vector<uint8_t> map = mostly ? mostly_changed_map(stride, rows) : changed_map(stride, rows);
    std::vector<uint8_t> out(size_t{WIDTH} * HEIGHT * f.bytes);
    int32_t pitch = static_cast<int32_t>(WIDTH) * f.bytes;
    for (auto _ : state) {
        select_converter(f.type, 0);
        copy_changed_blocks(out.data(), HEIGHT, pitch, HEIGHT, map.data(), stride, frame().set, 0, 0, WIDTH,
                            f.type);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void copy_output_size(benchmark::State& state, const Format& f) {
    // Both buffers are written while they are constructed, so the first touch of their memory
    // falls outside the timed loop.
    std::vector<uint8_t> src(size_t{WIDTH} * HEIGHT * f.bytes, 7), out(src.size());
    for (auto _ : state) {
        std::memcpy(out.data(), src.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

#if KIVO_HAVE_SWSCALE
void swscale_frame(benchmark::State& state, const Format& f) {
    // Anything that is neither bgrx32 nor rgb565 falls through to YUYV422, so a new entry in
    // FORMATS needs its own case here.
    AVPixelFormat target = f.type == SURFACE_BGRX32   ? AV_PIX_FMT_BGR0
                           : f.type == SURFACE_RGB565 ? AV_PIX_FMT_RGB565LE
                                                      : AV_PIX_FMT_YUYV422;
    // Source and target have the same size, so this measures format conversion without any
    // resizing.
    SwsContext* ctx = sws_getContext(WIDTH, HEIGHT, AV_PIX_FMT_YUV420P, WIDTH, HEIGHT, target, SWS_POINT,
                                     nullptr, nullptr, nullptr);
    if (!ctx) {
        state.SkipWithError("libswscale refused the conversion");
        return;
    }
    std::vector<uint8_t> out(size_t{WIDTH} * HEIGHT * f.bytes);
    // libswscale expects Y, Cb, Cr, while the plane set above has Cr as its first chroma plane;
    // hence cb comes before cr here.
    const uint8_t* src[4] = {frame().luma.data(), frame().cb.data(), frame().cr.data(), nullptr};
    const int src_stride[4] = {static_cast<int>(WIDTH), static_cast<int>(WIDTH / 2),
                               static_cast<int>(WIDTH / 2), 0};
    uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {static_cast<int>(WIDTH) * f.bytes, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(ctx, src, src_stride, 0, HEIGHT, dst, dst_stride);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
#endif

// Keeps each benchmark's time per iteration so that the ratios can be printed after the run.
// With --benchmark_repetitions the median of the repetitions is kept (the machines are noisy).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Keyed by the registered name, such as convert/yuy2/simd. The values are in each benchmark's
    // own time unit, so the ratios hold only while all registrations use the same unit,
    // microseconds here.
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // A skipped benchmark leaves no entry, and its ratios are printed as 0.
            if (r.error_occurred) continue;
            // With five repetitions the five single runs fail the test for one repetition below,
            // and just their median is stored; without repetitions the single run is stored.
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
            } else if (r.iterations > 0 && r.repetitions <= 1) {
                seconds[r.run_name.function_name] = r.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (const Format& f : FORMATS) {
        std::string n = f.name;
        benchmark::RegisterBenchmark(("convert/" + n + "/simd").c_str(), convert_frame, f, true, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("convert/" + n + "/table").c_str(), convert_frame, f, false, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("changed/" + n + "/simd").c_str(), copy_changed, f, false, false)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("memcpy/" + n).c_str(), copy_output_size, f)
            ->Unit(benchmark::kMicrosecond);
        if (f.type == SURFACE_BGRX32 && (processor_features() & CPU_AVX512)) {
            benchmark::RegisterBenchmark(("convert/" + n + "/avx2").c_str(), convert_frame, f, true, true)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark(("changed/" + n + "/avx2").c_str(), copy_changed, f, true, false)
                ->Unit(benchmark::kMicrosecond);
        }
        if (f.type == SURFACE_BGRX32) {
            benchmark::RegisterBenchmark(("changed64/" + n + "/simd").c_str(), copy_changed, f, false, true)
                ->Unit(benchmark::kMicrosecond);
        }
#if KIVO_HAVE_SWSCALE
        benchmark::RegisterBenchmark(("swscale/" + n).c_str(), swscale_frame, f)
            ->Unit(benchmark::kMicrosecond);
#endif
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto time_of = [&](const std::string& name) {
        auto it = reporter.seconds.find(name);
        return it == reporter.seconds.end() ? 0.0 : it->second;
    };
    std::printf("\n%-8s %14s %14s %16s %16s %16s\n", "format", "simd/memcpy", "table/memcpy", "simd/swscale",
                "table/swscale", "changed/simd");
    for (const Format& f : FORMATS) {
        std::string n = f.name;
        double simd = time_of("convert/" + n + "/simd"), table = time_of("convert/" + n + "/table");
        double copy = time_of("memcpy/" + n), sws = time_of("swscale/" + n);
        double changed = time_of("changed/" + n + "/simd");
        auto ratio = [](double a, double b) { return b > 0 && a > 0 ? a / b : 0.0; };
        std::printf("%-8s %14.2f %14.2f %16.2f %16.2f %16.2f\n", f.name, ratio(simd, copy),
                    ratio(table, copy), ratio(simd, sws), ratio(table, sws), ratio(changed, simd));
    }
    std::printf(
        "(time ratios: below 1 means the conversion is faster; 0 means not measured; medians when "
        "repeated)\n");
    if (time_of("convert/bgrx32/avx2") > 0) {
        std::printf("\nbgrx32 with AVX-512 / without: whole frame %.2f, changed blocks %.2f\n",
                    time_of("convert/bgrx32/simd") / time_of("convert/bgrx32/avx2"),
                    time_of("changed/bgrx32/avx2") > 0
                        ? time_of("changed/bgrx32/simd") / time_of("changed/bgrx32/avx2")
                        : 0.0);
    }
    if (time_of("changed64/bgrx32/simd") > 0)
        std::printf("\nbgrx32 with 64 %% of the blocks changed / whole frame: %.2f\n",
                    time_of("changed64/bgrx32/simd") / time_of("convert/bgrx32/simd"));
    benchmark::Shutdown();
    return 0;
}
