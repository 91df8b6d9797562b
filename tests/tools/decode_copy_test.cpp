// kivo decode's copy-out outputs (--raw, --png, --frame), run as a user would run them and checked
// against the copy-out called directly on the same movie.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/converter_select.h"
#include "engine/copy_frame.h"
#include "convert/surface_types.h"
#include "format/container.h"
#include "base/error_text.h"
#include "engine/movie.h"
#include "base/open_flags.h"
#include "base/timer.h"
#include "support/generated_movie.h"
#include "support/movie_builder.h"
#include "support/plane_builder.h"
#include "tools/decode_options.h"
#include "base/cpu.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::read_whole_file;
using test_support::run_bounded;
using test_support::TemporaryDirectory;

// Every frame as playback decodes it, each converted with COPY_ALL into one buffer that is zeroed
// once and reused: what `kivo decode --raw` must write.
std::string copies_of_every_frame(const std::string& path, uint32_t scale, uint32_t surface,
                                  uint32_t extra_flags) {
    // The scale is part of the open flags, shifted to its place, and is not repeated in the copy
    // flags below. It must therefore be known before the movie is opened.
    Movie* movie = movie_open(path.c_str(), OPEN_NO_IO_THREAD | OPEN_ALPHA | (scale << COPY_SCALE_SHIFT));
    // ASSERT macros return void and cannot be used in a function that returns a string. The
    // failure is recorded here and the empty result makes the caller's
    // ASSERT_FALSE(expected.empty()) stop the test.
    EXPECT_NE(movie, nullptr) << error_text;
    if (movie == nullptr) return "";
    const int32_t pitch = tools::raw_frame_pitch(surface, movie->width);
    const size_t bytes = tools::raw_frame_bytes(surface, movie->width, movie->height);
    // The buffer has room for two more rows and 64 bytes beyond the frame; with a pitch of 160
    // that is 384 spare bytes. Only the first `bytes` bytes of it are appended to the result.
    std::vector<uint8_t> buffer(bytes + 2 * static_cast<size_t>(pitch) + 64, 0);
    std::string out;
    for (uint32_t n = 1; n <= movie->frame_count; ++n) {
        // An opened movie already stands at its first frame, so the step is skipped for n = 1:
        // four frames take three steps.
        if (n > 1) movie_next_frame(movie);
        EXPECT_EQ(begin_frame(movie, ms_timer()), movie);
        decode_frame_part(movie, 3);
        FramePlanes* planes = movie->planes;
        // There are up to two plane sets, numbered 0 and 1, and the XOR switches from one to the
        // other. A movie whose other set has no luma plane stays on the set it has. The switch
        // comes after the decode and before finish_frame and the copy.
        if (planes->sets[planes->current_set ^ 1].luma.pointer != nullptr) planes->current_set ^= 1;
        finish_frame(ms_timer(), movie);
        copy_frame_to_buffer(movie, buffer.data(), pitch, static_cast<int32_t>(movie->height), movie->width,
                             movie->height, COPY_ALL | surface | extra_flags);
        out.append(reinterpret_cast<const char*>(buffer.data()), bytes);
    }
    movie_close(movie);
    return out;
}

TEST(KivoDecodeCopy, RawOutputIsTheCopyOutOfEveryFrame) {
    TemporaryDirectory dir;
    test_support::GeneratedMovie plain;
    plain.width = 40;
    plain.height = 26;
    plain.frames = 4;
    ASSERT_EQ(test_support::make_movie(plain, dir.file("plain.kvo")), "");
    // Starts as a copy of the plain settings, so the two movies differ only in having alpha.
    test_support::GeneratedMovie with_alpha = plain;
    with_alpha.alpha = [](uint32_t f, uint32_t x, uint32_t y) {
        // The sum is cut to eight bits and may wrap: with f at 0, the corner x 39, y 25 gives 234
        // + 25 = 259, stored as 3. The pattern varies across the picture and from frame to frame,
        // so a shifted or stale alpha plane would show.
        return static_cast<uint8_t>(x * 6 + y + f * 20);
    };
    ASSERT_EQ(test_support::make_movie(with_alpha, dir.file("alpha.kvo")), "");

    // The surface is held twice, as the name for the command line and as the constant for the
    // direct copy. Both must mean the same layout, or the comparison fails for no fault of the
    // decoder.
    struct Case {
        const char* movie;
        const char* surface;
        uint32_t type;
        uint32_t scale;
        bool table;
        uint32_t copy_flags;
    };
    const Case cases[] = {
        {"plain.kvo", "bgrx32", SURFACE_BGRX32, 0, false, 0},
        {"plain.kvo", "bgrx32", SURFACE_BGRX32, 0, true, 0},
        {"plain.kvo", "rgb565", SURFACE_RGB565, 0, true, 0},
        {"plain.kvo", "pal8", SURFACE_PAL8, 0, false, 0},  // the dither's row phase carries across frames
        {"plain.kvo", "yuy2", SURFACE_YUY2, 4, false, 0},
        {"plain.kvo", "yv12", SURFACE_YV12, 0, false, 0},
        {"plain.kvo", "rgb24", SURFACE_RGB24, 6, false, COPY_GRAYSCALE},
        {"alpha.kvo", "bgra32", SURFACE_BGRA32, 0, false, 0},
        {"alpha.kvo", "argb4444", SURFACE_ARGB4444, 1, false, COPY_ALPHA_AS_LUMA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " " + c.surface + " scale " + std::to_string(c.scale) +
                     (c.table ? " table" : ""));
        // Every case writes to the same out.bin, so each run has to replace the output of the one
        // before. The scale is passed even when it is 0.
        std::vector<std::string> arguments = {
            "decode",  dir.file(c.movie),       "--raw",  dir.file("out.bin"), "--surface", c.surface,
            "--scale", std::to_string(c.scale), "--quiet"};
        if (c.table) arguments.push_back("--table");
        if (c.copy_flags != 0) {
            arguments.push_back("--copy-flags");
            // The flags go to the command as hexadecimal text. Eight digits and the terminator are
            // the most a 32-bit value needs, which fits in 16 characters.
            arguments.push_back("0x" + [](uint32_t v) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%x", v);
                return std::string(hex);
            }(c.copy_flags));
        }
        auto run = run_bounded(60, built_program("kivo"), arguments);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        // The expected bytes are made in this process, so the converters must be chosen here as
        // the option chose them in the command: a mask of 0 stands for --table. It has to be set
        // before the movie is opened inside the call.
        const uint32_t mask = set_cpu_mask(c.table ? 0 : CPU_ALL);
        const std::string expected = copies_of_every_frame(dir.file(c.movie), c.scale, c.type, c.copy_flags);
        // Puts back the mask that the first call returned, so that neither the next case nor
        // another test runs with the CPU features switched off. No ASSERT stands between the two
        // calls that could skip this.
        set_cpu_mask(mask);
        const std::string written = read_whole_file(dir.file("out.bin"));
        // Two empty strings would compare equal, so an oracle that produced nothing must stop the
        // test here.
        ASSERT_FALSE(expected.empty());
        // The sizes are compared on their own because they print well. The contents are compared
        // inside EXPECT_TRUE, which keeps a mismatch from printing whole frames of binary data.
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "the raw output differs from the copy-out";
    }
    // The two converter families differ by a little; the option must really switch them.
    auto simd =
        run_bounded(60, built_program("kivo"),
                    {"decode", dir.file("plain.kvo"), "--raw", "-", "--surface", "rgb565", "--quiet"});
    auto table = run_bounded(
        60, built_program("kivo"),
        {"decode", dir.file("plain.kvo"), "--raw", "-", "--surface", "rgb565", "--table", "--quiet"});
    ASSERT_EQ(simd.exit_code, 0);
    ASSERT_EQ(table.exit_code, 0);
    // On a machine without SIMD converters both runs use the tables, and equal output is then
    // correct.
    if (converter_has_simd()) {
        EXPECT_NE(simd.out, table.out);
    }
}

// One frame of flat planes (24 x 16 coded for a 20 x 10 picture) in a hand-built movie, so the
// colours are exactly the ones asked for.
std::vector<uint8_t> flat_movie(const std::vector<std::array<int, 4>>& frames, bool alpha) {
    // Each entry holds luma, first chroma, second chroma and alpha, in that order, while
    // FrameParts wants alpha first. Without alpha the fourth number is ignored and the plane stays
    // empty.
    test_support::MovieBuilder b;
    b.width = 20;
    b.height = 10;
    b.file_flags = alpha ? FILE_FLAG_ALPHA : 0;
    for (const auto& f : frames) {
        FrameParts parts{alpha ? uniform_plane(24, 16, f[3]) : std::vector<uint8_t>{},
                         uniform_plane(24, 16, f[0]), uniform_plane(16, 8, f[1]), uniform_plane(16, 8, f[2])};
        b.add_frame(0).video = frame_video_data(parts, alpha, false);
    }
    return b.build();
}

TEST(KivoDecodeCopy, PngPicturesShowTheFrameColours) {
    TemporaryDirectory dir;
    // Luma, first chroma (Cr), second chroma (Cb): a saturated red, then a mid grey.
    ASSERT_TRUE(test_support::write_file(dir.file("rgb.kvo"),
                                         flat_movie({{81, 240, 90, 0}, {126, 128, 128, 0}}, false)));
    // The same luma and chroma as the grey frame, with an alpha of 77, so that the colours of the
    // two can be compared below.
    ASSERT_TRUE(test_support::write_file(dir.file("a.kvo"), flat_movie({{126, 128, 128, 77}}, true)));

    // Frames count from 0: frame 0 is the red one, frame 1 the grey one.
    auto one = run_bounded(60, built_program("kivo"),
                           {"decode", dir.file("rgb.kvo"), "--frame", "0", "-o", dir.file("red.png")});
    ASSERT_EQ(one.exit_code, 0) << one.err;
    auto second = run_bounded(60, built_program("kivo"),
                              {"decode", dir.file("rgb.kvo"), "--frame", "1", "-o", dir.file("grey.png")});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    auto all = run_bounded(60, built_program("kivo"),
                           {"decode", dir.file("rgb.kvo"), "--png", dir.file("f%03d.png"), "--quiet"});
    ASSERT_EQ(all.exit_code, 0) << all.err;
    auto alpha = run_bounded(60, built_program("kivo"),
                             {"decode", dir.file("a.kvo"), "--frame", "0", "-o", dir.file("a.png")});
    ASSERT_EQ(alpha.exit_code, 0) << alpha.err;

    // `first` and `grey` come from the numbered series, `red` and `grey_alone` from single-frame
    // runs. The same frame must give the same pixels by either route.
    test_support::PngPicture red, grey_alone, first, grey, translucent;
    ASSERT_TRUE(test_support::read_png(dir.file("red.png"), &red));
    ASSERT_TRUE(test_support::read_png(dir.file("grey.png"), &grey_alone));
    ASSERT_TRUE(test_support::read_png(dir.file("f001.png"), &first));
    ASSERT_TRUE(test_support::read_png(dir.file("f002.png"), &grey));
    ASSERT_TRUE(test_support::read_png(dir.file("a.png"), &translucent));
    // Without --start-number the series begins at 1, so two frames make f001 and f002 and nothing
    // more.
    EXPECT_FALSE(std::filesystem::exists(dir.file("f003.png")));
    EXPECT_EQ(first.pixels, red.pixels);
    EXPECT_EQ(grey_alone.pixels, grey.pixels);
    // If both frames came out alike, the equalities above could not tell a right frame from a
    // wrong one.
    EXPECT_NE(grey.pixels, red.pixels);

    // --start-number names the first picture; the frames count on from it.
    auto numbered = run_bounded(
        60, built_program("kivo"),
        {"decode", dir.file("rgb.kvo"), "--png", dir.file("g%d.png"), "--start-number", "0", "--quiet"});
    ASSERT_EQ(numbered.exit_code, 0) << numbered.err;
    test_support::PngPicture g0, g1;
    ASSERT_TRUE(test_support::read_png(dir.file("g0.png"), &g0));
    ASSERT_TRUE(test_support::read_png(dir.file("g1.png"), &g1));
    EXPECT_FALSE(std::filesystem::exists(dir.file("g2.png")));
    EXPECT_EQ(g0.pixels, first.pixels);
    EXPECT_EQ(g1.pixels, grey.pixels);

    // The pictures have the shown size, not the 24 x 16 of the coded planes. Without alpha a pixel
    // takes three bytes, which is the step of the loop below.
    ASSERT_EQ(red.width, 20u);
    ASSERT_EQ(red.height, 10u);
    ASSERT_FALSE(red.alpha);
    // By the usual studio-range BT.601 formula, luma 81 with Cr 240 and Cb 90 gives about 254, 0,
    // 0, and luma 126 with neutral chroma gives (126 - 16) * 255 / 219, about 128. The limits
    // leave room for rounding.
    for (size_t i = 0; i < red.pixels.size(); i += 3) {
        ASSERT_GT(red.pixels[i], 200) << "pixel " << i / 3;
        ASSERT_LT(red.pixels[i + 1], 40) << "pixel " << i / 3;
        ASSERT_LT(red.pixels[i + 2], 40) << "pixel " << i / 3;
        // A grey frame stays grey (within the fixed-point rounding): no chroma leaks from the frame
        // before.
        ASSERT_NEAR(grey.pixels[i], 128, 4);
        ASSERT_NEAR(grey.pixels[i + 1], 128, 4);
        ASSERT_NEAR(grey.pixels[i + 2], 128, 4);
    }
    ASSERT_TRUE(translucent.alpha);
    ASSERT_EQ(translucent.pixels.size(), size_t{20} * 10 * 4);
    for (size_t i = 0; i < translucent.pixels.size(); i += 4) {
        ASSERT_EQ(translucent.pixels[i + 3], 77);
        // Turns an offset into four-byte pixels into one into three-byte pixels: i = 8 is pixel 2,
        // at byte 6 of the opaque picture. Equal values mean the colour is stored as it is, not
        // multiplied by the alpha of 77.
        ASSERT_EQ(translucent.pixels[i], grey.pixels[i / 4 * 3]);
    }

    // The pictures are the copy-out's RGB bytes.
    const std::string copies = copies_of_every_frame(dir.file("rgb.kvo"), 0, SURFACE_RGB24, 0);
    const std::vector<uint8_t> rgb(copies.begin(), copies.end());
    // Two frames of 20 x 10 pixels at three bytes are 1200 bytes, so the raw rows must have no
    // padding. Frame 0 fills the first 600 bytes and frame 1 the rest.
    ASSERT_EQ(rgb.size(), red.pixels.size() * 2);
    EXPECT_TRUE(std::equal(red.pixels.begin(), red.pixels.end(), rgb.begin()));
    EXPECT_TRUE(std::equal(grey.pixels.begin(), grey.pixels.end(),
                           rgb.begin() + static_cast<long>(red.pixels.size())));
}

TEST(KivoDecodeCopy, FailuresExitOneAndLeaveNoFile) {
    TemporaryDirectory dir;
    ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"),
                                         flat_movie({{81, 240, 90, 0}, {126, 128, 128, 0}}, false)));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string m = dir.file("m.kvo");
    // The movie has two frames, so frame 1 is the last and 2 is refused. The directory "no" does
    // not exist, which makes creating a file in it fail. Each message is only a part of what must
    // be printed.
    const Case cases[] = {
        {{"--raw", dir.file("o.bin"), "--surface", "rgb32"}, "unknown surface 'rgb32'"},
        {{"--raw", dir.file("o.bin")}, "--raw needs --surface"},
        {{"--raw", dir.file("o.bin"), "--surface", "rgb24", "--scale", "8"}, "--scale"},
        {{"--raw", dir.file("o.bin"), "--surface", "rgb24", "--copy-flags", "zz"}, "--copy-flags"},
        {{"--raw", dir.file("no/o.bin"), "--surface", "rgb24"}, "cannot create"},
        {{"--frame", "2", "-o", dir.file("o.png")}, "--frame 2 is after the last frame (1, counting from 0)"},
        {{"--frame", "one", "-o", dir.file("o.png")}, "--frame wants a frame number, counting from 0"},
        {{"--frame", "0"}, "--frame N goes with -o"},
        {{"--frame", "0", "-o", dir.file("no/o.png")}, "cannot create"},
        {{"--png", dir.file("no/f%d.png")}, "cannot create"},
        {{"--png", dir.file("f.png")}, "one integer conversion"},
        {{"--png", dir.file("f%d%d.png")}, "one integer conversion"},
        {{"--png", dir.file("f%s.png")}, "one integer conversion"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"decode", m};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto run = run_bounded(60, built_program("kivo"), arguments);
        EXPECT_EQ(run.exit_code, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The directory may hold just m.kvo. Counting the entries catches a leftover under any
        // name, and as the directory is shared, a file left by one case would also fail those
        // after it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path),
                                std::filesystem::directory_iterator()),
                  1)
            << "no output or temporary file left behind after: " << c.message;
    }
}

TEST(KivoDecodeCopy, SoundBesideThePicturesIsTheWholeTrack) {
    TemporaryDirectory dir;
    test_support::GeneratedMovie m;
    m.frames = 6;
    m.sample_rate = 22050;
    ASSERT_EQ(test_support::make_movie(m, dir.file("m.kvo")), "");
    const std::string kivo = built_program("kivo");
    auto alone =
        run_bounded(60, kivo, {"decode", dir.file("m.kvo"), "--wav", dir.file("alone.wav"), "--quiet"});
    // The range 1:2 limits the pictures to two frames while the sound is asked for in the same
    // run. The next run writes those pictures alone, so each output has its own reference.
    auto both = run_bounded(60, kivo,
                            {"decode", dir.file("m.kvo"), "--wav", dir.file("both.wav"), "--y4m",
                             dir.file("both.y4m"), "--frames", "1:2", "--quiet"});
    auto pictures =
        run_bounded(60, kivo, {"decode", dir.file("m.kvo"), "--y4m", "-", "--frames", "1:2", "--quiet"});
    ASSERT_EQ(alone.exit_code, 0) << alone.err;
    ASSERT_EQ(both.exit_code, 0) << both.err;
    ASSERT_EQ(pictures.exit_code, 0) << pictures.err;
    // The lower bound below is 44 + 10584 - 64 = 10564 bytes, which lets the track be 32 samples
    // short of the full six frames.
    const std::string wav = read_whole_file(dir.file("alone.wav"));
    // A header and the six frames' sound (a 25/1 movie at 22050 Hz: 882 samples a frame).
    EXPECT_GE(wav.size(), 44u + 6 * 882 * 2 - 64);
    // Equal bytes show that --frames does not shorten the sound.
    EXPECT_TRUE(read_whole_file(dir.file("both.wav")) == wav);
    EXPECT_TRUE(read_whole_file(dir.file("both.y4m")) == pictures.out);
}

TEST(KivoDecodeCopy, PngNamesComeFromThePattern) {
    std::string name;
    EXPECT_TRUE(tools::png_file_name("f%04d.png", 7, &name));
    EXPECT_EQ(name, "f0007.png");
    // A doubled percent sign becomes a plain one and does not count as the conversion, so %u is
    // still the only one here.
    EXPECT_TRUE(tools::png_file_name("100%%/%u", 12, &name));
    EXPECT_EQ(name, "100%/12");
    // The minus flag pads on the right up to the width of 3; the bar makes the two spaces visible.
    EXPECT_TRUE(tools::png_file_name("%-3i|", 5, &name));
    EXPECT_EQ(name, "5  |");
    // In order: no conversion, two of them, one that takes a string, one with a length modifier,
    // one with no letter at the end, a width that is too large, and one with a precision. In
    // printf, %s or %ld would read an argument of another type than the number given.
    for (const char* bad : {"plain.png", "%d%d", "%s", "%ld", "%5", "%9999d", "%.3d"}) {
        EXPECT_FALSE(tools::png_file_name(bad, 1, &name)) << bad;
    }
}

}  // namespace
}  // namespace kivo
