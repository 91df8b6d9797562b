// Frame reads through the read-ahead ring against one unbuffered file read per frame, on a
// movie file in the page cache. Prints the ratio of the two after the usual table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/memory.h"
#include "input/reader.h"

namespace kivo {
namespace {

constexpr uint32_t MOVIE_SIZE = 32u << 20;
constexpr uint32_t FRAME_SIZE = 24000;  // a typical 640 x 480 frame

// Written once, removed at exit.
struct MovieFile {
    std::string path = (std::filesystem::temp_directory_path() / "kivo_bench_reader.bin").string();
    MovieFile() {
        std::vector<char> bytes(MOVIE_SIZE);
        for (uint32_t i = 0; i < MOVIE_SIZE; i++) bytes[i] = static_cast<char>(i * 131u >> 3);
        std::ofstream(path, std::ios::binary).write(bytes.data(), MOVIE_SIZE);
    }
    ~MovieFile() { std::filesystem::remove(path); }
};

MovieFile& movie_file() {
    static MovieFile file;
    return file;
}

struct OpenReader {
    Reader reader;
    void* memory = nullptr;
    explicit OpenReader(uint32_t ring) {
        file_reader_open(&reader, movie_file().path.c_str(), 0);
        reader_install_node_lock_hooks(&reader);
        if (ring != 0) {
            uint32_t size = reader.operations.buffer_memory_size(&reader, ring);
            memory = mem_alloc(size);
            reader.operations.attach_buffer(&reader, memory, size, MOVIE_SIZE, 0);
        }
    }
    ~OpenReader() {
        reader.operations.close(&reader);
        mem_free(memory);
    }
};

// The player's path: frames from the ring, which is refilled in aligned 128 KB chunks whenever
// it falls below half (as the reading thread would). With `player_share` the refills are left
// out of the time: what the player's own thread spends when the reading thread does them.
void frames_through_ring(benchmark::State& state, bool player_share) {
    OpenReader open(1u << 20);
    Reader& r = open.reader;
    std::vector<uint8_t> frame(FRAME_SIZE);
    uint32_t position = 0;
    for (auto _ : state) {
        if (position + FRAME_SIZE > MOVIE_SIZE) {
            position = 0;
            r.operations.read_buffered(&r, 0, 0, frame.data(), 0);
        }
        if (r.buffered.load() < r.buffer_size / 2) {
            if (player_share) state.PauseTiming();
            while (r.buffered.load() < r.buffer_size / 2 && r.operations.service_read(&r) > 0) {
            }
            if (player_share) state.ResumeTiming();
        }
        r.operations.read_buffered(&r, 0, READER_CURRENT_POSITION, frame.data(), FRAME_SIZE);
        benchmark::DoNotOptimize(frame.data());
        position += FRAME_SIZE;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FRAME_SIZE);
}
void BM_FramesThroughRing(benchmark::State& state) { frames_through_ring(state, false); }
void BM_FramesThroughRingPlayerShare(benchmark::State& state) { frames_through_ring(state, true); }
BENCHMARK(BM_FramesThroughRing);
BENCHMARK(BM_FramesThroughRingPlayerShare);

// One read system call per frame.
void BM_FramesUnbuffered(benchmark::State& state) {
    OpenReader open(0);
    Reader& r = open.reader;
    std::vector<uint8_t> frame(FRAME_SIZE);
    uint32_t position = 0;
    for (auto _ : state) {
        if (position + FRAME_SIZE > MOVIE_SIZE) position = 0;
        r.operations.read_unbuffered(&r, position, frame.data(), FRAME_SIZE);
        benchmark::DoNotOptimize(frame.data());
        position += FRAME_SIZE;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * FRAME_SIZE);
}
BENCHMARK(BM_FramesUnbuffered);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double ring = times_["BM_FramesThroughRing"], share = times_["BM_FramesThroughRingPlayerShare"];
        double plain = times_["BM_FramesUnbuffered"];
        if (ring > 0 && plain > 0) std::printf("unbuffered / ring, refills included: %.2f\n", plain / ring);
        if (share > 0 && plain > 0)
            std::printf("unbuffered / ring, player thread's share: %.2f\n", plain / share);
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kivo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
