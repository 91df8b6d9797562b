// What the public interface answers to missing files, damaged movies and bad arguments: a code, the
// library's reason, and never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "api_fixture.h"
#include "format/container.h"
#include "support/movie_builder.h"

namespace kivo::api_test {
namespace {

using test_support::GeneratedMovie;
using test_support::make_movie;
using test_support::MovieBuilder;
using test_support::read_whole_file;
using test_support::TemporaryDirectory;

// Builds a three-frame movie in which only frame 0 is added as a key frame. Every call returns
// fresh bytes, so a test can damage its copy without affecting the next case.
std::vector<uint8_t> small_movie() {
    MovieBuilder b;
    for (int i = 0; i < 3; ++i) b.add_frame(40, i == 0);
    return b.build();
}

// `damage` edits the bytes in place and is a plain function pointer, so the lambdas in the table
// cannot capture anything. `what` only labels the trace of a failing case.
struct DamagedCase {
    const char* what;
    int code;
    const char* reason;
    void (*damage)(std::vector<uint8_t>& movie);
};

// Each row makes one change to an otherwise good movie, so the expected reason belongs to that
// change alone. The two cuts differ on purpose: 50 bytes leave a header but not the whole index
// and report a failed header read, while 20 bytes do not even hold a header and are reported as
// not being a movie.
const DamagedCase kDamaged[] = {
    {"not a movie", KIVO_EFORMAT, MESSAGE_NOT_KIVO,
     [](std::vector<uint8_t>& m) { std::memcpy(m.data(), "RIFF", 4); }},
    {"no frames", KIVO_EFORMAT, MESSAGE_NO_FRAMES,
     [](std::vector<uint8_t>& m) { test_support::set_word(m, test_support::FIELD_FRAME_COUNT, 0); }},
    {"too wide", KIVO_EFORMAT, MESSAGE_CORRUPT_HEADER,
     [](std::vector<uint8_t>& m) { test_support::set_word(m, test_support::FIELD_WIDTH, 32768); }},
    {"equal index entries", KIVO_EFORMAT, MESSAGE_BAD_FRAME_SIZES,
     [](std::vector<uint8_t>& m) {
         // Entry 2 takes the word stored in entry 1, so two neighbouring index entries become
         // equal. Both offsets are looked up in the movie itself and not written as fixed numbers.
         const uint32_t at = test_support::index_entry_offset(m, 2);
         test_support::set_word(m, at, test_support::get_word(m, test_support::index_entry_offset(m, 1)));
     }},
    {"cut inside the index", KIVO_EFORMAT, MESSAGE_HEADER_READ,
     [](std::vector<uint8_t>& m) { m.resize(50); }},
    {"cut inside the header", KIVO_EFORMAT, MESSAGE_NOT_KIVO, [](std::vector<uint8_t>& m) { m.resize(20); }},
};

// Runs each damaged movie through both ways of opening, from a file and from memory, and expects
// the same code and the same text from both.
TEST(ApiErrors, DamagedMoviesFailToOpenWithTheLibrarysReason) {
    TemporaryDirectory dir;
    for (const DamagedCase& c : kDamaged) {
        SCOPED_TRACE(c.what);
        // A new copy for each case keeps the damage of earlier rows from piling up.
        std::vector<uint8_t> bytes = small_movie();
        c.damage(bytes);
        const std::string path = dir.file("damaged.kvo");
        // Each case overwrites the same file. If the write failed, the open below would judge the
        // bytes of the previous case, so the test stops here.
        ASSERT_TRUE(test_support::write_file(path, bytes));
        KivoMovie* movie = reinterpret_cast<KivoMovie*>(&bytes);  // must be overwritten with NULL
        EXPECT_EQ(kivo_open(&movie, path.c_str(), nullptr), c.code);
        EXPECT_EQ(movie, nullptr);
        EXPECT_STREQ(kivo_last_error(), c.reason);
        // The first open has already set the pointer to null. Without a new non-null value, the
        // second null check would pass even if kivo_open_memory never wrote to it.
        movie = reinterpret_cast<KivoMovie*>(&bytes);
        EXPECT_EQ(kivo_open_memory(&movie, bytes.data(), bytes.size(), nullptr), c.code);
        EXPECT_EQ(movie, nullptr);
        EXPECT_STREQ(kivo_last_error(), c.reason);
    }
    // The undamaged movie opens both ways.
    const std::vector<uint8_t> good = small_movie();
    ASSERT_TRUE(test_support::write_file(dir.file("good.kvo"), good));
    OpenMovie a, b;
    EXPECT_EQ(kivo_open(&a.movie, dir.file("good.kvo").c_str(), nullptr), 0) << kivo_last_error();
    EXPECT_EQ(kivo_open_memory(&b.movie, good.data(), good.size(), nullptr), 0) << kivo_last_error();
    // An image that ends after its index opens, but its frames are not there to decode.
    const size_t index_end = test_support::index_entry_offset(good, 4);
    OpenMovie cut;
    // Three frames have four index entries, 0 to 3, so the offset of entry 4 is the first byte
    // after the index. Passing it as the size keeps the header and the whole index and drops all
    // that follows.
    ASSERT_EQ(kivo_open_memory(&cut.movie, good.data(), index_end, nullptr), 0) << kivo_last_error();
    KivoPicture picture;
    // Opening does not need the frame bytes, so their absence first shows when a frame is asked
    // for, whether by decoding or by seeking.
    EXPECT_EQ(kivo_get_picture(cut.movie, &picture), KIVO_EDATA);
    EXPECT_EQ(kivo_seek(cut.movie, 2), KIVO_EDATA);
}

// A path with nothing behind it and a path that names a directory must give the same code and
// text, so a directory is refused at the open and not later as a damaged movie.
TEST(ApiErrors, FilesThatCannotBeOpened) {
    TemporaryDirectory dir;
    for (const std::string& path : {dir.file("missing.kvo"), dir.path}) {
        SCOPED_TRACE(path);
        KivoMovie* movie = nullptr;
        EXPECT_EQ(kivo_open(&movie, path.c_str(), nullptr), KIVO_EOPEN);
        EXPECT_EQ(movie, nullptr);
        EXPECT_STREQ(kivo_last_error(), "Error opening file.");
    }
}

// Follows one cut movie through pictures, seeking and sound, first from a file and then from
// memory. The order matters: the seek to frame 0 comes after a decoding failure and shows that the
// movie can still be used.
TEST(ApiErrors, AMovieCutShortInsideItsFramesEndsWithADataError) {
    TemporaryDirectory dir;
    GeneratedMovie g;
    g.width = 64;
    g.height = 48;
    g.frames = 12;
    g.sample_rate = 22050;
    ASSERT_EQ(make_movie(g, dir.file("m.kvo")), "");
    std::string bytes = read_whole_file(dir.file("m.kvo"));
    // Keeps the first two thirds, for example 6000 of 9000 bytes. That must leave the index whole,
    // or the open below would fail, and must also leave some frames whole while losing others.
    bytes.resize(bytes.size() * 2 / 3);
    ASSERT_TRUE(test_support::write_text_file(dir.file("cut.kvo"), bytes));

    OpenMovie open;
    ASSERT_EQ(kivo_open(&open.movie, dir.file("cut.kvo").c_str(), nullptr), 0) << kivo_last_error();
    KivoPicture picture;
    // Declared outside the loop because the code that ends the loop is what gets checked: a data
    // error, not KIVO_END.
    int result;
    uint32_t pictures = 0;
    while ((result = kivo_get_picture(open.movie, &picture)) == 0) ++pictures;
    EXPECT_EQ(result, KIVO_EDATA);
    EXPECT_LT(pictures, 12u);
    EXPECT_STRNE(kivo_last_error(), "");
    // The failure must stick. Asking again may neither skip to a later frame nor report a normal
    // end.
    EXPECT_EQ(kivo_get_picture(open.movie, &picture), KIVO_EDATA) << "a damaged movie gives no more pictures";
    // The intact frames before the cut can still be sought and decoded.
    ASSERT_EQ(kivo_seek(open.movie, 0), 0) << kivo_last_error();
    ASSERT_EQ(kivo_get_picture(open.movie, &picture), 0) << kivo_last_error();
    EXPECT_EQ(picture.frame, 0u);

    // kivo_get_sound returns the number of samples it delivered, so the loop drains the sound
    // before the cut and `got` keeps the value that stopped it.
    std::vector<int16_t> samples(4096);
    long got;
    while ((got = kivo_get_sound(open.movie, 0, samples.data(), 4096)) > 0) {
    }
    // A result of 0 would mean that the sound ended normally, which would hide the cut from the
    // caller.
    EXPECT_EQ(got, KIVO_EDATA);
    EXPECT_EQ(kivo_get_sound(open.movie, 0, samples.data(), 4096), KIVO_EDATA);

    // The same bytes in memory: the frames before the cut decode, those after it fail, and a seek
    // back to an intact frame still works.
    OpenMovie image;
    ASSERT_EQ(kivo_open_memory(&image.movie, bytes.data(), bytes.size(), nullptr), 0) << kivo_last_error();
    pictures = 0;
    while ((result = kivo_get_picture(image.movie, &picture)) == 0) ++pictures;
    EXPECT_EQ(result, KIVO_EDATA);
    // At least one intact frame is needed for the seek back to frame 0 to have something to
    // decode.
    EXPECT_GT(pictures, 0u);
    EXPECT_LT(pictures, 12u);
    ASSERT_EQ(kivo_seek(image.movie, 0), 0) << kivo_last_error();
    EXPECT_EQ(kivo_get_picture(image.movie, &picture), 0);
    // Frames count from 0, so the number decoded is also the index of the first frame that failed.
    // If 7 pictures came out, they were frames 0 to 6, and seeking to 7 must fail.
    EXPECT_EQ(kivo_seek(image.movie, pictures), KIVO_EDATA);
}

// Sends one bad argument at a time to a good movie with two frames and one track. The highest
// valid frame is therefore 1 and the highest valid track is 0, and the calls below use the first
// value past each limit.
TEST(ApiErrors, BadArgumentsAreRefused) {
    const std::vector<uint8_t> bytes = [] {
        MovieBuilder b;
        // Makes track 0 exist without being playable, which lets the test tell a bad track number
        // (KIVO_EINVAL) from a valid track without sound (KIVO_ENOSOUND).
        b.tracks.push_back({});  // a track with neither transform kind
        for (int i = 0; i < 2; ++i) b.add_frame(40, i == 0);
        return b.build();
    }();
    OpenMovie open;
    ASSERT_EQ(kivo_open_memory(&open.movie, bytes.data(), bytes.size(), nullptr), 0) << kivo_last_error();
    KivoMovie* m = open.movie;
    KivoInfo info;
    KivoTrackInfo track;
    KivoPicture picture;
    int16_t samples[4];
    uint64_t position;
    uint32_t key;
    KivoMovie* out = nullptr;

    EXPECT_EQ(kivo_open(nullptr, "x.kvo", nullptr), KIVO_EINVAL);
    EXPECT_EQ(kivo_open(&out, nullptr, nullptr), KIVO_EINVAL);
    // The size is not zero, so the refusal is about the null data pointer and not about an empty
    // image.
    EXPECT_EQ(kivo_open_memory(&out, nullptr, 10, nullptr), KIVO_EINVAL);
    EXPECT_EQ(out, nullptr);
    KivoOpenOptions options;
    // Filling in the defaults first leaves the reserved field set below as the only thing wrong
    // with the options.
    kivo_default_open_options(&options);
    options.reserved[3] = 1;
    EXPECT_EQ(kivo_open_memory(&out, bytes.data(), bytes.size(), &options), KIVO_EINVAL);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(kivo_get_info(nullptr, &info), KIVO_EINVAL);
    EXPECT_EQ(kivo_get_info(m, nullptr), KIVO_EINVAL);
    EXPECT_EQ(kivo_get_track_info(m, 0, nullptr), KIVO_EINVAL);
    EXPECT_EQ(kivo_get_track_info(m, 1, &track), KIVO_EINVAL);
    // An unplayable track can still be described; only reading its sound or its sound position
    // fails.
    ASSERT_EQ(kivo_get_track_info(m, 0, &track), 0);
    EXPECT_EQ(track.playable, 0);
    EXPECT_EQ(kivo_get_picture(nullptr, &picture), KIVO_EINVAL);
    EXPECT_EQ(kivo_get_picture(m, nullptr), KIVO_EINVAL);
    EXPECT_EQ(kivo_seek(nullptr, 0), KIVO_EINVAL);
    EXPECT_EQ(kivo_seek(m, 2), KIVO_EINVAL);
    EXPECT_EQ(kivo_is_key_frame(m, 2), KIVO_EINVAL);
    EXPECT_EQ(kivo_get_key_frame_before(m, 0, nullptr), KIVO_EINVAL);
    EXPECT_EQ(kivo_get_key_frame_before(m, 2, &key), KIVO_EINVAL);
    EXPECT_EQ(kivo_get_sound(nullptr, 0, samples, 1), KIVO_EINVAL);
    EXPECT_EQ(kivo_get_sound(m, 0, nullptr, 1), KIVO_EINVAL);
    EXPECT_EQ(kivo_get_sound(m, 1, samples, 1), KIVO_EINVAL);
    EXPECT_EQ(kivo_get_sound(m, 0, samples, 1), KIVO_ENOSOUND);
    EXPECT_EQ(kivo_get_sound_position(m, 0, &position), KIVO_ENOSOUND);
    // The same track gives KIVO_ENOSOUND when the pointer is good, so the null pointer has to be
    // noticed before the lack of sound.
    EXPECT_EQ(kivo_get_sound_position(m, 0, nullptr), KIVO_EINVAL);

    // Refused calls leave the movie as it was: both pictures, then the end.
    ASSERT_EQ(kivo_get_picture(m, &picture), 0) << kivo_last_error();
    // Had one of the refused seeks moved the position, the first picture would not be frame 0.
    EXPECT_EQ(picture.frame, 0u);
    ASSERT_EQ(kivo_get_picture(m, &picture), 0);
    EXPECT_EQ(picture.frame, 1u);
    EXPECT_EQ(kivo_get_picture(m, &picture), KIVO_END);

    // Closing takes the address of the caller's pointer. Both a null address and the address of a
    // null pointer must do nothing, and a real close sets the pointer to null.
    kivo_close(nullptr);
    KivoMovie* none = nullptr;
    kivo_close(&none);
    kivo_close(&open.movie);
    EXPECT_EQ(open.movie, nullptr);
}

// Checks that no code shares its text with another or falls back to the text for unknown codes.
TEST(ApiErrors, EveryCodeHasItsOwnName) {
    const int codes[] = {KIVO_OK,      KIVO_END,   KIVO_EINVAL, KIVO_EOPEN,
                         KIVO_EFORMAT, KIVO_EDATA, KIVO_ENOMEM, KIVO_ENOSOUND};
    // The text for a number that is not a code serves as the fallback to compare with: a code
    // without an entry of its own would return this same string.
    const std::string unknown = kivo_error_string(-1000);
    std::vector<std::string> names;
    for (int code : codes) {
        const std::string name = kivo_error_string(code);
        EXPECT_NE(name, unknown) << code;
        // The search runs before the name is added, so a match can only come from an earlier code.
        EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end()) << name;
        names.push_back(name);
    }
    // The end must differ from the 0 of success, or loops that read pictures while the result is 0
    // would not stop there.
    EXPECT_GT(KIVO_END, 0);
    EXPECT_STREQ(kivo_version(), "0.1.0");
}

}  // namespace
}  // namespace kivo::api_test
