// The WAV dump of one sound track: packets walked frame by frame as the player feeds its decoders.
#include "tools/decode_wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/movie_builder.h"
#include "support/run_command.h"
#include "tests/audio/audio_block_writer.h"

namespace kivo {
namespace {

using test::AudioBitWriter;
using test::AudioChannelCode;
using test_support::MovieBuilder;
using test_support::TemporaryDirectory;

constexpr uint32_t STEREO_44100_REAL_DFT =
    44100 | AUDIO_FORMAT_STEREO | AUDIO_FORMAT_16BIT | AUDIO_FORMAT_REAL_DFT;
constexpr uint32_t MONO_22050_DCT = 22050 | AUDIO_FORMAT_16BIT | AUDIO_FORMAT_DCT;

// A block whose sound is a few tones set by seed, for a decoder with n coefficients and k bands.
std::vector<uint8_t> tone_block(uint32_t n, uint32_t bands, bool dct, uint32_t seed) {
    std::vector<int32_t> magnitudes(n, 0);
    for (uint32_t i = 0; i < 6; ++i)
        magnitudes[2 + (seed * 37 + i * 101) % (n - 2)] = int32_t(i + seed) % 9 - 4;
    AudioChannelCode c;
    c.coefficient0 = test::coefficient_field(1000 * seed, 23);
    c.quantisers.assign(bands, 50);
    c.runs = test::code_runs(n, magnitudes);
    AudioBitWriter w;
    test::write_audio_block(w, dct, {c});
    return w.bytes();
}

std::vector<uint8_t> packet(uint32_t decoded_bytes, const std::vector<std::vector<uint8_t>>& blocks) {
    std::vector<uint8_t> p(4);
    store_le32(p.data(), decoded_bytes);
    for (const auto& b : blocks) p.insert(p.end(), b.begin(), b.end());
    return p;
}

std::string as_string(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What the dump must hold: blocks decoded in order on one decoder, each cut to what is still expected.
struct Expected {
    explicit Expected(uint16_t rate, uint32_t channels, uint32_t kind)
        : d(audio_decoder_open(rate, channels, kind)) {}
    ~Expected() { audio_decoder_close(d); }
    // block_with_after: the block and the bytes the decoder may read after it.
    void add(const std::vector<uint8_t>& block_with_after, size_t end, uint32_t take) {
        const int16_t* samples;
        uint32_t count;
        audio_decoder_decode_block(d, block_with_after.data(), block_with_after.data() + end, &samples,
                                   &count, nullptr);
        ASSERT_LE(take, count);
        const auto* b = reinterpret_cast<const uint8_t*>(samples);
        data.insert(data.end(), b, b + take);
    }
    AudioDecoder* d;
    std::vector<uint8_t> data;
};

struct Movie {
    TemporaryDirectory dir;
    std::string path = dir.file("movie.kvo");
    std::string wav = dir.file("out.wav");
};

TEST(DecodeWav, DumpsOneTrackAcrossFramesWithTheDecoderCarriedOver) {
    const auto a = tone_block(4096, 25, false, 1);
    const auto b = tone_block(4096, 25, false, 2);
    const auto c = tone_block(4096, 25, false, 3);
    const auto other = tone_block(1024, 23, true, 4);
    MovieBuilder builder;
    builder.tracks = {{20000, MONO_22050_DCT, 7}, {40000, STEREO_44100_REAL_DFT, 9}};
    builder.add_frame(100).packets = {packet(1536, {other}), packet(7680 + 1000, {a, b})};
    builder.add_frame(50).packets = {packet(1536, {other}), {}};  // no sound for track 1 here
    builder.add_frame(10).packets = {{}, packet(7680, {c, a})};   // the second block is not needed
    Movie m;
    ASSERT_TRUE(test_support::write_file(m.path, builder.build()));

    ASSERT_EQ(tools::decode_wav(m.path, m.wav, 1, true), 0);
    Expected want(44100, 2, 0);
    want.add(a, a.size(), 7680);
    want.add(b, b.size(), 1000);
    want.add(c, c.size(), 7680);

    const std::string file = test_support::read_whole_file(m.wav);
    ASSERT_EQ(file.size(), 44 + want.data.size());
    EXPECT_EQ(file.substr(44), as_string(want.data));
    EXPECT_EQ(file.substr(0, 44), as_string(tools::wav_header(2, 44100, uint32_t(want.data.size()))));
    EXPECT_FALSE(std::filesystem::exists(m.wav + ".kivo-part"));
}

TEST(DecodeWav, HeaderIsStandardPcm) {
    const std::vector<uint8_t> h = tools::wav_header(2, 44100, 1001);
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(std::memcmp(h.data(), "RIFF", 4), 0);
    EXPECT_EQ(load_le32(&h[4]), 36u + 1001 + 1);  // with the pad byte of an odd chunk
    EXPECT_EQ(std::memcmp(&h[8], "WAVEfmt ", 8), 0);
    EXPECT_EQ(load_le32(&h[16]), 16u);
    EXPECT_EQ(h[20] | h[21] << 8, 1);      // PCM
    EXPECT_EQ(h[22] | h[23] << 8, 2);      // channels
    EXPECT_EQ(load_le32(&h[24]), 44100u);  // sample rate
    EXPECT_EQ(load_le32(&h[28]), 44100u * 4);
    EXPECT_EQ(h[32] | h[33] << 8, 4);   // block align
    EXPECT_EQ(h[34] | h[35] << 8, 16);  // bits
    EXPECT_EQ(std::memcmp(&h[36], "data", 4), 0);
    EXPECT_EQ(load_le32(&h[40]), 1001u);
}

// The decoder's end lies 4 bytes past the packet: a block cut short at the packet's end reads on
// into the frame's next bytes, and past the frame's end reads zeros.
TEST(DecodeWav, BlocksReadOnToFourBytesPastThePacket) {
    const auto whole = tone_block(1024, 23, true, 5);
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 8);  // 8 of its bytes in the packet
    for (bool video_after : {true, false}) {
        MovieBuilder builder;
        builder.tracks = {{20000, MONO_22050_DCT, 1}};
        auto& frame = builder.add_frame(video_after ? 12 : 0);
        frame.packets = {packet(1920, {cut})};
        Movie m;
        ASSERT_TRUE(test_support::write_file(m.path, builder.build()));
        ASSERT_EQ(tools::decode_wav(m.path, m.wav, 0, true), 0);

        std::vector<uint8_t> seen = cut;
        for (int i = 0; i < 4; ++i) seen.push_back(video_after ? frame.video[i] : 0);
        Expected want(22050, 1, AUDIO_DECODER_DCT);
        want.add(seen, seen.size(), 1920);
        EXPECT_EQ(test_support::read_whole_file(m.wav).substr(44), as_string(want.data)) << video_after;
    }
}

TEST(DecodeWav, EmptyShortAndSilentPacketsAddNothing) {
    MovieBuilder builder;
    builder.tracks = {{20000, MONO_22050_DCT, 1}};
    builder.add_frame(20).packets = {packet(0, {tone_block(1024, 23, true, 1)})};  // D = 0
    builder.add_frame(20).packets = {{1, 2}};                                      // shorter than D's word
    builder.add_frame(20).packets = {packet(100, {})};  // D but no block in the frame
    Movie m;
    ASSERT_TRUE(test_support::write_file(m.path, builder.build()));
    ASSERT_EQ(tools::decode_wav(m.path, m.wav, 0, true), 0);
    // The third packet's block position lies inside the frame (the video follows), so one block
    // is decoded from the 4 bytes after the packet.
    const std::string file = test_support::read_whole_file(m.wav);
    EXPECT_EQ(load_le32(reinterpret_cast<const uint8_t*>(file.data()) + 40), 100u);
    EXPECT_EQ(file.size(), 144u);
}

TEST(DecodeWav, OddByteCountsGetAPadByte) {
    MovieBuilder builder;
    builder.tracks = {{20000, MONO_22050_DCT, 1}};
    builder.add_frame(8).packets = {packet(101, {tone_block(1024, 23, true, 2)})};
    Movie m;
    ASSERT_TRUE(test_support::write_file(m.path, builder.build()));
    ASSERT_EQ(tools::decode_wav(m.path, m.wav, 0, true), 0);
    const std::string file = test_support::read_whole_file(m.wav);
    ASSERT_EQ(file.size(), 44u + 101 + 1);
    EXPECT_EQ(file.back(), '\0');
    EXPECT_EQ(load_le32(reinterpret_cast<const uint8_t*>(file.data()) + 40), 101u);
}

TEST(DecodeWav, DashWritesToStandardOutput) {
    MovieBuilder builder;
    builder.tracks = {{20000, MONO_22050_DCT, 1}};
    const auto block = tone_block(1024, 23, true, 3);
    builder.add_frame(8).packets = {packet(1920, {block})};
    Movie m;
    ASSERT_TRUE(test_support::write_file(m.path, builder.build()));
    testing::internal::CaptureStdout();
    const int status = tools::decode_wav(m.path, "-", 0, true);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0);
    Expected want(22050, 1, AUDIO_DECODER_DCT);
    want.add(block, block.size(), 1920);
    EXPECT_EQ(out, as_string(tools::wav_header(1, 22050, 1920)) + as_string(want.data));
}

TEST(DecodeWav, RefusesMissingTracksSilentTracksAndBadMovies) {
    MovieBuilder builder;
    builder.tracks = {{20000, MONO_22050_DCT, 1}, {20000, 22050 | AUDIO_FORMAT_16BIT, 2}};
    builder.add_frame(8);
    Movie m;
    ASSERT_TRUE(test_support::write_file(m.path, builder.build()));
    const struct {
        std::string movie;
        uint32_t track;
        const char* message;
    } cases[] = {
        {m.path, 2, "track 2 does not exist"},
        {m.path, 1, "no playable sound"},
        {m.dir.file("missing.kvo"), 0, "No such file or directory"},
        {m.wav, 0, "No such file or directory"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(tools::decode_wav(c.movie, m.wav, c.track, true), 1) << c.message;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        if (c.movie != m.path) {
            EXPECT_EQ(err, "kivo: " + c.movie + ": " + c.message + "\n");
        }
        EXPECT_FALSE(std::filesystem::exists(m.wav));
        EXPECT_FALSE(std::filesystem::exists(m.wav + ".kivo-part"));
    }
    ASSERT_TRUE(test_support::write_file(m.path, {'K', 'V', 'O', 'x', 0, 0, 0, 0}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(tools::decode_wav(m.path, m.wav, 0, true), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Not a Kivo file."), std::string::npos);
}

// A movie cut short inside its frames writes the sound of its whole frames, names the first frame it
// cannot read and still fails.
TEST(DecodeWav, TruncatedMovieWritesItsWholeFramesAndFails) {
    MovieBuilder builder;
    builder.tracks = {{20000, MONO_22050_DCT, 1}};
    builder.add_frame(8).packets = {packet(1920, {tone_block(1024, 23, true, 3)})};
    builder.add_frame(400);
    const auto bytes = builder.build();
    ASSERT_GT(bytes.size(), 100u);
    const std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 100);
    Movie m;
    ASSERT_TRUE(test_support::write_file(m.path, cut));
    testing::internal::CaptureStderr();
    EXPECT_EQ(tools::decode_wav(m.path, m.wav, 0, true), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("frame 1 of 2"), std::string::npos);
    ASSERT_TRUE(std::filesystem::exists(m.wav));
    // The header and the first frame's samples, nothing of the cut frame.
    EXPECT_GT(std::filesystem::file_size(m.wav), 44u);
}

}  // namespace
}  // namespace kivo
