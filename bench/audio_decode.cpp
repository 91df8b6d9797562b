// Audio decoding speed: seconds of 44100 Hz stereo sound decoded per second of processor time, for
// both coding kinds. The counter "x_real_time" is that ratio.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "audio/audio_decoder.h"
#include "tests/audio/audio_block_writer.h"

namespace {

using namespace kivo;

// A packet of blocks shaped like music: dense, wide coefficients at low frequencies thinning out
// towards the top, with long silent stretches in the highest bands.
std::vector<uint8_t> music_like_packet(const AudioDecoder& d, int blocks) {
    // The fixed seed repeats the same random sequence on each run, so timings of two runs compare
    // the same work.
    std::mt19937 rng(5);
    test::AudioBitWriter w;
    const uint32_t n = d.transform_length;
    for (int b = 0; b < blocks; ++b) {
        std::vector<test::AudioChannelCode> channels(d.coded_channels);
        for (test::AudioChannelCode& c : channels) {
            c.coefficient0 = test::coefficient_field(static_cast<uint32_t>(rng() % 100000), 23);
            c.coefficient1 = test::coefficient_field(static_cast<uint32_t>(rng() % 1000), 23);
            for (uint32_t k = 0; k < d.band_count; ++k) c.quantisers.push_back(40 + k);
            std::vector<int32_t> magnitudes(n, 0);
            // Entries 0 and 1 stay zero, since the first two coefficients have fields of their own
            // above; from 7/8 of the length upwards nothing is set.
            for (uint32_t j = 2; j < n * 7 / 8; ++j) {
                const double position = double(j) / n;
                // Drops a coefficient with probability 0.8 * position: at the middle of the
                // spectrum 40 in 100 become zero, near the bottom almost none.
                if (std::uniform_real_distribution<double>(0, 1)(rng) > 1.0 - 0.8 * position) continue;
                // The bound falls with the square of the distance from the top: 64 near position
                // 0, 16 at 0.5 and 1 near 7/8.
                const int32_t largest = std::max(1, int32_t(64 * (1.0 - position) * (1.0 - position)));
                magnitudes[j] = int32_t(rng() % uint32_t(largest + 1)) * (rng() % 2 ? 1 : -1);
            }
            c.runs = test::code_runs(n, magnitudes);
        }
        test::write_audio_block(w, d.kind_flags & AUDIO_DECODER_DCT, channels);
    }
    return w.bytes();
}

// Decodes one block per iteration and walks round the same 64-block packet for as long as the
// library asks. The packet is built before the loop, so its cost is not timed.
void decode_44100_stereo(benchmark::State& state, uint32_t kind) {
    AudioDecoder* d = audio_decoder_open(44100, 2, kind);
    const int blocks = 64;
    const std::vector<uint8_t> packet = music_like_packet(*d, blocks);
    const uint8_t* end = packet.data() + packet.size();
    const uint8_t* p = packet.data();
    uint64_t decoded_bytes = 0;
    for (auto _ : state) {
        const int16_t* samples;
        uint32_t bytes;
        // The last argument moves p on to the next block, and the check below returns it to the
        // start once the packet is used up.
        audio_decoder_decode_block(d, p, end, &samples, &bytes, &p);
        benchmark::DoNotOptimize(samples);
        decoded_bytes += bytes;
        if (p >= end) p = packet.data();
    }
    // Two channels of two-byte samples at 44100 Hz make 176400 bytes per second of sound; kIsRate
    // then divides the seconds of sound by the time spent.
    const double sound_seconds = double(decoded_bytes) / (2 * 2 * 44100);
    state.counters["x_real_time"] = benchmark::Counter(sound_seconds, benchmark::Counter::kIsRate);
    state.counters["packet_bytes_per_block"] = double(packet.size()) / blocks;
    audio_decoder_close(d);
}

void BM_RealDft44100Stereo(benchmark::State& state) { decode_44100_stereo(state, 0); }
void BM_Dct44100Stereo(benchmark::State& state) { decode_44100_stereo(state, AUDIO_DECODER_DCT); }

BENCHMARK(BM_RealDft44100Stereo);
BENCHMARK(BM_Dct44100Stereo);

}  // namespace

BENCHMARK_MAIN();
