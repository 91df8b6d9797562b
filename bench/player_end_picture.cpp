// The player's CPU time while the end picture shows, with the picture copied and blitted on every
// frame (the old way, KIVO_END_PICTURE_EVERY_FRAME) and with it shown once and again only when the
// window is painted, in the same run. A one-frame movie, so the end picture's 2.25 s are almost the
// whole run; the headless video driver and the silent sound driver. Reported:
//   cpu_every_frame_s, cpu_shown_once_s  user + system seconds of one player run, averaged
//   once_to_every_frame                  the ratio (well below 1 when the picture is shown once)
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "encoder/movie_encoder.h"
#include "encoder/movie_writer.h"
#include "encoder/synthetic_content.h"
#include "support/run_command.h"

extern char** environ;

namespace kivo {
namespace {

std::string one_frame_movie() {
    const std::string path = (std::filesystem::temp_directory_path() / "kivo_bench_end_picture.kvo").string();
    encoder::EncodeSettings settings;
    encoder::MovieEncoder movie(64, 48, settings, {});
    std::string error;
    std::vector<uint8_t> bytes;
    bool ok = movie.start(&error) &&
              movie.add_picture(encoder::synthetic_picture(encoder::SyntheticClip::MOVING_SHAPES, 64, 48, 0),
                                &error) &&
              movie.finish(bytes, &error) && encoder::write_file_atomically(path, bytes, &error);
    return ok ? path : "";
}

// User + system seconds of one player run; negative when it did not run or failed.
double player_cpu_seconds(const std::string& movie, bool every_frame) {
    const std::string program = test_support::built_program("ZivaRaro");
    std::vector<std::string> environment = {
        "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "KIVO_MESSAGES=stderr",
        "XDG_CONFIG_HOME=" + std::filesystem::temp_directory_path().string()};
    if (every_frame) environment.push_back("KIVO_END_PICTURE_EVERY_FRAME=1");
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    std::vector<char*> envp,
        argv = {const_cast<char*>(program.c_str()), const_cast<char*>(movie.c_str()), nullptr};
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_EndPictureCpuTime(benchmark::State& state) {
    const std::string movie = one_frame_movie();
    if (movie.empty()) {
        state.SkipWithError("the movie could not be made");
        return;
    }
    double every = 0, once = 0;
    int runs = 0;
    for (auto _ : state) {
        const double a = player_cpu_seconds(movie, true), b = player_cpu_seconds(movie, false);
        if (a < 0 || b < 0) {
            state.SkipWithError("the player did not run to its end");
            return;
        }
        every += a;
        once += b;
        ++runs;
    }
    state.counters["cpu_every_frame_s"] = every / runs;
    state.counters["cpu_shown_once_s"] = once / runs;
    state.counters["once_to_every_frame"] = every > 0 ? once / every : 0;
}
BENCHMARK(BM_EndPictureCpuTime)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace kivo

BENCHMARK_MAIN();
