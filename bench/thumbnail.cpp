// The thumbnailer on a 640 x 480 movie of a minute at 25 frames a second (key frames every 50
// frames), beside decoding the whole movie in the same run, both in this process through the
// `kivo` commands. Reported:
//   thumbnail_ms      one `kivo thumbnail MOVIE OUT.png` (open, one key frame, scale, PNG)
//   whole_decode_ms   one `kivo decode MOVIE --y4m /dev/null` (every frame)
//   thumbnail_ratio   thumbnail time / whole-movie decode time
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic_content.h"
#include "tools/commands.h"
#include "tools/output_file.h"

namespace kivo {
namespace {

constexpr int WIDTH = 640, HEIGHT = 480, FRAMES = 25 * 60;

std::string movie_path() {
    const std::string path =
        (std::filesystem::temp_directory_path() / "kivo_bench_thumbnail_640x480_60s_v1.kvo").string();
    if (std::filesystem::exists(path)) return path;
    encoder::EncodeSettings settings;
    encoder::MovieEncoder movie(WIDTH, HEIGHT, settings, {});
    std::string error;
    std::vector<uint8_t> bytes;
    bool ok = movie.start(&error);
    for (int f = 0; ok && f < FRAMES; ++f) {
        ok = movie.add_picture(
            encoder::synthetic_picture(encoder::SyntheticClip::MOVING_SHAPES, WIDTH, HEIGHT, f), &error);
    }
    ok = ok && movie.finish(bytes, &error) && encoder::write_file_atomically(path, bytes, &error);
    if (!ok) {
        std::fprintf(stderr, "cannot make the benchmark movie: %s\n", error.c_str());
        std::exit(1);
    }
    return path;
}

// Runs one `kivo` command in this process; seconds taken, negative on failure.
double run_tool(std::vector<std::string> words) {
    CLI::App app;
    app.require_subcommand(1);
    tools::add_thumbnail_command(app);
    tools::add_decode_command(app);
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    const auto start = std::chrono::steady_clock::now();
    try {
        app.parse(reversed);
    } catch (const CLI::Error&) {
        return -1;
    }
    tools::forget_inputs();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Thumbnail(benchmark::State& state) {
    const std::string movie = movie_path();
    const std::string out = (std::filesystem::temp_directory_path() / "kivo_bench_thumbnail.png").string();
    double thumbnail = 0, whole = 0;
    for (auto _ : state) {
        const double t = run_tool({"thumbnail", movie, out});
        const double d = run_tool({"decode", movie, "--y4m", "/dev/null", "--quiet"});
        if (t < 0 || d < 0) {
            state.SkipWithError("a kivo command failed");
            return;
        }
        thumbnail += t;
        whole += d;
    }
    std::remove(out.c_str());
    const double n = static_cast<double>(state.iterations());
    state.counters["thumbnail_ms"] = 1000 * thumbnail / n;
    state.counters["whole_decode_ms"] = 1000 * whole / n;
    state.counters["thumbnail_ratio"] = whole > 0 ? thumbnail / whole : 0;
}
BENCHMARK(BM_Thumbnail)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace kivo

BENCHMARK_MAIN();
