// The encoder's speed against its quality, all in one run.
//
// 1. Each preset beside the slow, exhaustive search on the same clips at 640x480 and 1280x720, one
//    thread: the speed ratio to slow, and the luma PSNR at slow's file size (each preset is
//    encoded at several qualities and its PSNR read off at that size, linear in log size), and
//    fast's speed over medium's.
// 2. Threads: each clip at 1280x720 with medium and fast on 1 and 4 threads, the speed ratio (the
//    bytes are the same; the tests prove it).
// 3. Beside libavcodec's MPEG-1 video encoder (one thread, no B pictures) at three byte rates:
//    bytes written, luma PSNR and frames per second of each.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "encoder/movie_encoder.h"
#include "encoder/synthetic_content.h"

#ifdef KIVO_HAVE_AVCODEC
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}
#endif

namespace {

using namespace kivo::encoder;

// Every comparison here goes through the same steps: make_clip draws the pictures up front, an
// encode function turns them into a Result of bytes, PSNR and seconds, and a table function prints
// ratios of those Results. The clock runs only around encoder calls, so drawing, decoding and
// error measurement stay out of the speeds. Because a faster preset yields a different file size
// at the same quality, psnr_at_size first builds a curve over qualities and compares pictures at
// equal size. The MPEG-1 part exists only when libavcodec was found at build time.
constexpr int FRAMES = 12;

// The clips of the measurements: the kinds of ffmpeg's lavfi sources the speed goal names, drawn
// here so the benchmark needs no files. "bars": colour bars, a sliding oblique gradient, turning squares, a
// moving box and a large frame counter (like testsrc2); "mandelbrot": a slow zoom into the set's edge, fine
// detail everywhere; "noise": new grain over a gradient every frame.
enum class Clip { BARS, MANDELBROT, NOISE };
struct ClipInfo {
    const char* name;
    Clip clip;
};
constexpr ClipInfo CLIPS[] = {{"bars", Clip::BARS}, {"mandelbrot", Clip::MANDELBROT}, {"noise", Clip::NOISE}};

void put_rgb(Picture& p, int x, int y, double r, double g, double b) {
    const auto clamp8 = [](double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    p.luma[static_cast<size_t>(y) * p.width + x] = clamp8(16 + 0.257 * r + 0.504 * g + 0.098 * b);
    if (x % 2 == 0 && y % 2 == 0) {
        const size_t c = static_cast<size_t>(y / 2) * p.chroma_width() + x / 2;
        p.cb[c] = clamp8(128 - 0.148 * r - 0.291 * g + 0.439 * b);
        p.cr[c] = clamp8(128 + 0.439 * r - 0.368 * g - 0.071 * b);
    }
}

// A seven-segment digit d at (x0, y0), cell size s: whether (x, y) is inked.
bool digit_ink(int d, int x, int y, int x0, int y0, int s) {
    static constexpr uint8_t SEGMENTS[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    const int u = x - x0, v = y - y0, t = std::max(1, s / 4);
    if (u < 0 || v < 0 || u >= s || v >= 2 * s) {
        return false;
    }
    const uint8_t m = SEGMENTS[d];
    const bool top = v < t, middle = std::abs(v - s) < t / 2 + 1, bottom = v >= 2 * s - t;
    const bool left = u < t, right = u >= s - t, upper = v < s, lower = v >= s;
    return ((m & 1) && top) || ((m & 2) && right && upper) || ((m & 4) && right && lower) ||
           ((m & 8) && bottom) || ((m & 16) && left && lower) || ((m & 32) && left && upper) ||
           ((m & 64) && middle);
}

Picture bars_picture(int width, int height, int frame) {
    Picture p;
    p.allocate(width, height, false);
    static constexpr double BARS[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                          {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {20, 20, 20}};
    const int box = height / 6, bx = (frame * 7) % std::max(1, width - box), by = height / 3;
    const int s = height / 8, digits_x = width / 2 - 2 * s, digits_y = height / 2;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double r, g, b;
            if (y < 2 * height / 3) {
                const double* c = BARS[x * 8 / width];
                r = c[0], g = c[1], b = c[2];
            } else {  // an oblique gradient that slides
                const double t = double((x + y + 4 * frame) % width) / width;
                r = 255 * t, g = 255 * (1 - t), b = 128 + 127 * std::sin(6.28 * t);
            }
            for (int k = 0; k < 8; ++k) {  // small squares turning about the centre
                const double a = 0.785 * k + 0.05 * frame;
                const int qx = width / 2 + static_cast<int>(height / 4 * std::cos(a));
                const int qy = height / 3 + static_cast<int>(height / 4 * std::sin(a));
                if (std::abs(x - qx) < height / 40 && std::abs(y - qy) < height / 40) {
                    r = 32 * k, g = 255 - 32 * k, b = 255;
                }
            }
            if (x >= bx && x < bx + box && y >= by && y < by + box) {
                r = 255, g = 128, b = 0;
            }
            int n = frame;
            for (int k = 3; k >= 0; --k, n /= 10) {
                if (digit_ink(n % 10, x, y, digits_x + k * (s + s / 3), digits_y, s)) {
                    r = g = b = 255;
                }
            }
            put_rgb(p, x, y, r, g, b);
        }
    }
    return p;
}

Picture mandelbrot_picture(int width, int height, int frame) {
    Picture p;
    p.allocate(width, height, false);
    const double scale = 3.0 / width * std::pow(0.97, frame), cx = -0.743643887, cy = 0.131825904;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double x0 = cx + (x - width / 2) * scale, y0 = cy + (y - height / 2) * scale;
            double zx = 0, zy = 0;
            int i = 0;
            for (; i < 96 && zx * zx + zy * zy < 4; ++i) {
                const double t = zx * zx - zy * zy + x0;
                zy = 2 * zx * zy + y0;
                zx = t;
            }
            const double v = i == 96 ? 0 : i / 96.0;
            put_rgb(p, x, y, 255 * std::sqrt(v), 255 * v, 255 * (1 - v) * v * 4);
        }
    }
    return p;
}

Picture clip_picture(const ClipInfo& clip, int width, int height, int frame) {
    switch (clip.clip) {
        case Clip::BARS:
            return bars_picture(width, height, frame);
        case Clip::MANDELBROT:
            return mandelbrot_picture(width, height, frame);
        case Clip::NOISE:
            break;
    }
    return synthetic_picture(SyntheticClip::NOISE, width, height, frame);
}

struct Size {
    int width, height;
};
constexpr Size SIZES[] = {{640, 480}, {1280, 720}};

// Mean squared error of two luma planes whose rows may lie at different distances. The strides are
// separate from the width because a decoder's rows can carry padding, which must not enter the
// sum.
double mse_of(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride, int width, int height) {
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d =
                double(a[static_cast<size_t>(y) * a_stride + x]) - b[static_cast<size_t>(y) * b_stride + x];
            sum += d * d;
        }
    }
    return sum / (double(width) * height);
}

// Zero error would give an infinite PSNR, so it is reported as 99 dB; an error of 65.025 gives 30
// dB.
double psnr_of_mse(double mse) { return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse); }

// The zeros matter: encode_mpeg1 returns a Result untouched when its codecs are unavailable or
// cannot be opened.
struct Result {
    double bytes = 0;
    double psnr = 0;     // mean luma MSE over the frames, as PSNR
    double seconds = 0;  // encoding time alone
};

Result encode_kivo(const std::vector<Picture>& pictures, SearchPreset preset, int quality, int threads,
                   uint32_t bitrate = 0, BlockCounts* luma_counts = nullptr) {
    EncodeSettings settings;
    settings.video.preset = preset;
    settings.video.quality = quality;
    settings.video.threads = threads;
    settings.bitrate = bitrate;
    const int width = pictures[0].width, height = pictures[0].height;
    MovieEncoder encoder(width, height, settings, {});
    std::string error;
    encoder.start(&error);
    Result result;
    double mse = 0;
    for (const Picture& p : pictures) {
        const auto start = std::chrono::steady_clock::now();
        encoder.add_picture(p, &error);
        result.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const Plane& recon = encoder.video().reconstruction(PLANE_LUMA);
        mse += mse_of(recon.pixels.data(), recon.width, p.luma.data(), width, width, height);
    }
    if (luma_counts != nullptr) {
        *luma_counts = encoder.video().block_counts(PLANE_LUMA);
    }
    std::vector<uint8_t> movie;
    encoder.finish(movie, &error);
    result.bytes = double(movie.size());
    result.psnr = psnr_of_mse(mse / double(pictures.size()));
    return result;
}

// PSNR of a preset at the given size, read off its curve over the qualities.
double psnr_at_size(const std::vector<Picture>& pictures, SearchPreset preset, double bytes,
                    double* seconds) {
    std::vector<Result> curve;
    // This makes 13 encodings, from 40 to 100 in steps of 5. Index 7 is 40 + 7 * 5 = 75, so
    // changing the start or step also moves the entry whose time is reported.
    for (int quality = 40; quality <= 100; quality += 5) {
        curve.push_back(encode_kivo(pictures, preset, quality, 1));
    }
    *seconds = curve[7].seconds;  // quality 75, the default
    // Looks for the first pair of neighbouring qualities whose sizes enclose the wanted one.
    for (size_t i = 1; i < curve.size(); ++i) {
        if (curve[i].bytes >= bytes && curve[i - 1].bytes <= bytes) {
            // Position between the two points on a logarithmic size scale. With 100000 bytes at 30
            // dB and 400000 at 34 dB, a wanted size of 200000 gives t = 0.5 and so 32 dB. The
            // lower limit on the divisor covers two qualities of equal size, where t becomes 0.
            const double t = (std::log(bytes) - std::log(curve[i - 1].bytes)) /
                             std::max(1e-9, std::log(curve[i].bytes) - std::log(curve[i - 1].bytes));
            return curve[i - 1].psnr + t * (curve[i].psnr - curve[i - 1].psnr);
        }
    }
    return NAN;  // the size lies outside the preset's range
}

std::vector<Picture> make_clip(const ClipInfo& clip, int width, int height, int frames = FRAMES) {
    std::vector<Picture> pictures;
    for (int f = 0; f < frames; ++f) {
        pictures.push_back(clip_picture(clip, width, height, f));
    }
    return pictures;
}

// only: a clip name, or nullptr for every clip; only_width: a picture width, or 0 for both sizes.
void presets_table(const char* only, int only_width) {
    std::printf("Presets beside the slow search, %d frames, one thread; PSNR at slow's size (quality 75)\n",
                FRAMES);
    std::printf("%-8s %-10s | %-22s | %-28s | %-28s | %s\n", "clip", "size", "slow: fps, dB, bytes",
                "medium: speed x, dB at size", "fast: speed x, dB at size", "fast / medium");
    for (const Size& size : SIZES) {
        for (const ClipInfo& clip : CLIPS) {
            if ((only != nullptr && std::strcmp(only, clip.name) != 0) ||
                (only_width != 0 && only_width != size.width)) {
                continue;
            }
            const std::vector<Picture> pictures = make_clip(clip, size.width, size.height);
            const Result slow = encode_kivo(pictures, SearchPreset::SLOW, 75, 1);
            double medium_seconds = 0, fast_seconds = 0;
            const double medium = psnr_at_size(pictures, SearchPreset::MEDIUM, slow.bytes, &medium_seconds);
            const double fast = psnr_at_size(pictures, SearchPreset::FAST, slow.bytes, &fast_seconds);
            std::printf(
                "%-8s %4dx%-5d | %5.1f %5.2f %9.0f | %6.1fx %6.2f (%+5.2f)       | "
                "%6.1fx %6.2f (%+5.2f)       | %5.2fx\n",
                clip.name, size.width, size.height, FRAMES / slow.seconds, slow.psnr, slow.bytes,
                slow.seconds / medium_seconds, medium, medium - slow.psnr, slow.seconds / fast_seconds, fast,
                fast - slow.psnr, medium_seconds / fast_seconds);
            std::fflush(stdout);
        }
    }
}

// Each clip at 1280x720 on 1 and 4 threads, medium and fast. The two thread counts take turns,
// three times, and each keeps its fastest run, so a moment of load elsewhere on the machine falls
// on both or on neither.
void threads_table() {
    constexpr int THREAD_FRAMES = 24, TURNS = 3;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("\nThreads, 1280x720, %d frames, best of %d turns (%u processors here)\n", THREAD_FRAMES,
                TURNS, cores);
    std::printf("%-10s %-6s | %-12s | %-12s | %s\n", "clip", "preset", "1 thread fps", "4 threads fps",
                "ratio");
    for (const ClipInfo& clip : CLIPS) {
        const std::vector<Picture> pictures = make_clip(clip, 1280, 720, THREAD_FRAMES);
        for (const SearchPreset preset : {SearchPreset::MEDIUM, SearchPreset::FAST}) {
            double one = INFINITY, four = INFINITY;
            bool same = true;
            for (int turn = 0; turn < TURNS; ++turn) {
                const Result a = encode_kivo(pictures, preset, 75, 1);
                const Result b = encode_kivo(pictures, preset, 75, 4);
                one = std::min(one, a.seconds);
                four = std::min(four, b.seconds);
                same = same && a.bytes == b.bytes;
            }
            std::printf("%-10s %-6s | %12.1f | %13.1f | %.2fx%s\n", clip.name,
                        preset == SearchPreset::FAST ? "fast" : "medium", THREAD_FRAMES / one,
                        THREAD_FRAMES / four, one / four, same ? "" : " (SIZE DIFFERS)");
            std::fflush(stdout);
        }
    }
}

#ifdef KIVO_HAVE_AVCODEC
// MPEG-1 video at a byte rate, one thread: size, PSNR of its own decoder's pictures, time.
Result encode_mpeg1(const std::vector<Picture>& pictures, int bytes_per_second) {
    Result result;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    const AVCodec* decoder_codec = avcodec_find_decoder(AV_CODEC_ID_MPEG1VIDEO);
    if (codec == nullptr || decoder_codec == nullptr) {
        return result;
    }
    const int width = pictures[0].width, height = pictures[0].height;
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, 25};
    enc->framerate = AVRational{25, 1};
    enc->bit_rate = int64_t{bytes_per_second} * 8;
    enc->gop_size = 50;
    enc->max_b_frames = 0;
    enc->thread_count = 1;
    AVCodecContext* dec = avcodec_alloc_context3(decoder_codec);
    dec->thread_count = 1;
    if (avcodec_open2(enc, codec, nullptr) < 0 || avcodec_open2(dec, decoder_codec, nullptr) < 0) {
        avcodec_free_context(&enc);
        avcodec_free_context(&dec);
        return result;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    AVFrame* decoded = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    double mse = 0;
    size_t decoded_count = 0;
    auto drain = [&] {
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            const int got = avcodec_receive_packet(enc, packet);
            result.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (got < 0) {
                return;
            }
            result.bytes += packet->size;
            avcodec_send_packet(dec, packet);
            while (avcodec_receive_frame(dec, decoded) == 0) {
                if (decoded_count < pictures.size()) {
                    const Picture& p = pictures[decoded_count];
                    mse +=
                        mse_of(decoded->data[0], decoded->linesize[0], p.luma.data(), width, width, height);
                }
                ++decoded_count;
            }
            av_packet_unref(packet);
        }
    };
    for (size_t f = 0; f < pictures.size(); ++f) {
        const Picture& p = pictures[f];
        av_frame_make_writable(frame);
        for (int y = 0; y < height; ++y) {
            std::memcpy(frame->data[0] + static_cast<size_t>(y) * frame->linesize[0],
                        p.luma.data() + static_cast<size_t>(y) * width, static_cast<size_t>(width));
        }
        for (int y = 0; y < p.chroma_height(); ++y) {
            std::memcpy(frame->data[1] + static_cast<size_t>(y) * frame->linesize[1],
                        p.cb.data() + static_cast<size_t>(y) * p.chroma_width(),
                        static_cast<size_t>(p.chroma_width()));
            std::memcpy(frame->data[2] + static_cast<size_t>(y) * frame->linesize[2],
                        p.cr.data() + static_cast<size_t>(y) * p.chroma_width(),
                        static_cast<size_t>(p.chroma_width()));
        }
        frame->pts = static_cast<int64_t>(f);
        const auto start = std::chrono::steady_clock::now();
        avcodec_send_frame(enc, frame);
        result.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        drain();
    }
    avcodec_send_frame(enc, nullptr);
    drain();
    avcodec_send_packet(dec, nullptr);
    while (avcodec_receive_frame(dec, decoded) == 0) {
        if (decoded_count < pictures.size()) {
            const Picture& p = pictures[decoded_count];
            mse += mse_of(decoded->data[0], decoded->linesize[0], p.luma.data(), width, width, height);
        }
        ++decoded_count;
    }
    result.psnr =
        decoded_count == 0 ? 0 : psnr_of_mse(mse / double(std::min(decoded_count, pictures.size())));
    av_packet_free(&packet);
    av_frame_free(&decoded);
    av_frame_free(&frame);
    avcodec_free_context(&enc);
    avcodec_free_context(&dec);
    return result;
}

void mpeg1_table() {
    av_log_set_level(AV_LOG_ERROR);   // its notes on clipped coefficients would bury the table
    constexpr int MPEG1_FRAMES = 50;  // two seconds at 25 frames/s, so both rate controls settle
    std::printf("\nBeside libavcodec's MPEG-1 video (one thread), 1280x720 bars, %d frames at 25 frames/s\n",
                MPEG1_FRAMES);
    std::printf("%-12s | %-28s | %-28s\n", "bytes/s", "mpeg1video: bytes, dB, fps",
                "kivo medium: bytes, dB, fps");
    const std::vector<Picture> pictures = make_clip(CLIPS[0], 1280, 720, MPEG1_FRAMES);
    for (int rate : {150000, 300000, 600000}) {
        const Result mpeg = encode_mpeg1(pictures, rate);
        const Result kivo = encode_kivo(pictures, SearchPreset::MEDIUM, 75, 1, static_cast<uint32_t>(rate));
        std::printf("%-12d | %9.0f %6.2f %8.1f   | %9.0f %6.2f %8.1f\n", rate, mpeg.bytes, mpeg.psnr,
                    MPEG1_FRAMES / std::max(mpeg.seconds, 1e-9), kivo.bytes, kivo.psnr,
                    MPEG1_FRAMES / kivo.seconds);
        std::fflush(stdout);
    }
}
#endif

// The clip named on the command line, or null after saying there is none.
const ClipInfo* find_clip(const char* name) {
    for (const ClipInfo& c : CLIPS) {
        if (std::strcmp(c.name, name) == 0) return &c;
    }
    std::fprintf(stderr, "no clip %s\n", name);
    return nullptr;
}

// One encode of one clip, for a profiler: --one CLIP WIDTH HEIGHT PRESET [THREADS [QUALITY]]; prints
// the luma block types chosen.
int profile_one(char** argv, int argc) {
    const ClipInfo* clip = find_clip(argv[2]);
    if (clip == nullptr) return 2;
    const SearchPreset preset = std::strcmp(argv[5], "slow") == 0   ? SearchPreset::SLOW
                                : std::strcmp(argv[5], "fast") == 0 ? SearchPreset::FAST
                                                                    : SearchPreset::MEDIUM;
    const std::vector<Picture> pictures = make_clip(*clip, std::atoi(argv[3]), std::atoi(argv[4]));
    BlockCounts counts;
    const int quality = argc > 7 ? std::atoi(argv[7]) : 75;
    const Result r = encode_kivo(pictures, preset, quality, argc > 6 ? std::atoi(argv[6]) : 1, 0, &counts);
    std::printf("%s %s %s: %.2f frames/s, %.3f dB, %.0f bytes\n", argv[2], argv[3], argv[5],
                FRAMES / r.seconds, r.psnr, r.bytes);
    static constexpr const char* TYPES[BLOCK_TYPE_COUNT] = {
        "skip", "doubled", "motion", "runs", "residue", "intra", "fill", "inter", "two-colour", "raw"};
    std::printf("  luma blocks:");
    for (int t = 0; t < BLOCK_TYPE_COUNT; ++t) {
        std::printf(" %s %u", TYPES[t], counts.type[static_cast<size_t>(t)]);
    }
    std::printf("\n  doubled as:");
    for (int t = 0; t < BLOCK_TYPE_COUNT; ++t) {
        if (counts.doubled_subtype[static_cast<size_t>(t)] != 0) {
            std::printf(" %s %u", TYPES[t], counts.doubled_subtype[static_cast<size_t>(t)]);
        }
    }
    std::printf("\n");
    return 0;
}

// The frames of one clip as a YUV4MPEG2 file, so that two builds of `kivo encode` (today's and an
// older one kept aside) can be timed on the very same input: --y4m CLIP WIDTH HEIGHT PATH.
int write_y4m(char** argv) {
    const ClipInfo* clip = find_clip(argv[2]);
    if (clip == nullptr) return 2;
    const std::vector<Picture> pictures = make_clip(*clip, std::atoi(argv[3]), std::atoi(argv[4]));
    std::FILE* f = std::fopen(argv[5], "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "%s: cannot write\n", argv[5]);
        return 2;
    }
    std::fprintf(f, "YUV4MPEG2 W%d H%d F25:1 Ip A1:1 C420jpeg\n", pictures[0].width, pictures[0].height);
    bool ok = true;
    for (const Picture& p : pictures) {
        ok = ok && std::fputs("FRAME\n", f) >= 0;
        for (const std::vector<uint8_t>* plane : {&p.luma, &p.cb, &p.cr}) {
            ok = ok && std::fwrite(plane->data(), 1, plane->size(), f) == plane->size();
        }
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "%s: write failed\n", argv[5]);
        return 2;
    }
    return 0;
}

}  // namespace

// --threads: the threads table alone. --clip NAME [WIDTH]: only that clip's lines of the presets table (at
// that width), for a quick look while tuning.
int main(int argc, char** argv) {
    if (argc > 5 && std::strcmp(argv[1], "--one") == 0) {
        return profile_one(argv, argc);
    }
    if (argc > 5 && std::strcmp(argv[1], "--y4m") == 0) {
        return write_y4m(argv);
    }
    if (argc > 1 && std::strcmp(argv[1], "--threads") == 0) {
        threads_table();
        return 0;
    }
    const char* only = argc > 2 && std::strcmp(argv[1], "--clip") == 0 ? argv[2] : nullptr;
    presets_table(only, only != nullptr && argc > 3 ? std::atoi(argv[3]) : 0);
    if (only != nullptr) {
        return 0;
    }
    threads_table();
#ifdef KIVO_HAVE_AVCODEC
    mpeg1_table();
#else
    std::printf("\n(libavcodec not found at build time: no MPEG-1 comparison)\n");
#endif
    return 0;
}
