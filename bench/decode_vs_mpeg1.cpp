// Kivo's video decoder beside libavcodec's MPEG-1 and MJPEG decoders on the same pictures, one
// thread each, in one run. The clips come from libavfilter's sources (testsrc2, mandelbrot, and
// noise over flat grey), MPEG-1 is encoded at a fixed quantiser of 4 and the Kivo movie with
// `kivo encode --bitrate` aimed at the MPEG-1 stream's size; MJPEG at the same quantiser.
// Each iteration decodes every clip once with each decoder, and once more with Kivo followed by the
// copy-out of each frame into 32-bit BGRX as `kivo bench` does it (only the changed blocks where the
// frame changed little); reported per content and size:
//   kivo_fps, mpeg1_fps, mjpeg_fps   frames decoded per second
//   vs_mpeg1, vs_mjpeg               Kivo's speed / the other decoder's speed (above 1: Kivo faster)
//   kivo_copy_fps, copy_vs_mpeg1     frames decoded and copied out per second, and that over MPEG-1's
//   kivo_bytes, mpeg1_bytes, mjpeg_bytes   the encoded sizes
// KIVO_BENCH_FRAMES sets the clip length (default 50 frames); KIVO_BENCH_SAVE_DIR, when set, is
// where the Kivo movies are kept (named content_WxH.kvo) for profiling `kivo bench` on them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#if KIVO_HAVE_LIBAV
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}
#endif

#include "base/open_flags.h"
#include "bench/support/libavfilter_source.h"
#include "convert/copy_out.h"
#include "convert/surface_types.h"
#include "format/container.h"
#include "support/run_command.h"
#include "video/decode_frame.h"
#include "video/frame_planes.h"

#if KIVO_HAVE_LIBAV
namespace kivo {
namespace {

using Clock = std::chrono::steady_clock;

struct Clip {
    uint32_t width = 0, height = 0;
    // One buffer per picture, rows without padding: luma, then two chroma planes with halves
    // rounded up. At 640x480 that is 307200 + 2 * 76800 = 460800 bytes. encode_libav and
    // encode_kivo both rely on this layout.
    std::vector<std::vector<uint8_t>> frames;  // 4:2:0 planes back to back
};

// Text that atoi reads as zero or less falls back to 50, so "abc", "0" and "-3" give 50 while
// "120" gives 120. The result is therefore at least 1.
uint32_t clip_frames() {
    const char* n = std::getenv("KIVO_BENCH_FRAMES");
    return n != nullptr && std::atoi(n) > 0 ? uint32_t(std::atoi(n)) : 50;
}

// Exits rather than return an empty clip, so callers may divide by the number of frames.
Clip make_clip(const std::string& source, uint32_t width, uint32_t height, uint32_t count) {
    Clip clip{width, height, bench::libavfilter_frames(source, width, height, count)};
    if (clip.frames.empty()) {
        std::fprintf(stderr, "decode_vs_mpeg1: cannot build the filter graph %s\n", source.c_str());
        std::exit(1);
    }
    return clip;
}

struct Stream {
    AVCodecID codec;
    // Packet boundaries are kept because LibavDecoder feeds the decoder one packet at a time.
    std::vector<std::vector<uint8_t>> packets;
    size_t bytes = 0;
};

// Sends the pictures one by one and collects packets after each send, then flushes. The summed
// packet sizes for MPEG-1 later set the bitrate of the Kivo movie.
Stream encode_libav(AVCodecID id, const Clip& clip, int quantiser) {
    Stream out{id, {}, 0};
    const AVCodec* codec = avcodec_find_encoder(id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = int(clip.width);
    c->height = int(clip.height);
    c->time_base = AVRational{1, 25};
    c->framerate = AVRational{25, 1};
    // MJPEG gets the full-range variant of the same 4:2:0 layout. Only the label differs; the
    // samples are copied unchanged for both codecs.
    c->pix_fmt = id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    // This flag selects a fixed quantiser instead of rate control. libavcodec expects the quality
    // in lambda units, hence the scaling by FF_QP2LAMBDA.
    c->flags |= AV_CODEC_FLAG_QSCALE;
    c->global_quality = FF_QP2LAMBDA * quantiser;
    c->thread_count = 1;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        std::fprintf(stderr, "decode_vs_mpeg1: cannot open the %s encoder\n", codec->name);
        std::exit(1);
    }
    AVFrame* frame = av_frame_alloc();
    // Size and format must be set before av_frame_get_buffer, which works out the plane sizes and
    // strides from them.
    frame->width = c->width;
    frame->height = c->height;
    frame->format = c->pix_fmt;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    // Takes packets until the encoder wants more input or has ended. The bytes are copied out
    // because av_packet_unref gives up the packet's own buffer.
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            out.packets.emplace_back(packet->data, packet->data + packet->size);
            out.bytes += size_t(packet->size);
            av_packet_unref(packet);
        }
    };
    for (size_t n = 0; n < clip.frames.size(); ++n) {
        // The encoder may still hold a reference to the previous picture's buffer, and writing
        // into it would change that picture. This call may swap in a new buffer, so the data
        // pointers and strides are read only after it.
        av_frame_make_writable(frame);
        const uint8_t* src = clip.frames[n].data();
        for (int p = 0; p < 3; ++p) {
            const uint32_t w = p == 0 ? clip.width : (clip.width + 1) / 2;
            const uint32_t h = p == 0 ? clip.height : (clip.height + 1) / 2;
            // src runs on through all three planes because the clip's rows are packed, while the
            // destination advances by linesize, which may be wider than the row.
            for (uint32_t y = 0; y < h; ++y, src += w) {
                std::copy(src, src + w, frame->data[p] + ptrdiff_t(y) * frame->linesize[p]);
            }
        }
        // Timestamps count in units of time_base, so picture n is shown at n/25 seconds.
        frame->pts = int64_t(n);
        // With the fixed quantiser, an encoder that can vary it per picture reads it from the
        // frame, not from the context.
        frame->quality = c->global_quality;
        avcodec_send_frame(c, frame);
        drain();
    }
    // A null frame tells the encoder that the input has ended. Pictures it still holds back come
    // out in the last drain; without this they would be absent from both the packets and the byte
    // count.
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return out;
}

// A decoder kept open across iterations; each run decodes every packet from the start.
class LibavDecoder {
  public:
    explicit LibavDecoder(const Stream& s) : stream_(s) {
        const AVCodec* codec = avcodec_find_decoder(s.codec);
        c_ = avcodec_alloc_context3(codec);
        c_->thread_count = 1;
        avcodec_open2(c_, codec, nullptr);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~LibavDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&c_);
    }
    // Frames decoded.
    uint32_t run() {
        // The previous run ended by draining, and a drained decoder refuses new packets until it
        // is flushed. The flush also drops old reference pictures, so each run starts afresh.
        avcodec_flush_buffers(c_);
        uint32_t frames = 0;
        for (const auto& p : stream_.packets) {
            // av_new_packet allocates the zeroed padding that libavcodec's decoders require after
            // the data, which the stored vectors do not have.
            av_new_packet(packet_, int(p.size()));
            std::copy(p.begin(), p.end(), packet_->data);
            avcodec_send_packet(c_, packet_);
            av_packet_unref(packet_);
            while (avcodec_receive_frame(c_, frame_) == 0) {
                ++frames;
                benchmark::DoNotOptimize(frame_->data[0][0]);
                av_frame_unref(frame_);
            }
        }
        // A null packet starts draining, so that a picture the decoder was holding back is still
        // counted.
        avcodec_send_packet(c_, nullptr);
        while (avcodec_receive_frame(c_, frame_) == 0) {
            ++frames;
            av_frame_unref(frame_);
        }
        return frames;
    }

  private:
    // Held by reference, so the Stream must outlive the decoder.
    const Stream& stream_;
    AVCodecContext* c_;
    AVPacket* packet_;
    AVFrame* frame_;
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Kivo movie of the clip at `bits_per_second` (the encoder's --bitrate counts bits).
std::vector<uint8_t> encode_kivo(const Clip& clip, size_t bits_per_second) {
    test_support::TemporaryDirectory dir;
    // The 25 frames per second here match the time base in encode_libav and the factor 25 in the
    // bitrate sum. The clip's buffers follow unchanged after each FRAME line, since their plane
    // order is already that of the format.
    std::string y4m = "YUV4MPEG2 W" + std::to_string(clip.width) + " H" + std::to_string(clip.height) +
                      " F25:1 Ip A1:1 C420jpeg\n";
    for (const auto& f : clip.frames) {
        y4m += "FRAME\n";
        y4m.append(reinterpret_cast<const char*>(f.data()), f.size());
    }
    test_support::write_text_file(dir.file("in.y4m"), y4m);
    auto run = test_support::run_command(test_support::built_program("kivo"),
                                         {"encode", dir.file("in.y4m"), "-o", dir.file("out.kvo"), "-q",
                                          "--bitrate", std::to_string(bits_per_second)});
    if (run.exit_code != 0) {
        std::fprintf(stderr, "decode_vs_mpeg1: kivo encode failed: %s\n", run.err.c_str());
        std::exit(1);
    }
    return read_file(dir.file("out.kvo"));
}

// The movie's frames decoded as the engine's one decode worker does, all planes, no copy-out.
class KivoDecoder {
  public:
    explicit KivoDecoder(const std::vector<uint8_t>& movie) : movie_(movie) {
        if (container_from_memory(&container_, movie_.data(), movie_.size()) == 0) {
            std::fprintf(stderr, "decode_vs_mpeg1: the Kivo movie does not open\n");
            std::exit(1);
        }
        const MovieHeader& h = container_.header;
        // This has to come first: the byte counts and the luma width used below are read from
        // planes_.
        frame_planes_init(&planes_, h.width, h.height, h.frame_count, h.file_flags);
        // Room for two plane sets of one luma and two chroma planes. With L and C bytes per plane,
        // the sets start at 0 and L + 2C and end at 2L + 4C. The planes point straight into
        // storage_, so it must not be resized afterwards.
        storage_.resize(size_t(frame_planes_luma_bytes(planes_)) * 2 +
                        size_t(frame_planes_chroma_bytes(planes_)) * 4);
        uint8_t* p = storage_.data();
        for (PlaneSet& set : planes_.sets) {
            set.luma.pointer = p;
            p += frame_planes_luma_bytes(planes_);
            set.first_chroma.pointer = p;
            p += frame_planes_chroma_bytes(planes_);
            set.second_chroma.pointer = p;
            p += frame_planes_chroma_bytes(planes_);
        }
        // Where the two sets agree, as the movie core keeps it.
        same_.assign(frame_planes_same_bytes(planes_), 0);
        planes_.same_blocks = same_.empty() ? nullptr : same_.data();
        map_.assign(frame_planes_map_bytes(planes_), 0);
        sizes_ = video_scratch_sizes(planes_.luma_width);
        flags_ = header_version_flags(h);
        packets_.resize(h.track_count);
        // Four bytes per BGRX pixel, 1228800 for 640x480. The cast makes the product size_t from
        // the first multiplication.
        picture_.resize(size_t(h.width) * h.height * 4);
    }
    ~KivoDecoder() { container_release(&container_); }

    // with_copy: each frame is decoded into a cleared change map and copied out as the player's
    // engine does it, the first frame whole.
    uint32_t run(bool with_copy = false) {
        const MovieHeader& h = container_.header;
        // Frame numbers start at 1, and the last one equals frame_count.
        for (uint32_t n = 1; n <= h.frame_count; ++n) {
            FrameLocation location{};
            frame_locate(container_.frame_index, h.frame_count, n, &location);
            FrameWalk walk{};
            if (frame_walk(movie_.data() + location.offset, location.size, h.track_count, packets_.data(),
                           &walk) == 0) {
                continue;
            }
            // Only the copying run pays for the clearing, since only there is the map handed on to
            // copy_out.
            if (with_copy) std::fill(map_.begin(), map_.end(), uint8_t(0));
            const uint32_t percent =
                decode_video_frame(&planes_, &sizes_, map_.data(), frame_planes_map_stride(planes_),
                                   walk.video, walk.video + walk.video_size, flags_, h.file_flags);
            // On a repeated run picture_ still holds the last frame of the run before, so frame 1
            // cannot be a partial update and is copied whole.
            if (with_copy) copy_out(percent, n == 1);
        }
        benchmark::DoNotOptimize(storage_.data());
        benchmark::DoNotOptimize(picture_.data());
        return h.frame_count;
    }

  private:
    // Passes the change map and percentage from the decode just done, so it must follow that
    // decode directly. Source and destination have the same size, and the stride is width * 4, or
    // 5120 bytes at 1280 pixels.
    void copy_out(uint32_t changed_percent, bool whole) {
        const MovieHeader& h = container_.header;
        CopyOutMovie m{};
        m.planes = &planes_;
        m.display_width = m.coded_width = h.width;
        m.display_height = m.coded_height = h.height;
        m.held_in_memory = 1;
        m.has_change_map_buffer = 1;
        m.change_map = map_.data();
        m.map_stride = frame_planes_map_stride(planes_);
        m.changed_percent = changed_percent;
        copy_frame_out(m, picture_.data(), int32_t(h.width * 4), int32_t(h.height), h.width, h.height,
                       SURFACE_BGRX32 | (whole ? COPY_ALL : 0));
    }

    // run reads frames straight from this buffer, so the caller's vector must outlive the decoder
    // and stay unchanged.
    const std::vector<uint8_t>& movie_;
    MovieContainer container_{};
    FramePlanes planes_{};
    std::vector<uint8_t> storage_, map_, same_, picture_;
    VideoScratchSizes sizes_{};
    uint32_t flags_ = 0;
    std::vector<SoundPacket> packets_;
};

struct Content {
    const char* name;
    const char* source;
};

// The library may call this several times while it looks for an iteration count, and the clips are
// encoded anew on each call. That setup lies outside the measured intervals.
void decode_side_by_side(benchmark::State& state, Content content, uint32_t width, uint32_t height) {
    const Clip clip = make_clip(content.source, width, height, clip_frames());
    const Stream mpeg1 = encode_libav(AV_CODEC_ID_MPEG1VIDEO, clip, 4);
    const Stream mjpeg = encode_libav(AV_CODEC_ID_MJPEG, clip, 4);
    // Total bits divided by the clip's length in seconds, multiplied first to keep integer
    // precision. 500000 bytes over 50 frames give 500000 * 8 * 25 / 50 = 2000000 bits per second.
    const std::vector<uint8_t> movie = encode_kivo(clip, mpeg1.bytes * 8 * 25 / clip.frames.size());
    // The directory must already exist, as ofstream does not create it. A later call for the same
    // content and size overwrites the file.
    if (const char* dir = std::getenv("KIVO_BENCH_SAVE_DIR")) {
        std::ofstream(std::string(dir) + "/" + content.name + "_" + std::to_string(width) + "x" +
                          std::to_string(height) + ".kvo",
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(movie.data()), std::streamsize(movie.size()));
    }
    // The decoders keep references to movie, mpeg1 and mjpeg, so they are declared after them and
    // destroyed before them.
    KivoDecoder kivo(movie);
    LibavDecoder mpeg1_decoder(mpeg1), mjpeg_decoder(mjpeg);
    double kivo_seconds = 0, mpeg1_seconds = 0, mjpeg_seconds = 0, copy_seconds = 0;
    uint64_t kivo_frames = 0, mpeg1_frames = 0, mjpeg_frames = 0, copy_frames = 0;
    for (auto _ : state) {
        // The four runs follow one another within each iteration, and each time stamp ends one
        // interval and starts the next. A slow spell on the machine thus tends to be spread over
        // the decoders.
        auto t0 = Clock::now();
        kivo_frames += kivo.run();
        auto t1 = Clock::now();
        mpeg1_frames += mpeg1_decoder.run();
        auto t2 = Clock::now();
        mjpeg_frames += mjpeg_decoder.run();
        auto t3 = Clock::now();
        copy_frames += kivo.run(true);
        auto t4 = Clock::now();
        copy_seconds += std::chrono::duration<double>(t4 - t3).count();
        const double k = std::chrono::duration<double>(t1 - t0).count();
        kivo_seconds += k;
        mpeg1_seconds += std::chrono::duration<double>(t2 - t1).count();
        mjpeg_seconds += std::chrono::duration<double>(t3 - t2).count();
        // Only Kivo's plain decode time counts as the iteration's time and towards MinTime; the
        // other three runs appear only in the counters, so the wall time is longer.
        state.SetIterationTime(k);
    }
    // Total frames over total seconds, not a mean of per-iteration rates: 1000 frames in 2 seconds
    // give 500.
    const double kivo_fps = double(kivo_frames) / kivo_seconds;
    const double mpeg1_fps = double(mpeg1_frames) / mpeg1_seconds;
    const double mjpeg_fps = double(mjpeg_frames) / mjpeg_seconds;
    state.counters["kivo_fps"] = kivo_fps;
    state.counters["mpeg1_fps"] = mpeg1_fps;
    state.counters["mjpeg_fps"] = mjpeg_fps;
    state.counters["vs_mpeg1"] = kivo_fps / mpeg1_fps;
    state.counters["vs_mjpeg"] = kivo_fps / mjpeg_fps;
    state.counters["kivo_copy_fps"] = double(copy_frames) / copy_seconds;
    // The MPEG-1 rate below the line is for decoding alone, without any copy-out.
    state.counters["copy_vs_mpeg1"] = double(copy_frames) / copy_seconds / mpeg1_fps;
    state.counters["kivo_bytes"] = double(movie.size());
    state.counters["mpeg1_bytes"] = double(mpeg1.bytes);
    state.counters["mjpeg_bytes"] = double(mjpeg.bytes);
}

// SIZE is still in the text when make_clip hands it on; the width and height travel beside it as
// numbers.
const Content CONTENTS[] = {
    {"testsrc2", "testsrc2=size=SIZE:rate=25"},
    {"mandelbrot", "mandelbrot=size=SIZE:rate=25"},
    {"noise", "color=c=0x808080:size=SIZE:rate=25,noise=alls=24:allf=t+u"},
};

// Initialising this constant registers the benchmarks before main runs, which is when
// BENCHMARK_MAIN looks for them. Three contents at two sizes make six, with names such as
// decode/testsrc2/640x480.
const bool registered = [] {
    const uint32_t sizes[][2] = {{640, 480}, {1280, 720}};
    for (const Content& c : CONTENTS) {
        for (const auto& s : sizes) {
            const std::string name =
                std::string("decode/") + c.name + "/" + std::to_string(s[0]) + "x" + std::to_string(s[1]);
            // UseManualTime is what makes the library use the value given to SetIterationTime
            // instead of its own clock.
            benchmark::RegisterBenchmark(name.c_str(), decode_side_by_side, c, s[0], s[1])
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
        }
    }
    return true;
}();

}  // namespace
}  // namespace kivo

#else

// Returns 0, so a script that runs this program without the libraries sees a message, not a
// failure.
int main() {
    std::fprintf(stderr, "decode_vs_mpeg1: built without libavcodec, libavformat and libavfilter\n");
    return 0;
}

#endif

#if KIVO_HAVE_LIBAV
// Expands to main, so it stands outside the namespaces and under the condition opposite to that of
// the fallback main.
BENCHMARK_MAIN();
#endif
