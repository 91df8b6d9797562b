/*
 * Decodes one track's sound packets into 16-bit samples. A decoder is opened from the track's
 * format word, given that track's packets in turn, and closed once.
 */
#include <algorithm>

#include "audio/audio_decoder.h"
#include "tests/encoder/movie_decoding.h"

namespace kivo::encoder_test {

struct TrackDecoder {
    AudioDecoder* decoder;
};

TrackDecoder* open_track_decoder(uint32_t format) {
    // DCT needs bit 28 set and bit 31 clear. A format of 0x2000AC44 opens with 44100, 2 and no DCT
    // flag.
    const bool dct = (format & 0x10000000u) != 0 && (format & 0x80000000u) == 0;
    AudioDecoder* decoder = audio_decoder_open(static_cast<uint16_t>(format & 0xFFFF),
                                               (format & 0x20000000u) ? 2 : 1, dct ? AUDIO_DECODER_DCT : 0);
    return new TrackDecoder{decoder};
}

void decode_track_packet(TrackDecoder* track, const uint8_t* packet, uint32_t length,
                         std::vector<int16_t>& out) {
    if (length < 4) {
        return;
    }
    // The packet starts with the little-endian count of decoded bytes it stands for, which trims
    // the last block: with 5000 wanted and blocks of 4096, the second adds 904 bytes, or 452
    // samples.
    uint32_t wanted = uint32_t{packet[0]} | uint32_t{packet[1]} << 8 | uint32_t{packet[2]} << 16 |
                      uint32_t{packet[3]} << 24;
    const uint8_t* p = packet + 4;
    const uint8_t* end = packet + length;
    while (wanted > 0) {
        const int16_t* samples = nullptr;
        uint32_t bytes = 0;
        const uint8_t* next = nullptr;
        audio_decoder_decode_block(track->decoder, p, end, &samples, &bytes, &next);
        const uint32_t take = std::min(bytes, wanted);
        out.insert(out.end(), samples, samples + take / 2);
        wanted -= take;
        // A decoder that consumed nothing would repeat forever, so the packet ends here.
        if (next == p) {
            break;
        }
        p = next;
    }
}

void close_track_decoder(TrackDecoder* track) {
    audio_decoder_close(track->decoder);
    delete track;
}

}  // namespace kivo::encoder_test
