/*
 * Builds a movie one picture at a time. For each picture add_picture collects a packet from every
 * audio encoder, encodes the picture, joins them into one block of bytes and gives that to the
 * writer, whose frame count serves as the picture's index. With a bitrate set, the sizes so far
 * then move the quantiser scale used for the next picture. finish lays out what the writer has
 * collected.
 */
#include "encoder/movie_encoder.h"

#include <algorithm>
#include <cmath>

namespace kivo::encoder {
namespace {

std::vector<AudioTrackSettings> settings_of(const std::vector<AudioTrackInput>& tracks) {
    std::vector<AudioTrackSettings> out;
    for (const AudioTrackInput& track : tracks) {
        out.push_back(track.settings);
    }
    return out;
}

}  // namespace

MovieLayout movie_layout(int width, int height, const EncodeSettings& settings,
                         const std::vector<AudioTrackSettings>& tracks) {
    MovieLayout layout;
    layout.version = settings.video.version;
    layout.width = static_cast<uint32_t>(width);
    layout.height = static_cast<uint32_t>(height);
    layout.rate_numerator = settings.rate_numerator;
    layout.rate_denominator = settings.rate_denominator;
    layout.file_flags = (settings.video.grayscale ? FILE_FLAG_GRAYSCALE : 0) |
                        (settings.video.alpha ? FILE_FLAG_ALPHA : 0) |
                        (static_cast<uint32_t>(settings.scale_mode & 7) << FILE_SCALE_SHIFT);
    for (const AudioTrackSettings& track : tracks) {
        layout.tracks.push_back({audio_buffer_size(track), audio_format_word(track), track.track_id});
    }
    return layout;
}

// Members are initialised in the order of their declaration, so track_settings_ must stay declared
// before writer_, whose layout is made from it. The samples are moved out in the body, after
// settings_of has read the tracks.
MovieEncoder::MovieEncoder(int width, int height, const EncodeSettings& settings,
                           std::vector<AudioTrackInput> tracks)
    : width_(width),
      height_(height),
      settings_(settings),
      track_settings_(settings_of(tracks)),
      video_(width, height, settings.video),
      writer_(movie_layout(width, height, settings, track_settings_)) {
    for (AudioTrackInput& track : tracks) {
        audio_.emplace_back(track.settings, std::move(track.samples));
    }
}

// Reports the first setting that fails and changes no state; error may be null.
bool MovieEncoder::start(std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error != nullptr) {
            *error = text;
        }
        return false;
    };
    const char v = settings_.video.version;
    if (v != 'f' && v != 'g' && v != 'h' && v != 'i') {
        return fail("the version is one of f, g, h, i");
    }
    if (width_ <= 0 || height_ <= 0 || width_ > 32767 || height_ > 32767) {
        return fail("picture size must be 1 to 32767 pixels each way");
    }
    if (settings_.rate_numerator == 0 || settings_.rate_denominator == 0) {
        return fail("the frame rate must not be 0");
    }
    if (settings_.scale_mode < 0 || settings_.scale_mode > 7) {
        return fail("the scaling mode is 0 to 7");
    }
    if (track_settings_.size() > 256) {
        return fail("a movie holds at most 256 sound tracks");
    }
    for (const AudioTrackSettings& track : track_settings_) {
        if (track.sample_rate == 0 || track.sample_rate > 65535 ||
            (track.channels != 1 && track.channels != 2)) {
            return fail("a sound track needs a rate of 1 to 65535 Hz and one or two channels");
        }
    }
    return true;
}

bool MovieEncoder::add_picture(const Picture& picture, std::string* error) {
    const uint32_t index = writer_.frame_count();
    // With keyint 50, pictures 0, 50 and 100 are key frames. A keyint of 0 or less counts as 1,
    // which also avoids a division by zero.
    const bool key = index % static_cast<uint32_t>(std::max(1, settings_.keyint)) == 0;
    MovieFrame frame;
    frame.key = key;
    // Packets are collected in the order of the layout's track tables, since the frame stores no
    // track number beside them.
    for (AudioEncoder& audio : audio_) {
        frame.packets.push_back(
            audio.packet_for_frame(index, settings_.rate_numerator, settings_.rate_denominator));
    }
    if (!video_.encode_frame(picture, key, frame.video, error)) {
        return false;
    }
    std::vector<uint8_t> bytes = frame_bytes(frame);
    // This counts sound packets and their length words too, so the bitrate covers sound and
    // picture together. It must be read before bytes is moved away.
    video_bytes_ += bytes.size();
    writer_.add_frame(key, std::move(bytes));
    if (settings_.bitrate != 0) {
        // Steer the quantiser scale so the bytes so far approach the target of the frames so far,
        // spreading the correction over a few frames.
        const double target =
            double(settings_.bitrate) * settings_.rate_denominator / settings_.rate_numerator;
        const double done = double(index + 1);
        // Four imaginary frames of exactly the target size are added to both sides to damp the
        // start. A first frame of 8000 bytes against 4000 gives 24000 / 20000 = 1.2, not 2, and
        // raises the scale by 3 * log2(1.2), about 0.79.
        const double ratio = (double(video_bytes_) + 4 * target) / (target * (done + 4));
        const double scale = video_.quantiser_scale() + std::clamp(3.0 * std::log2(ratio), -1.5, 1.5);
        // Too many bytes raise the scale and too few lower it, by at most 1.5 a picture. The
        // picture just encoded is not redone.
        video_.set_quantiser_scale(std::clamp(scale, 0.0, 15.0));
    }
    return true;
}

bool MovieEncoder::finish(std::vector<uint8_t>& movie, std::string* error) {
    return writer_.build(movie, error);
}

}  // namespace kivo::encoder
