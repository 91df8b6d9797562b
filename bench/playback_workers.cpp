// kivo bench's figure on 1280 x 720 movies with 44.1 kHz stereo sound: frames per second played as
// fast as possible through the whole engine (reader, decode workers, sound feed on the silent output,
// copy-out to bgrx32), with one decode worker and with two, in the same run. Reported per movie:
//   fps_one_worker, fps_two_workers  the summary's "Frame rate obtained", averaged
//   two_to_one                       what the second worker gives (fps_two / fps_one)
// Two movies of 50 frames, new detail in every frame so decoding dominates:
//   grain         grey grain over a gradient: the detail is in the luma, which the first worker
//                 decodes; the second has the flat chroma and the sound
//   colour_noise  random luma and chroma: the most the second worker can take over
// Each movie is encoded once and kept in the temporary directory.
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

enum Content { GRAIN = 0, COLOUR_NOISE = 1 };

uint8_t noise_byte(uint32_t frame, uint32_t plane, uint32_t i) {
    uint32_t h = i * 0x9E3779B1u ^ (frame * 0x85EBCA77u + plane * 0xC2B2AE3Du);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<uint8_t>(h >> 8);
}

encoder::Picture picture(Content content, int frame) {
    if (content == GRAIN)
        return encoder::synthetic_picture(encoder::SyntheticClip::NOISE, WIDTH, HEIGHT, frame);
    encoder::Picture p;
    p.allocate(WIDTH, HEIGHT, false);
    const auto f = static_cast<uint32_t>(frame);
    for (size_t i = 0; i < p.luma.size(); ++i) p.luma[i] = noise_byte(f, 0, static_cast<uint32_t>(i));
    for (size_t i = 0; i < p.cb.size(); ++i) p.cb[i] = noise_byte(f, 1, static_cast<uint32_t>(i));
    for (size_t i = 0; i < p.cr.size(); ++i) p.cr[i] = noise_byte(f, 2, static_cast<uint32_t>(i));
    return p;
}

std::string movie_path(Content content) {
    const std::string name = content == GRAIN ? "grain" : "colour_noise";
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kivo_bench_playback_1280x720_" + name + "_v1.kvo"))
            .string();
    if (std::filesystem::exists(path)) return path;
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
    for (int f = 0; ok && f < FRAMES; ++f) ok = movie.add_picture(picture(content, f), &error);
    ok = ok && movie.finish(bytes, &error) && encoder::write_file_atomically(path, bytes, &error);
    if (!ok) {
        std::fprintf(stderr, "cannot make the benchmark movie: %s\n", error.c_str());
        std::exit(1);
    }
    return path;
}

double obtained_rate(const std::string& summary) {
    const std::string key = "Frame rate obtained: ";
    const size_t at = summary.find(key);
    return at == std::string::npos ? 0 : std::atof(summary.c_str() + at + key.size());
}

void BM_PlaybackWorkers(benchmark::State& state) {
    tools::BenchOptions options;
    options.movie = movie_path(static_cast<Content>(state.range(0)));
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
    state.SetLabel(state.range(0) == GRAIN ? "grain" : "colour_noise");
    state.counters["fps_one_worker"] = one / n;
    state.counters["fps_two_workers"] = two / n;
    state.counters["two_to_one"] = one > 0 ? two / one : 0;
}
BENCHMARK(BM_PlaybackWorkers)->Arg(GRAIN)->Arg(COLOUR_NOISE)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace kivo

BENCHMARK_MAIN();
