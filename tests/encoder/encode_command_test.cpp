// The `kivo encode` command end to end: inputs of every kind in, a movie our decoder plays out;
// broken inputs and outputs give a message, exit 1 and no movie.
#include <gtest/gtest.h>

#include <png.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <fstream>

#include "encoder/synthetic_content.h"
#include "encoder/wav_reader.h"
#include "support/generated_movie.h"
#include "support/run_command.h"
#include "tests/encoder/movie_decoding.h"

namespace kivo::encoder {
namespace {

using test_support::CommandResult;
using test_support::TemporaryDirectory;

// Creates the file or replaces what it held, so a test can write the same name again. The
// temporary stream is flushed and closed at the end of the statement, so the bytes are there for
// the next command. A failed write is not reported here; it shows up later as a failing encode.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Turns the sound into the bytes of a WAV file in memory, which lets a test alter single header
// bytes before writing them out.
std::string wave_of(const WavSound& sound) {
    return test_support::wave_file(sound.samples, static_cast<uint32_t>(sound.channels), sound.sample_rate);
}

// Builds a YUV4MPEG2 stream in memory: one header line, then for each frame the line FRAME and the
// luma, Cb and Cr planes back to back. The rate is fixed at 10 frames/s, which the expected
// durations and rates in the tests below rely on. `chroma` goes into the header as it is and does
// not change the planes, so it must name a 4:2:0 layout; an empty string leaves the tag out. A 16
// x 16 frame carries 256 + 64 + 64 = 384 bytes of samples.
std::string y4m(int width, int height, int frames, const char* chroma = "C420jpeg") {
    std::string out = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                      " F10:1 Ip A1:1 " + chroma + "\n";
    for (int f = 0; f < frames; ++f) {
        const Picture p = synthetic_picture(SyntheticClip::MOVING_SHAPES, width, height, f);
        out += "FRAME\n";
        out.append(p.luma.begin(), p.luma.end());
        out.append(p.cb.begin(), p.cb.end());
        out.append(p.cr.begin(), p.cr.end());
    }
    return out;
}

// Runs the built program with --quiet ahead of the test's own arguments. Messages about sound and
// picture lengths still reach `err` in this mode, but tests of the progress line must start the
// program themselves.
CommandResult encode(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"encode", "--quiet"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return test_support::run_command(test_support::built_program("kivo"), all);
}

// Uses EXPECT rather than ASSERT because a gtest ASSERT can't return from a function that has a
// result. After a failed decode the caller still gets a movie, perhaps an empty one, so check the
// number of frames before indexing into them.
encoder_test::DecodedMovie decode_file(const std::string& path) {
    const std::string bytes = test_support::read_whole_file(path);
    encoder_test::DecodedMovie movie;
    std::string error;
    EXPECT_TRUE(encoder_test::decode_movie(std::vector<uint8_t>(bytes.begin(), bytes.end()), movie, &error))
        << error;
    return movie;
}

// Takes just the width and height from `like`; its samples are not read. Red shifts with `frame`,
// so successive pictures differ, and alpha climbs from 0 in the left column to 255 in the right
// one. The width must be at least 2, since the ramp divides by width - 1.
void write_png(const std::string& path, const Picture& like, int frame) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(like.width);
    image.height = static_cast<png_uint_32>(like.height);
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(static_cast<size_t>(like.width) * like.height * 4);
    for (int y = 0; y < like.height; ++y) {
        for (int x = 0; x < like.width; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * like.width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 4 + frame);
            p[1] = static_cast<uint8_t>(y * 4);
            p[2] = 128;
            p[3] = static_cast<uint8_t>(x * 255 / (like.width - 1));
        }
    }
    // A row stride of 0 tells libpng that the rows are packed without padding. The call returns 0
    // on failure; the ASSERT then leaves this helper but not the test that called it.
    ASSERT_NE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr), 0);
}

// Sends many options through one encode and finds each again in the decoded movie: version, scale,
// track ids, sound format, key frame spacing and picture quality.
TEST(EncodeCommand, Y4mWithTwoSoundTracksPlaysBack) {
    TemporaryDirectory dir;
    write_bytes(dir.file("in.y4m"), y4m(48, 32, 6));
    WavSound sound;
    sound.sample_rate = 22050;
    sound.channels = 2;
    // 0.6 s of sound matches 6 pictures at 10 frames/s, so neither stream has to be padded or cut.
    sound.samples = synthetic_melody(22050, 2, 0.6);
    write_bytes(dir.file("a.wav"), wave_of(sound));
    // The same WAV is given twice to make two tracks. The ids pair up with the sounds in the order
    // given, so the movie must list 5 and then 9.
    const CommandResult r =
        encode({dir.file("in.y4m"), "-o", dir.file("out.kvo"), "--wav", dir.file("a.wav"), "--wav",
                dir.file("a.wav"), "--track-id", "5", "--track-id", "9", "--audio-kind", "rdft", "--keyint",
                "2", "--version", "h", "--scale", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const encoder_test::DecodedMovie movie = decode_file(dir.file("out.kvo"));
    ASSERT_EQ(movie.frames.size(), 6u);
    EXPECT_EQ(movie.version, 'h');
    EXPECT_EQ(movie.rate_numerator, 10u);
    EXPECT_EQ(movie.file_flags, 3u << 28);
    EXPECT_EQ(movie.track_ids, (std::vector<uint32_t>{5, 9}));
    // The sample rate shares one word with the flag bits above it, and the whole word is compared:
    // 22050 is 0x5622, so the track must report 0xE0005622.
    EXPECT_EQ(movie.track_formats[0], 0x80000000u | 0x40000000u | 0x20000000u | 22050u);
    // With --keyint 2 the key frames fall on 0, 2 and 4, so frame 2 is one and frame 3 is not.
    EXPECT_TRUE(movie.frames[2].key);
    EXPECT_FALSE(movie.frames[3].key);
    // Decoded sound may run longer than the source but never shorter. Looking at index 1 shows
    // that the second track was filled too.
    EXPECT_GE(movie.sound[1].size(), sound.samples.size());
    const Picture source = synthetic_picture(SyntheticClip::MOVING_SHAPES, 48, 32, 5);
    // The coding is lossy, so the picture is held to a PSNR floor instead of equality. The last
    // frame is used, which is not a key frame and so also carries the error of what it was
    // predicted from.
    EXPECT_GE(encoder_test::luma_psnr(movie.frames[5].picture, source), 38.0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.kvo.partial")));
}

// The files are numbered from 1, not 0, and no option says so: the encoder has to find the start
// of the sequence itself. Alpha comes from the PNGs' own fourth channel, without --alpha.
TEST(EncodeCommand, PngSequenceWithAlphaGivesAnAlphaMovie) {
    TemporaryDirectory dir;
    Picture like;
    like.allocate(40, 24, false);
    for (int f = 1; f <= 3; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04d.png", f);
        write_png(dir.file(name), like, f);
    }
    const CommandResult r =
        encode({dir.file("frame%04d.png"), "-o", dir.file("out.kvo"), "--rate", "12/1", "--gray"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const encoder_test::DecodedMovie movie = decode_file(dir.file("out.kvo"));
    ASSERT_EQ(movie.frames.size(), 3u);
    EXPECT_EQ(movie.rate_numerator, 12u);
    // Compares the complete flag word, so an extra flag fails the test just as a missing one does.
    EXPECT_EQ(movie.file_flags, 0x100000u | 0x20000u);
    const std::vector<uint8_t>& alpha = movie.frames[0].picture.alpha;
    // Indexes 0 and 39 are the two ends of the first 40-pixel row, where the source alpha is 0 and
    // 39 * 255 / 39 = 255. Lossy coding may move each by up to 7.
    EXPECT_LT(alpha[0], 8);
    EXPECT_GT(alpha[39], 247);
}

TEST(EncodeCommand, AlphaFromRawPlanes) {
    TemporaryDirectory dir;
    write_bytes(dir.file("in.y4m"), y4m(16, 16, 2));
    // The raw file has no header: one byte per pixel at full picture size, one plane after the
    // other, here 2 * 256 = 512 bytes.
    write_bytes(dir.file("alpha.raw"), std::string(2 * 16 * 16, '\x40'));
    const CommandResult r =
        encode({dir.file("in.y4m"), "-o", dir.file("out.kvo"), "--alpha", dir.file("alpha.raw")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const encoder_test::DecodedMovie movie = decode_file(dir.file("out.kvo"));
    ASSERT_EQ(movie.frames.size(), 2u);
    // A flat plane has to come back exactly, with no tolerance. The second frame is checked, so
    // its plane must have been read or carried over correctly as well.
    EXPECT_EQ(movie.frames[1].picture.alpha, std::vector<uint8_t>(256, 0x40));
}

// The 4:2:0 siting tags say where the chroma samples sit, not what the planes hold: every one (or
// none) reads the same pictures into the same movie.
TEST(EncodeCommand, EveryFourTwoZeroSitingTagGivesTheSameMovie) {
    TemporaryDirectory dir;
    std::string first;
    for (const char* tag : {"C420jpeg", "C420mpeg2", "C420paldv", "C420", ""}) {
        SCOPED_TRACE(*tag != 0 ? tag : "no tag");
        write_bytes(dir.file("in.y4m"), y4m(24, 16, 3, tag));
        // The outputs are compared byte for byte, and a single thread keeps thread scheduling out
        // of that comparison. Each pass also writes over the movie of the pass before.
        const CommandResult r = encode({dir.file("in.y4m"), "-o", dir.file("out.kvo"), "--threads", "1"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const std::string movie = test_support::read_whole_file(dir.file("out.kvo"));
        ASSERT_FALSE(movie.empty());
        // The first tag's movie becomes the reference, so that pass compares it with itself and
        // the later four do the real check.
        if (first.empty()) first = movie;
        // A plain == inside EXPECT_TRUE keeps gtest from printing two binary movies when they
        // differ.
        EXPECT_TRUE(movie == first);
    }
}

TEST(EncodeCommand, BrokenInputsAndOutputsFailCleanly) {
    TemporaryDirectory dir;
    const std::string good = y4m(16, 16, 2);
    write_bytes(dir.file("good.y4m"), good);
    // Each frame holds 384 bytes of samples, so cutting 100 leaves frame 0 whole and frame 1 with
    // 284. That is why the expected message names frame 1.
    write_bytes(dir.file("truncated.y4m"), good.substr(0, good.size() - 100));
    // 768 bytes are three full 16 x 16 planes, a complete 4:4:4 frame, so the layout is the one
    // reason left to refuse the file.
    write_bytes(dir.file("c444.y4m"), "YUV4MPEG2 W16 H16 F25:1 C444\nFRAME\n" + std::string(768, '\x80'));
    // There is no frame after this header: the layout must be refused from the header line, before
    // a missing frame could be noticed.
    write_bytes(dir.file("deep.y4m"), "YUV4MPEG2 W16 H16 F25:1 C420p10\n");
    // A WAV whose format tag is 3 (floating point).
    WavSound sound;
    sound.sample_rate = 8000;
    sound.channels = 1;
    sound.samples.assign(100, 0);
    std::string wav = wave_of(sound);
    // The format tag follows the 12-byte RIFF header and the 8-byte header of the fmt chunk, so
    // its low byte is at offset 20. This holds as long as fmt is the first chunk.
    wav[20] = 3;
    write_bytes(dir.file("float.wav"), wav);
    std::filesystem::create_directory(dir.file("locked"));
    std::filesystem::permissions(dir.file("locked"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);

    // `output` repeats the path given after -o, so the loop can check that neither it nor its
    // .partial file exists after the failure.
    struct Case {
        std::vector<std::string> arguments;
        std::string output;
        const char* message;
    };
    // The C444 input appears twice to look for two separate pieces of its message, the refusal and
    // the hint on how to convert. The last case gives a track id with no sound to attach it to.
    const std::vector<Case> cases = {
        {{dir.file("truncated.y4m"), "-o", dir.file("a.kvo")},
         dir.file("a.kvo"),
         "truncated frame 1 (counting from 0)"},
        {{dir.file("c444.y4m"), "-o", dir.file("b.kvo")},
         dir.file("b.kvo"),
         "unsupported chroma layout C444"},
        {{dir.file("c444.y4m"), "-o", dir.file("b.kvo")}, dir.file("b.kvo"), "-pix_fmt yuv420p"},
        {{dir.file("deep.y4m"), "-o", dir.file("c.kvo")},
         dir.file("c.kvo"),
         "unsupported chroma layout C420p10"},
        {{dir.file("good.y4m"), "-o", dir.file("d.kvo"), "--wav", dir.file("float.wav")},
         dir.file("d.kvo"),
         "not PCM"},
        {{dir.file("missing.y4m"), "-o", dir.file("e.kvo")},
         dir.file("e.kvo"),
         "missing.y4m: No such file or directory"},
        {{dir.file("good.y4m"), "-o", dir.file("none/f.kvo")}, dir.file("none/f.kvo"), "cannot create"},
        {{dir.file("good.y4m"), "-o", dir.file("locked/g.kvo")}, dir.file("locked/g.kvo"), "cannot create"},
        {{dir.file("good.y4m"), "-o", dir.file("h.kvo"), "--track-id", "3"}, dir.file("h.kvo"), "--track-id"},
    };
    // Tries to create a file in the read-only directory instead of asking for the user id, so the
    // answer reflects what this process can really do.
    const bool root = [&] {
        std::ofstream probe(dir.file("locked/probe"));
        return static_cast<bool>(probe);
    }();
    for (const Case& c : cases) {
        if (root && c.output.find("locked") != std::string::npos) {
            continue;  // permissions do not stop root
        }
        const CommandResult r = encode(c.arguments);
        EXPECT_EQ(r.exit_code, 1) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(c.output)) << c.message;
        EXPECT_FALSE(std::filesystem::exists(c.output + ".partial")) << c.message;
    }
    // Gives the owner write access back, which deleting anything inside the directory requires.
    std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::owner_all);
}

TEST(EncodeCommand, RatesPresetsThreadsAndBitRatesReachTheMovie) {
    TemporaryDirectory dir;
    write_bytes(dir.file("in.y4m"), y4m(48, 32, 4));
    struct Case {
        std::vector<std::string> arguments;
        uint32_t num, den;
    };
    // Decimal rates near the NTSC ones must become exact fractions, 29.97 giving 30000/1001, while
    // 12.5 reduces to 25/2. A colon works as the separator too. Every case needs at least two
    // arguments, because the failure messages print arguments[1].
    const std::vector<Case> cases = {
        {{"--rate", "29.97"}, 30000, 1001},
        {{"--rate", "23.976", "--preset", "fast"}, 24000, 1001},
        {{"--rate", "12.5", "--preset", "slow", "--threads", "3"}, 25, 2},
        {{"--rate", "60000:1001", "--bitrate", "1500k"}, 60000, 1001},
        {{"--bitrate", "2M", "--threads", "1"}, 10, 1},  // the input's own rate
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {dir.file("in.y4m"), "-o", dir.file("out.kvo")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Removes the movie of the previous case, so a run that wrote nothing can't pass on an old
        // file.
        std::filesystem::remove(dir.file("out.kvo"));
        const CommandResult r = encode(arguments);
        ASSERT_EQ(r.exit_code, 0) << c.arguments[1] << ": " << r.err;
        const encoder_test::DecodedMovie movie = decode_file(dir.file("out.kvo"));
        EXPECT_EQ(movie.rate_numerator, c.num) << c.arguments[1];
        EXPECT_EQ(movie.rate_denominator, c.den) << c.arguments[1];
        EXPECT_EQ(movie.frames.size(), 4u) << c.arguments[1];
    }
}

// Wrong values and usage errors: exit 1, a message naming the option or file, no movie.
TEST(EncodeCommand, BadOptionValuesExitOneWithTheReason) {
    TemporaryDirectory dir;
    write_bytes(dir.file("in.y4m"), y4m(16, 16, 2));
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // The input is valid in each case, so the option alone causes the failure. One case has a
    // single argument, so the loop labels its failures with the message and not with arguments[1]
    // as the test above does.
    const std::vector<Case> cases = {
        {{"--rate", "0"}, "--rate 0: not a frame rate"},
        {{"--rate", "fast"}, "--rate fast: not a frame rate"},
        {{"--rate", "25/0"}, "--rate 25/0"},
        {{"--bitrate", "0"}, "--bitrate 0: not a bit rate"},
        {{"--bitrate", "lots"}, "--bitrate lots"},
        {{"--preset", "fastest"}, "--preset"},
        {{"--threads", "0"}, "--threads"},
        {{"--no-such-option"}, "no-such-option"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {dir.file("in.y4m"), "-o", dir.file("out.kvo")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const CommandResult r = encode(arguments);
        EXPECT_EQ(r.exit_code, 1) << c.message << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.kvo"))) << c.message;
    }
}

TEST(EncodeCommand, SoundFromStandardInputButNotBothStreams) {
    TemporaryDirectory dir;
    write_bytes(dir.file("in.y4m"), y4m(32, 16, 5));
    WavSound sound;
    sound.sample_rate = 11025;
    sound.channels = 1;
    sound.samples = synthetic_melody(11025, 1, 0.5);
    write_bytes(dir.file("a.wav"), wave_of(sound));
    const std::string kivo = test_support::built_program("kivo");
    // A shell is needed for the < redirection. The dash after --wav stands for standard input,
    // while the pictures come from a named file.
    const CommandResult ok = test_support::run_command(
        "/bin/sh", {"-c", kivo + " encode --quiet " + dir.file("in.y4m") + " --wav - -o " +
                              dir.file("out.kvo") + " < " + dir.file("a.wav")});
    ASSERT_EQ(ok.exit_code, 0) << ok.err;
    const encoder_test::DecodedMovie movie = decode_file(dir.file("out.kvo"));
    ASSERT_EQ(movie.sound.size(), 1u);
    EXPECT_FALSE(movie.sound[0].empty());

    // Refused before anything is read, whichever of the two the stream holds.
    for (const char* fed : {"in.y4m", "a.wav"}) {
        const CommandResult both = test_support::run_command(
            "/bin/sh",
            {"-c", kivo + " encode --quiet - --wav - -o " + dir.file("both.kvo") + " < " + dir.file(fed)});
        EXPECT_EQ(both.exit_code, 1) << fed;
        EXPECT_NE(both.err.find("cannot both come from standard input"), std::string::npos)
            << fed << both.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("both.kvo")));
    }
}

// 10 pictures at 10 frames/s beside 0.5 s and 2 s of sound.
TEST(EncodeCommand, SoundOfAnotherLengthIsNamedAndShortestEndsWithIt) {
    TemporaryDirectory dir;
    write_bytes(dir.file("in.y4m"), y4m(16, 16, 10));
    for (double seconds : {0.5, 2.0}) {
        WavSound sound;
        sound.sample_rate = 8000;
        sound.channels = 1;
        sound.samples = synthetic_melody(8000, 1, seconds);
        write_bytes(dir.file(seconds < 1 ? "short.wav" : "long.wav"), wave_of(sound));
    }
    struct Case {
        const char* wav;
        bool shortest;
        size_t frames;
        const char* message;
    };
    // The pictures last 10 / 10 = 1 s. With --shortest, 0.5 s of sound leaves 5 frames and nothing
    // to report, hence the null message. With 2 s of sound the pictures are already the shorter
    // stream, so all 10 stay and the cut is still reported.
    const Case cases[] = {
        {"short.wav", false, 10, "the sound lasts 0.500 s, the pictures 1.000 s: silence fills the rest"},
        {"short.wav", true, 5, nullptr},
        {"long.wav", false, 10,
         "the sound lasts 2.000 s, the pictures 1.000 s: the sound is cut to the pictures"},
        {"long.wav", true, 10, "the sound is cut to the pictures"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {dir.file("in.y4m"), "-o", dir.file("out.kvo"), "--wav",
                                              dir.file(c.wav)};
        if (c.shortest) {
            arguments.push_back("--shortest");
        }
        std::filesystem::remove(dir.file("out.kvo"));
        const CommandResult r = encode(arguments);
        ASSERT_EQ(r.exit_code, 0) << c.wav << ": " << r.err;
        EXPECT_EQ(decode_file(dir.file("out.kvo")).frames.size(), c.frames) << c.wav << " " << c.shortest;
        if (c.message != nullptr) {
            // The message must start with the path of the WAV, so a user with several sounds can
            // tell which one it means.
            EXPECT_NE(r.err.find(dir.file(c.wav) + ": the sound lasts"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.err.find("the sound lasts"), std::string::npos) << r.err;
        }
    }
}

TEST(EncodeCommand, StandardInputAndProgress) {
    TemporaryDirectory dir;
    write_bytes(dir.file("in.y4m"), y4m(32, 16, 3));
    // Runs without the `encode` helper, whose --quiet would interfere with the progress text this
    // test looks for in `err`.
    const CommandResult r =
        test_support::run_command("/bin/sh", {"-c", test_support::built_program("kivo") + " encode - -o " +
                                                        dir.file("out.kvo") + " < " + dir.file("in.y4m")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("3 frames"), std::string::npos) << r.err;
    // The count of pictures on standard input is not known ahead: no total, no time left.
    EXPECT_NE(r.err.find("frames 3, "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(" left"), std::string::npos) << r.err;
    EXPECT_EQ(decode_file(dir.file("out.kvo")).frames.size(), 3u);
    // From a file the count is known: the line gives it and the speed.
    const CommandResult from_file = test_support::run_command(
        test_support::built_program("kivo"), {"encode", dir.file("in.y4m"), "-o", dir.file("file.kvo")});
    ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
    EXPECT_NE(from_file.err.find("frames 3/3, "), std::string::npos) << from_file.err;
    EXPECT_NE(from_file.err.find(" frames/s"), std::string::npos) << from_file.err;
}

}  // namespace
}  // namespace kivo::encoder

namespace kivo::encoder {
namespace {

// Reads the block statistics of one movie in both output forms, then checks that the JSON counts
// add up to the area of the pictures.
TEST(EncodeCommand, InfoBlocksCountsPerPlaneKind) {
    TemporaryDirectory dir;
    write_bytes(dir.file("in.y4m"), y4m(32, 32, 2));
    ASSERT_EQ(encode({dir.file("in.y4m"), "-o", dir.file("out.kvo")}).exit_code, 0);
    const CommandResult text = test_support::run_command(test_support::built_program("kivo"),
                                                         {"info", dir.file("out.kvo"), "--blocks"});
    ASSERT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("blocks (2 frames):"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  luma: skip "), std::string::npos) << text.out;
    const CommandResult json = test_support::run_command(test_support::built_program("kivo"),
                                                         {"info", dir.file("out.kvo"), "--blocks", "--json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    const auto parsed = nlohmann::json::parse(json.out);
    // 32 x 32 luma: 16 plain positions a frame, a doubled block standing for 4 of them.
    uint64_t positions = 0;
    for (const auto& [name, count] : parsed["blocks"]["luma"].items()) {
        // Every key except these two is added to the sum, so a new entry in this object that
        // doesn't count blocks must be skipped here as well.
        if (name != "doubled_subtypes" && name != "untouched") {
            positions += count.get<uint64_t>() * (name == "doubled" ? 4 : 1);
        }
    }
    // Two frames of 16 positions make 32, whatever mix of blocks the encoder chose: 2 doubled and
    // 24 others, for example, give 2 * 4 + 24 = 32.
    EXPECT_EQ(positions, 32u);
}

}  // namespace
}  // namespace kivo::encoder
