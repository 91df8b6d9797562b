#pragma once
// Decodes movies with our own container reader, video decoder and audio decoder, for the
// encoder's round-trip tests.
#include <cstdint>
#include <string>
#include <vector>

#include "encoder/picture.h"

namespace kivo::encoder_test {

struct DecodedFrame {
    bool key = false;
    // Display-sized planes; chroma in Cb / Cr terms whatever the version's plane order.
    encoder::Picture picture;
};

struct DecodedMovie {
    char version = 0;
    uint32_t width = 0, height = 0, rate_numerator = 0, rate_denominator = 0, file_flags = 0;
    std::vector<DecodedFrame> frames;
    // Per track: the decoded sound, interleaved.
    std::vector<std::vector<int16_t>> sound;
    std::vector<uint32_t> track_formats, track_ids, track_buffer_sizes;
};

// Fails (with the reason) when the container does not validate.
bool decode_movie(const std::vector<uint8_t>& movie, DecodedMovie& out, std::string* error);

// Luma PSNR over the picture area.
double luma_psnr(const encoder::Picture& a, const encoder::Picture& b);
double plane_psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// The audio decoder of one track, as the frame stepping drives it.
struct TrackDecoder;
TrackDecoder* open_track_decoder(uint32_t audio_format);
// Decodes a packet (its bytes after the length word) as the frame stepping does.
void decode_track_packet(TrackDecoder* decoder, const uint8_t* packet, uint32_t length,
                         std::vector<int16_t>& out);
void close_track_decoder(TrackDecoder* decoder);

}  // namespace kivo::encoder_test
