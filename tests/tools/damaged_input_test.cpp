// Damaged, lying and streamed movies given to the commands as a user or an attacker would: a cut
// movie is never a success, a stream is read once with a bounded wait, and no tiny file makes a
// command take much memory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "format/container.h"
#include "support/generated_movie.h"
#include "support/hostile_movies.h"
#include "support/limited_run.h"
#include "support/movie_builder.h"
#include "support/plane_builder.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::LimitedRun;
using test_support::MovieBuilder;
using test_support::read_whole_file;
using test_support::run_command;
using test_support::run_limited;
using test_support::TemporaryDirectory;

// Six 20 x 10 frames of different greys.
std::vector<uint8_t> six_frames() {
    MovieBuilder b;
    b.width = 20;
    b.height = 10;
    for (int i = 0; i < 6; ++i) {
        // Planes are given at their coded size: the 20 x 10 luma is padded up to 24 x 16 and the
        // 10 x 5 chroma to 16 x 8. The empty first member leaves out alpha. Luma climbs from 0x40
        // in frame 0 to 0x68 in frame 5.
        const FrameParts parts{
            {}, uniform_plane(24, 16, 0x40 + 8 * i), uniform_plane(16, 8, 0x80), uniform_plane(16, 8, 0x80)};
        b.add_frame(0, i == 0).video = frame_video_data(parts, false, false);
    }
    return b.build();
}

// Reads the frame's index word and clears bit 0, which is not part of the offset: a word of 0x1235
// gives 0x1234. The tests use the result as a count of bytes to keep, so frame_start(image, 4) + 1
// keeps four whole frames and one byte of the next.
uint32_t frame_start(const std::vector<uint8_t>& image, uint32_t i) {
    return test_support::get_word(image, test_support::index_entry_offset(image, i)) & ~1u;
}

// A failed write is recorded but does not stop the caller, which gets the path either way. Loops
// pass the same name again and rely on the new bytes replacing the old ones.
std::string write(const TemporaryDirectory& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(test_support::write_file(path, bytes));
    return path;
}

// The search resumes one character after each hit, so overlapping hits would count separately.
// "FRAME\n" cannot overlap itself, and the flat planes of these movies cannot spell it, so here
// the count equals the number of frames written.
size_t count_of(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

TEST(DamagedInput, DecodeWritesTheWholeFramesThenNamesTheFirstItCannotReadAndFails) {
    TemporaryDirectory dir;
    const std::vector<uint8_t> image = six_frames();
    struct Cut {
        size_t length;
        uint32_t first_unread;
    };
    // The first cut drops only the last byte, which leaves frame 5 short. The second keeps five
    // bytes of frame 3, so frames 0 to 2 are whole.
    for (Cut cut : {Cut{image.size() - 1, 5}, Cut{size_t{frame_start(image, 3)} + 5, 3}}) {
        SCOPED_TRACE(cut.length);
        const std::string movie =
            write(dir, "cut.kvo",
                  std::vector<uint8_t>(image.begin(), image.begin() + static_cast<long>(cut.length)));
        const std::string y4m = dir.file("out.y4m");
        auto r = run_command(built_program("kivo"), {"decode", movie, "--y4m", y4m, "--quiet"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("The movie ends early: frame " + std::to_string(cut.first_unread) +
                             " of 6 (counting from 0) cannot be read."),
                  std::string::npos)
            << r.err;
        // Frames count from 0, so the number of the first unread frame is also the number of whole
        // frames before it: when frame 3 is unread, frames 0, 1 and 2 must be in the output. The
        // file stays in place although the run exits 1.
        EXPECT_EQ(count_of(read_whole_file(y4m), "FRAME\n"), cut.first_unread);
    }
}

// The sound alone is read without stepping the pictures; it ends at the same frame.
TEST(DamagedInput, DecodeOfTheSoundAloneWritesWhatPlayedAndNamesTheSameFrame) {
    TemporaryDirectory dir;
    test_support::GeneratedMovie generated;
    generated.frames = 6;
    generated.sample_rate = 22050;
    // make_movie returns a text that is empty on success, so comparing with "" shows the reason
    // when it fails.
    ASSERT_EQ(test_support::make_movie(generated, dir.file("whole.kvo")), "");
    const std::string bytes = read_whole_file(dir.file("whole.kvo"));
    const std::vector<uint8_t> image(bytes.begin(), bytes.end());
    const std::string movie =
        write(dir, "cut.kvo", std::vector<uint8_t>(image.begin(), image.begin() + frame_start(image, 4) + 1));
    // The uncut movie's sound gives the upper bound for the size of the cut one.
    auto whole =
        run_command(built_program("kivo"), {"decode", dir.file("whole.kvo"), "--wav", dir.file("whole.wav")});
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    // The sound is decoded once alone and once beside the pictures. Both runs must stop at frame 4
    // with the same message.
    for (const std::vector<std::string>& more :
         std::vector<std::vector<std::string>>{{}, {"--y4m", dir.file("cut.y4m")}}) {
        std::vector<std::string> arguments = {"decode", movie, "--wav", dir.file("cut.wav"), "--quiet"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        SCOPED_TRACE(more.empty() ? "sound alone" : "with the pictures");
        auto r = run_command(built_program("kivo"), arguments);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("The movie ends early: frame 4 of 6 (counting from 0) cannot be read."),
                  std::string::npos)
            << r.err;
        const std::string cut = read_whole_file(dir.file("cut.wav"));
        // 22050 Hz at 25 frames a second is 882 samples a frame, two bytes each. The bound is the
        // 44-byte header plus three frames, 5336 bytes, so sound from the fourth frame must be
        // there too.
        EXPECT_GT(cut.size(), 44u + 3 * 882 * 2) << "the sound of the four whole frames is written";
        EXPECT_LT(cut.size(), read_whole_file(dir.file("whole.wav")).size());
    }
}

TEST(DamagedInput, BenchPrintsTheSummaryAndSaysTheMovieEndsEarly) {
    TemporaryDirectory dir;
    const std::vector<uint8_t> image = six_frames();
    const std::string movie =
        write(dir, "cut.kvo", std::vector<uint8_t>(image.begin(), image.begin() + frame_start(image, 4) + 1));
    auto r = run_command(built_program("kivo"), {"bench", movie, "--quiet"});
    EXPECT_EQ(r.exit_code, 1);
    // Frames 0 to 3 are whole, hence 4 played. The early end must follow the total on the very
    // next line of standard output, and standard error must carry it again with the program and
    // the path in front.
    EXPECT_NE(r.out.find("Total frames played: 4\nThe movie ends early: frame 4 of 6"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("kivo: " + movie + ": The movie ends early: frame 4 of 6"), std::string::npos)
        << r.err;

    // The uncut movie is the control: the same command must exit 0 and not mention an early end.
    const std::string whole = write(dir, "whole.kvo", image);
    r = run_command(built_program("kivo"), {"bench", whole, "--quiet"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.find("ends early"), std::string::npos);
}

TEST(DamagedInput, StandardInputAndAFifoAreReadLikeTheFile) {
    TemporaryDirectory dir;
    const std::string movie = write(dir, "whole.kvo", six_frames());
    auto r = run_command(built_program("kivo"), {"decode", movie, "--y4m", dir.file("file.y4m"), "--quiet"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string expected = read_whole_file(dir.file("file.y4m"));
    // Checks the reference itself, since the comparisons below would prove little if decoding by
    // path had lost frames.
    ASSERT_EQ(count_of(expected, "FRAME\n"), 6u);

    LimitedRun from_stdin;
    // The movie is attached as standard input and "-" takes the place of its path.
    from_stdin.standard_input = movie;
    auto s = run_limited(built_program("kivo"), {"decode", "-", "--y4m", dir.file("stdin.y4m"), "--quiet"},
                         from_stdin);
    EXPECT_EQ(s.exit_code, 0) << s.err;
    EXPECT_EQ(read_whole_file(dir.file("stdin.y4m")), expected);

    // A writer that comes a little after the reader, as in `make_movie > fifo & kivo decode fifo`.
    const std::string fifo = dir.file("movie.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing waits until a reader opens it, and run_limited holds this thread
    // until the command ends, so the writer needs a thread of its own.
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        out << read_whole_file(movie);
    });
    s = run_limited(built_program("kivo"), {"decode", fifo, "--y4m", dir.file("fifo.y4m"), "--quiet"});
    // Destroying a thread that has not been joined ends the whole process, and this one uses local
    // strings by reference, so it is joined before the results are looked at.
    writer.join();
    EXPECT_EQ(s.exit_code, 0) << s.err;
    EXPECT_EQ(read_whole_file(dir.file("fifo.y4m")), expected);
}

TEST(DamagedInput, FifoWithNoWriterEndsWithAMessageInsteadOfHanging) {
    TemporaryDirectory dir;
    const std::string fifo = dir.file("silent.fifo");
    // Nothing opens the other end, so a plain blocking open or read would wait forever.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"decode", fifo, "--y4m", dir.file("out.y4m")}, {"bench", fifo}}) {
        SCOPED_TRACE(command[0]);
        auto r = run_limited(built_program("kivo"), command);
        // A signal of 0 means the command ended by itself; the exit code and message then show
        // that it gave up on its own time limit.
        EXPECT_EQ(r.signal, 0) << "the watchdog ended a hung run";
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("kivo: " + fifo + ": No data came from the stream for 5 seconds."),
                  std::string::npos)
            << r.err;
    }
}

TEST(DamagedInput, StreamClaimingMoreThanTheLimitIsRefusedAtOnce) {
    TemporaryDirectory dir;
    // 4 GB claimed: refused from its header, without reading on.
    const std::string movie =
        write(dir, "claims.kvo", test_support::tiny_movie(0xF0000000, 100, {52, 152}, 100));
    LimitedRun from_stdin;
    from_stdin.standard_input = movie;
    auto r = run_limited(built_program("kivo"), {"bench", "-"}, from_stdin);
    EXPECT_EQ(r.exit_code, 1);
    // The claimed 0xF0000000 bytes are 3840 MB, well over the 1024 MB limit, while the file itself
    // is tiny.
    EXPECT_NE(r.err.find("The movie is larger than the 1024 MB a stream can bring into memory."),
              std::string::npos)
        << r.err;
}

// Every command on every tiny hostile file stays far below 200 MB. The address-space limit keeps a
// run that would allocate gigabytes from taking the machine's memory; the peak resident size is
// the figure that matters.
TEST(DamagedInput, TinyHostileFilesCostEveryCommandLittleMemory) {
    if (test_support::sanitized_build()) GTEST_SKIP() << "sanitizers reserve and use memory of their own";
    TemporaryDirectory dir;
    LimitedRun limits;
    // 1 GB of address space is about five times the 200 MB allowed below, so a run that uses too
    // much can still finish and be measured.
    limits.address_space_limit = uint64_t{1} << 30;
    // Each malloc arena in glibc reserves address space, which would eat into the limit, so their
    // number is capped. The dummy SDL drivers need no display or sound device.
    limits.environment = {"MALLOC_ARENA_MAX=2", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                          "KIVO_MESSAGES=stderr"};
    for (const test_support::HostileMovie& hostile : test_support::hostile_movies()) {
        // Keeps the premise true: a file of 1 MB or more would not show that a tiny one is cheap.
        ASSERT_LT(hostile.bytes.size(), 1u << 20);
        const std::string movie = write(dir, "hostile.kvo", hostile.bytes);
        // Movies that carry open flags are given to ZivaRaro with /P as well; the two kivo
        // commands are the same for every movie.
        const bool preload = hostile.open_flags != 0;
        std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
            {"kivo", {"decode", movie, "--y4m", dir.file("out.y4m"), "--quiet"}},
            {"kivo", {"bench", movie, "--quiet"}},
            {"ZivaRaro",
             preload ? std::vector<std::string>{movie, "/P", "/F"} : std::vector<std::string>{movie, "/F"}},
        };
        for (const auto& [program, arguments] : commands) {
            SCOPED_TRACE(hostile.name + ": " + program + " " + arguments[0]);
            auto r = run_limited(built_program(program), arguments, limits);
            EXPECT_EQ(r.signal, 0);
            EXPECT_NE(r.exit_code, 0) << "a hostile file is never a success";
            // Together with the check above, this accepts 1 and 2 as exit codes. The signal check
            // before them rules out a crash or a kill.
            EXPECT_LT(r.exit_code, 3) << r.err;
            EXPECT_LT(r.peak_resident_bytes, uint64_t{200} << 20);
            // An empty refusal means that no particular text is expected; the exit code and memory
            // checks still apply.
            if (!hostile.refusal.empty()) {
                EXPECT_NE(r.err.find(hostile.refusal), std::string::npos) << r.err;
            }
        }
    }
}

}  // namespace
}  // namespace kivo
