// kivo_fuzz_corpus OUT_DIR: writes the seed inputs of the entry points, made by the encoder from
// the synthetic clips and by the test builders, into OUT_DIR/movie, OUT_DIR/video and
// OUT_DIR/audio.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "format/container.h"
#include "base/open_flags.h"
#include "encoder/movie_encoder.h"
#include "encoder/synthetic_content.h"
#include "fuzz/movie_steps.h"
#include "support/movie_builder.h"
#include "support/plane_builder.h"

namespace {

using namespace kivo;
using encoder::AudioTrackInput;
using encoder::EncodeSettings;
using encoder::MovieEncoder;
using encoder::SyntheticClip;
using EncodedKind = encoder::AudioKind;

// Numbers its files by a running count and remembers failure: once ok is false it stays false, so
// main can test it once at the end.
struct Seeds {
    std::string dir;
    int count = 0;
    bool ok = true;

    void write(const std::vector<uint8_t>& bytes) {
        char name[32];
        std::snprintf(name, sizeof name, "/seed-%03d", count++);
        std::FILE* f = std::fopen((dir + name).c_str(), "wb");
        ok = ok && f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose stands before ok so that the file is closed even after an earlier failure; the
        // other way round, the short circuit would skip it. Its result counts because buffered
        // bytes may be written only here.
        ok = (f != nullptr && std::fclose(f) == 0) && ok;
    }
};

// One row of CLIPS. With a sample_rate of 0, encode_clip ignores channels, kind and bits, whatever
// the row holds. EncodedKind is the encoder's own enum, separate from the AudioKind that
// audio_format_kind returns.
struct EncodedClip {
    SyntheticClip clip;
    int width, height, frames;
    char version;
    bool grayscale;
    int keyint;
    int scale;
    // Sound: 0 none; else one track of this rate.
    uint32_t sample_rate;
    int channels;
    EncodedKind kind;
    int bits;
};

// Small pictures and few frames: the seeds stay quick to run, the mutations explore from there.
const EncodedClip CLIPS[] = {
    {SyntheticClip::MOVING_SHAPES, 32, 24, 4, 'i', false, 2, 0, 11025, 1, EncodedKind::DCT, 16},
    {SyntheticClip::GRADIENT, 17, 9, 3, 'h', false, 1, 0, 8000, 2, EncodedKind::REAL_DFT, 16},
    {SyntheticClip::NOISE, 24, 16, 3, 'g', false, 3, 0, 0, 1, EncodedKind::DCT, 16},
    {SyntheticClip::TEXT, 40, 16, 3, 'f', false, 2, 0, 22050, 2, EncodedKind::DCT, 8},
    {SyntheticClip::FLAT, 16, 16, 4, 'i', true, 2, 3, 0, 1, EncodedKind::DCT, 16},
    {SyntheticClip::ALPHA_RAMP, 24, 24, 3, 'i', false, 2, 4, 8000, 1, EncodedKind::REAL_DFT, 8},
    {SyntheticClip::MOSAIC, 33, 17, 3, 'i', false, 1, 6, 0, 1, EncodedKind::DCT, 16},
};

bool encode_clip(const EncodedClip& c, std::vector<uint8_t>& movie, std::string* error) {
    EncodeSettings settings;
    settings.video.version = c.version;
    settings.video.grayscale = c.grayscale;
    settings.video.alpha = c.clip == SyntheticClip::ALPHA_RAMP;
    settings.video.quality = 60;
    settings.rate_numerator = 10;
    settings.keyint = c.keyint;
    settings.scale_mode = c.scale;
    std::vector<AudioTrackInput> tracks;
    if (c.sample_rate != 0) {
        AudioTrackInput t;
        t.settings.sample_rate = c.sample_rate;
        t.settings.channels = c.channels;
        t.settings.kind = c.kind;
        t.settings.bits = c.bits;
        t.settings.track_id = 7;
        // The divisor repeats the rate_numerator of 10 set above, so the two must change together;
        // four frames give 0.4.
        t.samples = encoder::synthetic_melody(c.sample_rate, c.channels, c.frames / 10.0);
        tracks.push_back(std::move(t));
    }
    MovieEncoder encoder(c.width, c.height, settings, std::move(tracks));
    if (!encoder.start(error)) return false;
    for (int f = 0; f < c.frames; ++f) {
        if (!encoder.add_picture(encoder::synthetic_picture(c.clip, c.width, c.height, f), error))
            return false;
    }
    return encoder.finish(movie, error);
}

// Hand-built movies of flat and skipped planes, with empty and odd-sized sound packets.
std::vector<std::vector<uint8_t>> built_movies() {
    std::vector<std::vector<uint8_t>> out;
    for (int variant = 0; variant < 3; ++variant) {
        test_support::MovieBuilder b;
        b.width = 20;
        b.height = 10;
        const bool alpha = variant == 1;
        b.version = variant == 2 ? 'h' : 'i';
        b.file_flags = alpha ? FILE_FLAG_ALPHA : 0;
        if (variant != 1) b.tracks.push_back({4096, AUDIO_FORMAT_DCT | AUDIO_FORMAT_16BIT | 8000, 1});
        for (int f = 0; f < 3; ++f) {
            const int colour = f == 1 ? -1 : 40 * f + 20;
            // The planes are the picture's 20 by 10 rounded up to multiples of 8, so 24 by 16, and
            // its half, 10 by 5, rounded up to 16 by 8. A change to b.width or b.height has to be
            // carried over here.
            FrameParts parts{alpha ? uniform_plane(24, 16, 200) : std::vector<uint8_t>{},
                             uniform_plane(24, 16, colour), uniform_plane(16, 8, colour),
                             uniform_plane(16, 8, colour)};
            test_support::BuilderFrame& frame = b.add_frame(0, f == 0);
            frame.video = frame_video_data(parts, alpha, b.version != 'i');
            // Frames 0 and 1 get an empty packet and frame 2 gets seven bytes, which is not a
            // whole number of four-byte words.
            if (!b.tracks.empty()) frame.packets.push_back(std::vector<uint8_t>(f == 2 ? 7 : 0, 0x5a));
        }
        out.push_back(b.build());
    }
    return out;
}

std::vector<uint8_t> with_head(const std::vector<uint8_t>& head, const uint8_t* bytes, size_t size) {
    std::vector<uint8_t> v = head;
    v.insert(v.end(), bytes, bytes + size);
    return v;
}

// The frames' video data and sound blocks, as the frame and audio entry points take them.
void split_movie(const std::vector<uint8_t>& movie, Seeds& video, Seeds& audio) {
    MovieContainer c{};
    if (!container_from_memory(&c, movie.data(), movie.size())) return;
    const MovieHeader& h = c.header;
    const uint32_t version_flags = header_version_flags(h);
    // These bits must match decode_flags in fuzz_video_frame.cpp. The 4, OPEN_ALPHA there, is set
    // for every movie. A colour movie of version 'g' gives 1 + 4 + 32 = 37, one of version 'i'
    // just 4.
    const uint8_t decode_flags = ((version_flags & OPEN_OLD_LAYOUT) ? 1 : 0) |
                                 ((h.file_flags & FILE_FLAG_GRAYSCALE) ? 2 : 0) | 4 |
                                 ((version_flags & OPEN_SWAP_CHROMA) ? 32 : 0);
    // The video entry point reads this as a map, the movie's scratch sizes and, with the 2 left
    // clear, two plane sets. The value is 13 with alpha and 12 without.
    const uint8_t options = ((h.file_flags & FILE_FLAG_ALPHA) ? 1 : 0) | 4 | 8;
    std::vector<SoundPacket> packets(h.track_count);
    for (uint32_t n = 1; n <= h.frame_count; ++n) {
        FrameLocation at{};
        // Opening the container checks that the index rises, not that the frames lie within the
        // image, so the range is tested before frame_walk reads it. The sum is taken in 64 bits
        // because it may pass 2^32. Stopping loses nothing, as no later frame can end sooner.
        if (!frame_locate(c.frame_index, h.frame_count, n, &at) ||
            uint64_t{at.offset} + at.size > movie.size())
            break;
        FrameWalk walk{};
        frame_walk(movie.data() + at.offset, at.size, h.track_count, packets.data(), &walk);
        if (walk.video != nullptr) {
            // The entry point adds 1 after its modulo, so a width of 32 is stored as 31 and comes
            // back as 32. This holds for pictures up to 384 by 288.
            const uint32_t w = h.width - 1, hh = h.height - 1;
            video.write(
                with_head({uint8_t(w), uint8_t(w >> 8), uint8_t(hh), uint8_t(hh >> 8), decode_flags, options},
                          walk.video, walk.video_size));
        }
        for (uint32_t t = 0; t < h.track_count; ++t) {
            const uint32_t format = c.audio_formats[t];
            // A packet of 4 bytes or fewer has no block after its size word, and an empty one has
            // a null data pointer, so this test must come before data + 4 is formed.
            if (packets[t].length <= 4 || audio_format_kind(format) == AUDIO_KIND_NONE) continue;
            const uint32_t rate = audio_format_rate(format);
            const uint8_t kind = (audio_format_channels(format) == 2 ? 1 : 0) |
                                 (audio_format_kind(format) == AUDIO_KIND_DCT ? 2 : 0);
            // The blocks follow the packet's decoded-size word.
            audio.write(with_head({kind, uint8_t(rate), uint8_t(rate >> 8)}, packets[t].data + 4,
                                  packets[t].length - 4));
        }
    }
    container_release(&c);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: kivo_fuzz_corpus OUT_DIR\n", stderr);
        return 2;
    }
    const std::string root = argv[1];
    Seeds movies{root + "/movie"}, video{root + "/video"}, audio{root + "/audio"};
    for (const Seeds* s : {&movies, &video, &audio}) std::filesystem::create_directories(s->dir);

    // All movies are made before the first is written, so a failed encode leaves the directories
    // without new seeds.
    std::vector<std::vector<uint8_t>> all;
    for (const EncodedClip& clip : CLIPS) {
        std::vector<uint8_t> movie;
        std::string error;
        if (!encode_clip(clip, movie, &error)) {
            std::fprintf(stderr, "kivo_fuzz_corpus: %s\n", error.c_str());
            return 1;
        }
        all.push_back(std::move(movie));
    }
    for (auto& movie : built_movies()) all.push_back(std::move(movie));

    // Option bytes in front of each movie: every surface type and option bit turns up somewhere.
    uint8_t seed = 0;
    for (const auto& movie : all) {
        // Seed 4, for example, gives 20, 44, 1 and 4. The ten movies use seeds 0 to 9, so the
        // largest product is 99 and each value fits its byte.
        const uint8_t options[fuzz::MOVIE_OPTION_BYTES] = {uint8_t(seed * 5), uint8_t(seed * 11),
                                                           uint8_t(seed % 3), uint8_t(seed)};
        movies.write(with_head({options, options + fuzz::MOVIE_OPTION_BYTES}, movie.data(), movie.size()));
        // The movie is passed without the option bytes, because its index offsets count from its
        // own first byte.
        split_movie(movie, video, audio);
        ++seed;
    }
    if (!movies.ok || !video.ok || !audio.ok) {
        std::fprintf(stderr, "kivo_fuzz_corpus: cannot write the seeds under %s\n", root.c_str());
        return 1;
    }
    return 0;
}
