// kivo bench's figure on 1280 x 720 movies with 44.1 kHz stereo sound: frames per second played as
// fast as possible through the whole engine (reader, decode workers, sound feed on the silent output,
// copy-out to bgrx32), with one decode worker and with two, in the same run. Reported per movie:
//   fps_one_worker, fps_two_workers  the summary's "Frame rate obtained", averaged
//   two_to_one                       what the second worker gives (fps_two / fps_one)
//   luma_load, chroma_load           with two workers, the share of the playback time each worker
//                                    spent decoding (the first has the luma, the second the rest);
//                                    near 1 is the worker that bounds the rate (the playback time is
//                                    the summary's, from the first frame on, so this can pass 1 a
//                                    little)
//   copy_load                        with two workers, the summary's share of the playback time
//                                    spent copying frames out on the stepping thread (it runs while
//                                    the next frame decodes; near luma_load, it bounds the rate)
//   split_limit                      the one worker's decoding time over the luma worker's: the
//                                    most two_to_one can be while the luma is one worker's job
// Three movies of 50 frames:
//   grain         grey grain over a gradient, new in every frame: the detail is in the luma, which
//                 the first worker decodes; the second has the flat chroma and the sound
//   colour_noise  random luma and chroma, new in every frame: the most the second worker can take
//   testsrc2      libavfilter's moving test pattern, mostly unchanged from frame to frame, so the
//                 copy of the changed blocks weighs as much as decoding (only when built with
//                 libavfilter)
//   mandelbrot    libavfilter's zooming fractal: every block changes, coloured detail in all three
//                 planes (only when built with libavfilter)
// Each movie is encoded once and kept in the temporary directory. The timings are wall-clock: the
// work is on the workers, not the benchmark's thread.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/libavfilter_source.h"
#include "encoder/movie_encoder.h"
#include "encoder/movie_writer.h"
#include "encoder/synthetic_content.h"
#include "engine/decode_workers.h"
#include "tools/bench_playback.h"

namespace kivo {
namespace {

constexpr int WIDTH = 1280, HEIGHT = 720, FRAMES = 50;

enum Content { GRAIN = 0, COLOUR_NOISE = 1, TESTSRC2 = 2, MANDELBROT = 3 };

const char* const CONTENT_NAMES[] = {"grain", "colour_noise", "testsrc2", "mandelbrot"};

#if KIVO_HAVE_LIBAV
// The clip's pictures from a libavfilter source in 4:2:0.
std::vector<encoder::Picture> libavfilter_pictures(const char* source) {
    const auto frames = bench::libavfilter_frames(source, WIDTH, HEIGHT, FRAMES);
    if (frames.size() != size_t{FRAMES}) {
        std::fprintf(stderr, "cannot make the pictures of %s\n", source);
        std::exit(1);
    }
    std::vector<encoder::Picture> pictures;
    for (const std::vector<uint8_t>& planes : frames) {
        encoder::Picture p;
        p.allocate(WIDTH, HEIGHT, false);
        const auto luma_end = planes.begin() + static_cast<ptrdiff_t>(p.luma.size());
        const auto cb_end = luma_end + static_cast<ptrdiff_t>(p.cb.size());
        std::copy(planes.begin(), luma_end, p.luma.begin());
        std::copy(luma_end, cb_end, p.cb.begin());
        std::copy(cb_end, planes.end(), p.cr.begin());
        pictures.push_back(std::move(p));
    }
    return pictures;
}
#endif

uint8_t noise_byte(uint32_t frame, uint32_t plane, uint32_t i) {
    uint32_t h = i * 0x9E3779B1u ^ (frame * 0x85EBCA77u + plane * 0xC2B2AE3Du);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return static_cast<uint8_t>(h >> 8);
}

encoder::Picture picture(Content content, int frame) {
#if KIVO_HAVE_LIBAV
    if (content == TESTSRC2) {
        static const std::vector<encoder::Picture> pictures =
            libavfilter_pictures("testsrc2=size=SIZE:rate=25");
        return pictures[static_cast<size_t>(frame)];
    }
    if (content == MANDELBROT) {
        static const std::vector<encoder::Picture> pictures =
            libavfilter_pictures("mandelbrot=size=SIZE:rate=25");
        return pictures[static_cast<size_t>(frame)];
    }
#endif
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
    const std::string name = CONTENT_NAMES[content];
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

// The number after `key` in the summary, 0 when it is not there.
double summary_figure(const std::string& summary, const std::string& key) {
    const size_t at = summary.find(key);
    return at == std::string::npos ? 0 : std::atof(summary.c_str() + at + key.size());
}

void BM_PlaybackWorkers(benchmark::State& state) {
    tools::BenchOptions options;
    options.movie = movie_path(static_cast<Content>(state.range(0)));
    options.quiet = true;
    double one = 0, two = 0;
    // Nanoseconds: the one worker's decoding; with two workers each one's decoding and the playback.
    double whole_busy = 0, luma_busy = 0, chroma_busy = 0, two_played = 0, copying = 0;
    for (auto _ : state) {
        for (int workers : {1, 2}) {
            options.workers = workers;
            std::string summary, error;
            if (!tools::bench_play(options, &summary, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            const double rate = summary_figure(summary, "Frame rate obtained: ");
            if (workers == 1) {
                one += rate;
                whole_busy += static_cast<double>(worker_busy_ns(0));
            } else {
                two += rate;
                luma_busy += static_cast<double>(worker_busy_ns(0));
                chroma_busy += static_cast<double>(worker_busy_ns(1));
                two_played += rate > 0 ? FRAMES / rate * 1e9 : 0;
                copying += summary_figure(summary, "Percentage spent blitting: ") / 100;
            }
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.SetLabel(CONTENT_NAMES[state.range(0)]);
    state.counters["fps_one_worker"] = one / n;
    state.counters["fps_two_workers"] = two / n;
    state.counters["two_to_one"] = one > 0 ? two / one : 0;
    state.counters["luma_load"] = two_played > 0 ? luma_busy / two_played : 0;
    state.counters["chroma_load"] = two_played > 0 ? chroma_busy / two_played : 0;
    state.counters["copy_load"] = copying / n;
    state.counters["split_limit"] = luma_busy > 0 ? whole_busy / luma_busy : 0;
}
BENCHMARK(BM_PlaybackWorkers)
    ->Arg(GRAIN)
    ->Arg(COLOUR_NOISE)
#if KIVO_HAVE_LIBAV
    ->Arg(TESTSRC2)
    ->Arg(MANDELBROT)
#endif
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

}  // namespace
}  // namespace kivo

BENCHMARK_MAIN();
