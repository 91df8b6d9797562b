// The feed's copy out of the ring: converting to 8-bit samples against the plain 16-bit copy, on
// the same ring and region sizes. Reports the time ratio of the two in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "sound/sound_feed.h"

namespace {

using kivo::SoundTrack;

std::vector<uint8_t> region(8960);

int always_ready(SoundTrack*) { return 1; }
int give_region(SoundTrack*, uint8_t** address, uint32_t* bytes) {
    *address = region.data();
    *bytes = static_cast<uint32_t>(region.size());
    return 1;
}
int take(SoundTrack*, uint32_t) { return 1; }

// Feeds one ring's worth (about 600 ms of 44.1 kHz stereo) and returns the seconds it took.
double feed_once(SoundTrack* slot, std::vector<uint8_t>& ring, bool eight_bit) {
    slot->output_8bit = eight_bit;
    kivo::set_ring_read_position(slot, ring.data() + 1000);
    kivo::set_ring_write_position(slot, ring.data() + 998);  // full, and wrapping
    auto start = std::chrono::steady_clock::now();
    uint32_t consumed = kivo::sound_track_feed(slot, false);
    auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(consumed);
    benchmark::DoNotOptimize(region.data());
    return std::chrono::duration<double>(end - start).count();
}

void BM_FeedCopy8BitVersus16Bit(benchmark::State& state) {
    std::vector<uint8_t> ring(106496 + 16);
    for (size_t i = 0; i < ring.size(); i++) ring[i] = static_cast<uint8_t>(i * 7);
    SoundTrack slot{};
    slot.ring_start = ring.data();
    slot.ring_end = ring.data() + ring.size();
    slot.ring_size = static_cast<uint32_t>(ring.size());
    slot.feed_alignment_mask = ~0u;
    slot.operations.ready = always_ready;
    slot.operations.get_space = give_region;
    slot.operations.commit = take;
    double seconds16 = 0, seconds8 = 0;
    for (auto _ : state) {
        seconds16 += feed_once(&slot, ring, false);
        seconds8 += feed_once(&slot, ring, true);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 *
                            static_cast<int64_t>(ring.size() - 2));
    state.counters["time_8bit_over_16bit"] = seconds8 / seconds16;
}
BENCHMARK(BM_FeedCopy8BitVersus16Bit);

}  // namespace

BENCHMARK_MAIN();
