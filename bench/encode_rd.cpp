// The encoder's rate-distortion table and speed.
//
// First prints, for a few synthetic clips at several qualities, the bytes per frame and the luma
// PSNR of the decoded pictures (the encoder's reconstruction, which the round-trip tests prove equal
// to what our decoder makes), then times encoding: frames per second with key frames only and with
// inter frames, and their ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/audio_decoder.h"
#include "encoder/movie_encoder.h"
#include "encoder/synthetic_content.h"

namespace {

using namespace kivo::encoder;

// The two tables are printed first and the timed runs follow. Each table cell builds its own
// encoder from synthetic input, so nothing carries over between qualities, clips or sound kinds,
// and the error is measured against the very samples that went in. The timed part runs encode_clip
// under two registrations that differ only in the key-frame interval. RatioReporter listens to the
// library's reports, keeps one time for each registration and prints their quotient once both are
// known.
constexpr int WIDTH = 320, HEIGHT = 240, FRAMES = 12;

struct ClipInfo {
    const char* name;
    SyntheticClip clip;
};
constexpr ClipInfo CLIPS[] = {{"gradient", SyntheticClip::GRADIENT},
                              {"shapes", SyntheticClip::MOVING_SHAPES},
                              {"noise", SyntheticClip::NOISE},
                              {"text", SyntheticClip::TEXT},
                              {"flat", SyntheticClip::FLAT}};

// Averages the squared luma error over the whole picture and converts it to decibels against the
// peak value 255. A mean squared error of 1 gives 10 * log10(65025), about 48.1 dB. Identical
// pictures would divide by zero, so they count as 99 dB, which also keeps the averages in
// print_table finite.
double psnr(const Plane& reconstruction, const Picture& source) {
    double sum = 0;
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const double d =
                double(reconstruction.row(y)[x]) - source.luma[static_cast<size_t>(y) * source.width + x];
            sum += d * d;
        }
    }
    const double mse = sum / (double(source.width) * source.height);
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

void print_table() {
    std::printf("Rate-distortion, %dx%d, %d frames, key frame every 6 (luma PSNR, bytes per frame)\n", WIDTH,
                HEIGHT, FRAMES);
    std::printf("%-10s", "quality");
    for (const ClipInfo& c : CLIPS) {
        std::printf(" | %-18s", c.name);
    }
    std::printf("\n");
    for (int quality : {25, 50, 75, 90, 100}) {
        std::printf("%-10d", quality);
        for (const ClipInfo& c : CLIPS) {
            EncodeSettings settings;
            settings.video.quality = quality;
            settings.keyint = 6;
            MovieEncoder encoder(WIDTH, HEIGHT, settings, {});
            std::string error;
            encoder.start(&error);
            double psnr_sum = 0;
            for (int f = 0; f < FRAMES; ++f) {
                const Picture p = synthetic_picture(c.clip, WIDTH, HEIGHT, f);
                // The reconstruction is read straight after this call, while it still belongs to
                // p; after the next add_picture it would be compared with the wrong source.
                encoder.add_picture(p, &error);
                // The mean is taken over decibels, not over squared errors: frames of 30 and 50 dB
                // average to 40 dB here, where pooling their errors would give about 33 dB.
                psnr_sum += psnr(encoder.video().reconstruction(PLANE_LUMA), p);
            }
            std::printf(" | %5.1f dB %7.0f B", psnr_sum / FRAMES, double(encoder.bytes_so_far()) / FRAMES);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

// Sound: signal-to-noise ratio after our decoder and bytes per second, 3 s of the stereo melody.
void print_audio_table() {
    std::printf("\nSound, 44100 Hz stereo melody (SNR after decoding, bytes per second)\n");
    std::printf("%-10s | %-20s | %-20s\n", "quality", "dct", "rdft");
    const std::vector<int16_t> samples = synthetic_melody(44100, 2, 3.0);
    for (int quality : {25, 50, 75, 100}) {
        std::printf("%-10d", quality);
        for (AudioKind kind : {AudioKind::DCT, AudioKind::REAL_DFT}) {
            AudioTrackSettings settings;
            settings.quality = quality;
            settings.kind = kind;
            AudioEncoder encoder(settings, samples);
            kivo::AudioDecoder* decoder =
                kivo::audio_decoder_open(44100, 2, kind == AudioKind::DCT ? kivo::AUDIO_DECODER_DCT : 0);
            std::vector<int16_t> decoded;
            size_t bytes = 0;
            // 75 frames at 25 frames per second cover exactly the 3 seconds of melody, which is
            // also why the byte total is divided by 3.0 below.
            for (uint32_t f = 0; f < 75; ++f) {
                const std::vector<uint8_t> packet = encoder.packet_for_frame(f, 25, 1);
                bytes += packet.size();
                // A frame may have no sound packet; skipping it here keeps the header reads below
                // from touching an empty vector.
                if (packet.empty()) {
                    continue;
                }
                // The packet starts with its decoded size in bytes, 24 bits with the low byte
                // first: 0x10, 0x27, 0x00 means 10000 bytes, or 5000 samples. The compressed
                // blocks begin after four bytes.
                uint32_t wanted = uint32_t{packet[0]} | uint32_t{packet[1]} << 8 | uint32_t{packet[2]} << 16;
                const uint8_t* p = packet.data() + 4;
                while (wanted > 0) {
                    const int16_t* out = nullptr;
                    uint32_t count = 0;
                    const uint8_t* next = nullptr;
                    kivo::audio_decoder_decode_block(decoder, p, packet.data() + packet.size(), &out, &count,
                                                     &next);
                    // The last block can decode to more than the packet still owes, so the surplus
                    // is cut off. Both numbers are bytes, hence take / 2 for the 16-bit samples.
                    const uint32_t take = std::min(count, wanted);
                    decoded.insert(decoded.end(), out, out + take / 2);
                    wanted -= take;
                    p = next;
                }
            }
            kivo::audio_decoder_close(decoder);
            double signal = 0, noise = 0;
            // Only the stretch present in both is compared, so a length difference does not itself
            // count as noise.
            for (size_t i = 0; i < samples.size() && i < decoded.size(); ++i) {
                signal += double(samples[i]) * samples[i];
                noise += (double(samples[i]) - decoded[i]) * (double(samples[i]) - decoded[i]);
            }
            // Noise is held at 1 or more so that a perfect match does not divide by zero. A signal
            // energy 1000 times the noise energy prints as 30 dB.
            std::printf(" | %5.1f dB %7.0f B/s", 10 * std::log10(signal / std::max(noise, 1.0)),
                        static_cast<double>(bytes) / 3.0);
        }
        std::printf("\n");
    }
    std::fflush(stdout);
}

// Encodes FRAMES frames of the moving shapes; keyint 1 makes every frame a key frame.
void encode_clip(benchmark::State& state) {
    const int keyint = static_cast<int>(state.range(0));
    std::vector<Picture> pictures;
    // The pictures are made before the timed loop so that drawing them does not count as encoding
    // time.
    for (int f = 0; f < FRAMES; ++f) {
        pictures.push_back(demo_picture(WIDTH, HEIGHT, f));
    }
    for (auto _ : state) {
        EncodeSettings settings;
        settings.keyint = keyint;
        MovieEncoder encoder(WIDTH, HEIGHT, settings, {});
        std::string error;
        encoder.start(&error);
        for (const Picture& p : pictures) {
            encoder.add_picture(p, &error);
        }
        benchmark::DoNotOptimize(encoder.bytes_so_far());
    }
    // kIsRate divides the total by the measured time: 10 iterations of 12 frames in 2 seconds
    // report 60 frames per second.
    state.counters["frames_per_second"] =
        benchmark::Counter(double(FRAMES) * double(state.iterations()), benchmark::Counter::kIsRate);
}
// RatioReporter recognises this run by the text key_frames_only in its name, so renaming it would
// file its time under inter frames.
BENCHMARK(encode_clip)->Name("encode_320x240/key_frames_only")->Arg(1)->Unit(benchmark::kMillisecond);
// An interval of 50 is longer than the 12-frame clip, so no second key frame falls due within it.
BENCHMARK(encode_clip)->Name("encode_320x240/key_every_50")->Arg(50)->Unit(benchmark::kMillisecond);

// Reports how much slower inter frames (motion search and the extra block types) are than key frames.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // Both registrations use milliseconds, so the stored times can be divided directly. If
        // several runs are reported under one name, the last one replaces the earlier ones.
        for (const Run& run : runs) {
            (run.benchmark_name().find("key_frames_only") != std::string::npos ? key_ : inter_) =
                run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A time stays 0 when its benchmark was not run, for example because a filter left it out,
        // and then no ratio is printed.
        if (key_ > 0 && inter_ > 0) {
            std::printf("inter-frame encoding time / key-frame encoding time: %.2f\n", inter_ / key_);
        }
    }

  private:
    double key_ = 0, inter_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // Initialize must come before the benchmarks run, as it takes the library's own flags out of
    // argv. The tables are printed whatever filter those flags set.
    benchmark::Initialize(&argc, argv);
    print_table();
    print_audio_table();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
