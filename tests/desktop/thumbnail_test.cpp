// `kivo thumbnail`, run as the desktop's thumbnailer file says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/desktop_fixture.h"
#include "support/generated_movie.h"
#include "support/hostile_movies.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using desktop_test::file_exists;
using desktop_test::run_thumbnailer;
using test_support::GeneratedMovie;
using test_support::PngPicture;
using test_support::TemporaryDirectory;

// Without KIVO_SOURCE_DIR the path starts at the current directory, so the file is then found only
// when the test runs from the source root.
std::string source_file(const std::string& name) {
    const char* dir = std::getenv("KIVO_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : ".") + "/" + name;
}

// This directory goes to run_thumbnailer as `bin`, where the Exec line's program is looked up
// first, so the kivo just built is run before an installed one.
std::string build_dir() {
    return std::filesystem::path(test_support::built_program("kivo")).parent_path().string();
}

// The Exec line is read once, when the object is made, and used again for each run. It is "" when
// the file has none, which is why the first test asserts that it is not empty.
struct Thumbnailer {
    std::string exec = desktop_test::thumbnailer_exec(source_file("desktop/kivo.thumbnailer"));
    test_support::CommandResult run(const std::string& movie, const std::string& out, int size) const {
        return run_thumbnailer(exec, build_dir(), movie, out, size);
    }
};

// Light on the left half, dark on the right, on a flat chroma: which way round the picture came out shows.
uint8_t halves(uint32_t, int plane, uint32_t x, uint32_t, uint32_t width) {
    // `width` is the width of the luma plane, so the comparison with x below holds for plane 0
    // only. The value 128 is neutral, which leaves the picture grey.
    if (plane != 0) return 128;
    return x < width / 2 ? 200 : 40;
}

// The movie's size, the size asked for as the limit of the longer side, and the size the PNG must
// have.
struct SizeCase {
    uint32_t width, height;
    int size;
    uint32_t want_width, want_height;
};

TEST(Thumbnail, KeepsTheShapeWithinTheSizeAndNeverEnlarges) {
    const Thumbnailer thumbnailer;
    ASSERT_FALSE(thumbnailer.exec.empty());
    // The scale is the size asked for over the longer side. 96 x 160 at 64 gives 96 * 64 / 160 =
    // 38.4, so 38; 320 x 64 at 128 gives 25.6, so 26, where truncation would give 25.
    const SizeCase cases[] = {
        {640, 480, 256, 256, 192},  // the default size, landscape
        {96, 160, 64, 38, 64},      // portrait: the height is the longer side
        {320, 64, 128, 128, 26},    // a wide strip, rounded to the nearest pixel
        {48, 32, 256, 48, 32},      // smaller than asked: kept as it is
        {200, 200, 1, 1, 1},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.size));
        // A new directory for each case, so that a t.png from the case before cannot pass for this
        // one's.
        TemporaryDirectory dir;
        GeneratedMovie movie;
        movie.width = c.width;
        movie.height = c.height;
        movie.frames = 10;
        // The callback gets no width, so the lambda carries its own copy for halves().
        movie.pixel = [w = c.width](uint32_t f, int p, uint32_t x, uint32_t y) {
            return halves(f, p, x, y, w);
        };
        ASSERT_EQ(test_support::make_movie(movie, dir.file("m.kvo")), "");
        const auto r = thumbnailer.run(dir.file("m.kvo"), dir.file("t.png"), c.size);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        PngPicture png;
        ASSERT_TRUE(test_support::read_png(dir.file("t.png"), &png));
        EXPECT_EQ(png.width, c.want_width);
        EXPECT_EQ(png.height, c.want_height);
        // This movie has no alpha plane, so the PNG must not have one either; the indexing below
        // counts on three bytes a pixel.
        EXPECT_FALSE(png.alpha);
        // The 1 x 1 result has no left and right to compare.
        if (png.width >= 4) {
            const uint32_t y = png.height / 2;
            const uint8_t left = png.pixels[(static_cast<size_t>(y) * png.width) * 3];
            const uint8_t right = png.pixels[(static_cast<size_t>(y) * png.width + png.width - 1) * 3];
            // Luma 200 comes out as about 214 in RGB and luma 40 as about 28, so the limits leave
            // room for coding and scaling loss but not for a mirrored picture.
            EXPECT_GT(left, 180);
            EXPECT_LT(right, 60);
        }
    }
}

TEST(Thumbnail, TransparentPixelsStayTransparent) {
    const Thumbnailer thumbnailer;
    TemporaryDirectory dir;
    GeneratedMovie movie;
    movie.width = 320;
    movie.height = 240;
    movie.frames = 10;
    // Opaque on the left, transparent on the right.
    movie.alpha = [](uint32_t, uint32_t x, uint32_t) -> uint8_t { return x < 160 ? 255 : 0; };
    ASSERT_EQ(test_support::make_movie(movie, dir.file("a.kvo")), "");
    const auto r = thumbnailer.run(dir.file("a.kvo"), dir.file("t.png"), 64);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    PngPicture png;
    ASSERT_TRUE(test_support::read_png(dir.file("t.png"), &png));
    ASSERT_TRUE(png.alpha);
    // 320 x 240 at 64 is a division by 5, so the edge between opaque and transparent, at x 160,
    // falls on column 32.
    ASSERT_EQ(png.width, 64u);
    ASSERT_EQ(png.height, 48u);
    for (uint32_t y = 0; y < png.height; ++y) {
        EXPECT_EQ(png.pixels[(static_cast<size_t>(y) * 64 + 2) * 4 + 3], 255) << "row " << y;
        // Columns 32 and 33 are left out, because scaling may mix the two sides next to the edge.
        for (uint32_t x = 34; x < 64; ++x) {
            ASSERT_EQ(png.pixels[(static_cast<size_t>(y) * 64 + x) * 4 + 3], 0) << x << "," << y;
        }
    }
}

TEST(Thumbnail, PassesOverFlatPicturesAndShowsTheAskedMoment) {
    TemporaryDirectory dir;
    GeneratedMovie movie;
    movie.width = 64;
    movie.height = 48;
    movie.frames = 20;
    movie.rate_numerator = 10;
    // Black for the first six frames (past the tenth of the movie), then a picture; every frame a
    // key frame, so the one near a tenth is black.
    movie.pixel = [](uint32_t f, int p, uint32_t x, uint32_t y) -> uint8_t {
        if (p != 0) return 128;
        if (f < 6) return 16;
        // Luma runs from 16 to 215. The frame number is in the sum so that neighbouring frames
        // differ and the comparison with frame 12 below can tell them apart.
        return static_cast<uint8_t>(16 + (x * 3 + y * 2 + f) % 200);
    };
    movie.encode_options = {"--keyint", "1", "--quality", "100"};
    ASSERT_EQ(test_support::make_movie(movie, dir.file("m.kvo")), "");
    // The program is called directly here, because run_thumbnailer takes only an input, an output
    // and a size, and this test needs --time.
    const std::string kivo = test_support::built_program("kivo");

    auto r = test_support::run_command(kivo, {"thumbnail", dir.file("m.kvo"), dir.file("t.png")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    PngPicture png;
    ASSERT_TRUE(test_support::read_png(dir.file("t.png"), &png));
    // Both start at the wrong end, so a picture without pixels gives a difference of -255 and
    // fails too. The subtraction is done in int and cannot wrap.
    uint8_t low = 255, high = 0;
    for (uint8_t v : png.pixels) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_GT(high - low, 100) << "a black picture was chosen";

    // --time 1.25 s at 10 frames a second is frame 12 (from 0): the same picture `kivo decode` gives.
    r = test_support::run_command(kivo,
                                  {"thumbnail", dir.file("m.kvo"), dir.file("t12.png"), "--time", "1.25"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = test_support::run_command(kivo,
                                  {"decode", dir.file("m.kvo"), "--frame", "12", "-o", dir.file("d12.png")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    PngPicture got, want;
    ASSERT_TRUE(test_support::read_png(dir.file("t12.png"), &got));
    ASSERT_TRUE(test_support::read_png(dir.file("d12.png"), &want));
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_TRUE(got.pixels == want.pixels);
    // And a black frame when that is the moment asked for.
    r = test_support::run_command(kivo, {"thumbnail", dir.file("m.kvo"), dir.file("t0.png"), "--time", "0"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_TRUE(test_support::read_png(dir.file("t0.png"), &got));
    // Luma 16 is RGB 0; the values up to 7 are allowed for coding loss.
    EXPECT_LT(*std::max_element(got.pixels.begin(), got.pixels.end()), 8);
}

TEST(Thumbnail, BrokenMoviesFailAndWriteNothing) {
    const Thumbnailer thumbnailer;
    TemporaryDirectory dir;
    GeneratedMovie good;
    good.frames = 30;
    ASSERT_EQ(test_support::make_movie(good, dir.file("good.kvo")), "");
    // The whole good movie, from which the cut cases below take their first bytes.
    const std::string bytes = test_support::read_whole_file(dir.file("good.kvo"));
    struct Case {
        std::string name, bytes;
    };
    std::vector<Case> cases = {
        {"empty.kvo", ""},
        {"text.kvo", "This is not a movie at all, only some words.\n"},
        {"header-only.kvo", bytes.substr(0, 44)},
        {"cut-before-the-pictures.kvo", bytes.substr(0, bytes.size() / 20)},
    };
    for (const auto& hostile : test_support::hostile_movies()) {
        // Each case below must fail, so only the hostile movies that come with a refusal text are
        // taken.
        if (!hostile.refusal.empty()) {
            cases.push_back({hostile.name + ".kvo", std::string(hostile.bytes.begin(), hostile.bytes.end())});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.name;
        // A slash in the name would point into a directory that does not exist. The changed name
        // is also the one looked for in the error text.
        for (char& ch : name) ch = ch == '/' ? '_' : ch;
        ASSERT_TRUE(test_support::write_text_file(dir.file(name), c.bytes));
        const auto r = thumbnailer.run(dir.file(name), dir.file(name + ".png"), 128);
        EXPECT_NE(r.exit_code, 0);
        // 124 is the status that the timeout command gives for a program it had to stop, so a hang
        // must not count as a refusal.
        EXPECT_NE(r.exit_code, 124) << "it hung";
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        // The cases share one directory, so the output is named after the case and cannot be
        // mistaken for another's.
        EXPECT_FALSE(file_exists(dir.file(name + ".png")));
    }
    // Not there, or not a file.
    for (const std::string& missing : {dir.file("missing.kvo"), dir.path}) {
        const auto r = thumbnailer.run(missing, dir.file("x.png"), 128);
        // Here the status must be exactly 1, while the broken movies above may give any failure
        // but 124.
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(missing), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(dir.file("x.png")));
    }
}

}  // namespace
}  // namespace kivo
