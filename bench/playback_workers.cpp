// kivo bench's figure on a 1280 x 720 movie with 44.1 kHz stereo sound: frames per second played
// as fast as possible through the whole engine (reader, decode workers, sound feed on the silent
// output, copy-out to bgrx32), with one decode worker and with two, in the same run. Reported:
//   fps_one_worker, fps_two_workers  the summary's "Frame rate obtained", averaged
//   two_to_one                       what the second worker gives (fps_two / fps_one)
// The movie (50 frames of fine grain over a gradient, new grain every frame: every block coded
// afresh, so decoding dominates) is encoded once and kept in the temporary directory.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "encoder/movie_encoder.h"
#include "encoder/movie_writer.h"
#include "encoder/synthetic_content.h"
#include "tools/bench_playback.h"

namespace kivo {
namespace {

constexpr int WIDTH = 1280, HEIGHT = 720, FRAMES = 50;

std::string movie_path() {
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "kivo_bench_playback_1280x720_noise_v1.kvo").string();
        if (std::filesystem::exists(p)) return p;
        encoder::EncodeSettings settings;
        encoder::AudioTrackInput track;
        track.settings.sample_rate = 44100;
        track.settings.channels = 2;
        track.samples = encoder::synthetic_melody(44100, 2, double{FRAMES} / settings.rate_numerator);
        std::vector<encoder::AudioTrackInput> tracks;
        tracks.push_back(std::move(track));
        encoder::MovieEncoder movie(WIDTH, HEIGHT, settings, std::move(tracks));
        std::string error;
        std::vector<uint8_t> bytes;
        bool ok = movie.start(&error);
        for (int f = 0; ok && f < FRAMES; ++f) {
            ok = movie.add_picture(encoder::synthetic_picture(encoder::SyntheticClip::NOISE, WIDTH, HEIGHT, f),
                                   &error);
        }
        ok = ok && movie.finish(bytes, &error) && encoder::write_file_atomically(p, bytes, &error);
        if (!ok) {
            std::fprintf(stderr, "cannot make the benchmark movie: %s\n", error.c_str());
            std::exit(1);
        }
        return p;
    }();
    return path;
}

double obtained_rate(const std::string& summary) {
    const std::string key = "Frame rate obtained: ";
    const size_t at = summary.find(key);
    return at == std::string::npos ? 0 : std::atof(summary.c_str() + at + key.size());
}

void BM_PlaybackWorkers(benchmark::State& state) {
    tools::BenchOptions options;
    options.movie = movie_path();
    options.quiet = true;
    double one = 0, two = 0;
    for (auto _ : state) {
        for (int workers : {1, 2}) {
            options.workers = workers;
            std::string summary, error;
            if (!tools::bench_play(options, &summary, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            (workers == 1 ? one : two) += obtained_rate(summary);
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["fps_one_worker"] = one / n;
    state.counters["fps_two_workers"] = two / n;
    state.counters["two_to_one"] = one > 0 ? two / one : 0;
}
BENCHMARK(BM_PlaybackWorkers)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace kivo

BENCHMARK_MAIN();
