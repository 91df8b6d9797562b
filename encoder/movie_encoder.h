#pragma once
// Makes a Kivo movie from pictures and sound tracks: the video encoder for the pictures, one audio
// encoder per track, key frames every keyint frames, rate control towards a byte rate, and the
// movie writer for the container.
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/audio_encoder.h"
#include "encoder/movie_writer.h"
#include "encoder/picture.h"
#include "encoder/video_encoder.h"

namespace kivo::encoder {

struct EncodeSettings {
    VideoSettings video;
    uint32_t rate_numerator = 25;
    uint32_t rate_denominator = 1;
    int scale_mode = 0;    // default scaling mode of the file, 0 to 7
    int keyint = 50;       // a key frame every keyint frames (1: every frame)
    uint32_t bitrate = 0;  // bytes per second to aim at; 0 codes at the quality alone
};

struct AudioTrackInput {
    AudioTrackSettings settings;
    std::vector<int16_t> samples;  // interleaved 16-bit
};

class MovieEncoder {
  public:
    MovieEncoder(int width, int height, const EncodeSettings& settings, std::vector<AudioTrackInput> tracks);

    // Checks the settings; the other calls need it to have succeeded.
    bool start(std::string* error);
    bool add_picture(const Picture& picture, std::string* error);
    // The complete movie.
    bool finish(std::vector<uint8_t>& movie, std::string* error);

    uint32_t frames_done() const { return writer_.frame_count(); }
    uint64_t bytes_so_far() const { return writer_.total_size(); }
    const VideoEncoder& video() const { return video_; }

  private:
    int width_, height_;
    EncodeSettings settings_;
    std::vector<AudioTrackSettings> track_settings_;
    std::vector<AudioEncoder> audio_;
    VideoEncoder video_;
    MovieWriter writer_;
    uint64_t video_bytes_ = 0;
};

MovieLayout movie_layout(int width, int height, const EncodeSettings& settings,
                         const std::vector<AudioTrackSettings>& tracks);

}  // namespace kivo::encoder
