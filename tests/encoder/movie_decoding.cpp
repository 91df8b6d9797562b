/*
 * Turns a movie held in memory into per-frame pictures and per-track sound, and measures how close
 * two planes are. decode_movie validates the container first, then takes the frames in order: each
 * is located, split into sound packets and video data, its sound appended to the tracks, and its
 * video decoded into planes shared by the whole movie. The picture area is copied out of those
 * planes before the next decode. Planes, track decoders and container are released together after
 * the loop.
 */
#include "tests/encoder/movie_decoding.h"

#include <cmath>
#include <cstring>

#include "format/container.h"
#include "base/error_text.h"
#include "base/memory.h"
#include "base/open_flags.h"
#include "video/decode_frame.h"
#include "video/frame_planes.h"

namespace kivo::encoder_test {
namespace {

// Drops the row padding: source rows start pitch bytes apart, output rows w bytes apart. With a
// pitch of 48 and a w of 16, row 2 is read from offset 96 and written at offset 32.
void copy_plane(const Plane& plane, int w, int h, std::vector<uint8_t>& out) {
    out.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        std::memcpy(out.data() + static_cast<size_t>(y) * w,
                    plane.pointer + static_cast<size_t>(y) * plane.pitch, static_cast<size_t>(w));
    }
}

}  // namespace

bool decode_movie(const std::vector<uint8_t>& movie, DecodedMovie& out, std::string* error) {
    MovieContainer container{};
    if (container_from_memory(&container, movie.data(), movie.size()) == 0) {
        *error = error_text;
        return false;
    }
    const MovieHeader& h = container.header;
    out.version = h.version;
    out.width = h.width;
    out.height = h.height;
    out.rate_numerator = h.rate_numerator;
    out.rate_denominator = h.rate_denominator;
    out.file_flags = h.file_flags;
    const bool alpha = (h.file_flags & FILE_FLAG_ALPHA) != 0;
    const bool gray = (h.file_flags & FILE_FLAG_GRAYSCALE) != 0;
    const uint32_t flags = header_version_flags(h) | (gray ? OPEN_GRAYSCALE : 0) | (alpha ? OPEN_ALPHA : 0);

    FramePlanes planes{};
    frame_planes_init(&planes, h.width, h.height, h.frame_count, h.file_flags);
    void* block = frame_planes_allocate(&planes);
    const VideoScratchSizes sizes = video_scratch_sizes(h.width);

    std::vector<TrackDecoder*> decoders;
    for (uint32_t t = 0; t < h.track_count; ++t) {
        const TrackInfo info = container_track(container, t);
        out.track_formats.push_back(info.audio_format);
        out.track_ids.push_back(info.track_id);
        out.track_buffer_sizes.push_back(info.audio_buffer_size);
        decoders.push_back(open_track_decoder(info.audio_format));
    }
    // One sound list per track must exist before the loop, which appends by track index.
    out.sound.assign(h.track_count, {});

    bool ok = true;
    // Frame numbers run from 1 to frame_count inclusive.
    for (uint32_t n = 1; n <= h.frame_count && ok; ++n) {
        FrameLocation location{};
        frame_locate(container.frame_index, h.frame_count, n, &location);
        const uint8_t* frame = movie.data() + location.offset;
        std::vector<SoundPacket> packets(h.track_count);
        FrameWalk walk{};
        if (frame_walk(frame, location.size, h.track_count, packets.data(), &walk) == 0) {
            *error = "frame " + std::to_string(n) + " has no video data";
            // Leaves through the common cleanup below; frames and sound decoded so far stay in
            // out.
            ok = false;
            break;
        }
        for (uint32_t t = 0; t < h.track_count; ++t) {
            if (packets[t].length != 0) {
                decode_track_packet(decoders[t], packets[t].data, packets[t].length, out.sound[t]);
            }
        }
        decode_video_frame(&planes, &sizes, nullptr, 0, walk.video, walk.video + walk.video_size, flags,
                           h.file_flags);
        const PlaneSet& set = planes.sets[planes.current_set];
        DecodedFrame decoded;
        decoded.key = location.is_key != 0;
        encoder::Picture& p = decoded.picture;
        p.allocate(static_cast<int>(h.width), static_cast<int>(h.height), alpha);
        copy_plane(set.luma, p.width, p.height, p.luma);
        // For versions 'h' and 'i' the first chroma plane is Cr, so the two sources below trade
        // places.
        const bool cr_first = h.version == 'h' || h.version == 'i';
        if (!gray) {
            copy_plane(cr_first ? set.second_chroma : set.first_chroma, p.chroma_width(), p.chroma_height(),
                       p.cb);
            copy_plane(cr_first ? set.first_chroma : set.second_chroma, p.chroma_width(), p.chroma_height(),
                       p.cr);
        }
        if (alpha) {
            copy_plane(set.alpha, p.width, p.height, p.alpha);
        }
        out.frames.push_back(std::move(decoded));
    }
    for (TrackDecoder* d : decoders) {
        close_track_decoder(d);
    }
    mem_free(block);
    container_release(&container);
    return ok;
}

// Mean squared error turned into decibels against a peak of 255. Planes that differ by 1 in every
// sample give an error of 1 and about 48.1 dB. Identical planes would divide by zero, so they
// return a fixed 99, and so do two empty ones.
double plane_psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const double d = double(a[i]) - b[i];
        sum += d * d;
    }
    const double mse = sum / double(std::max<size_t>(1, a.size()));
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

double luma_psnr(const encoder::Picture& a, const encoder::Picture& b) { return plane_psnr(a.luma, b.luma); }

}  // namespace kivo::encoder_test
