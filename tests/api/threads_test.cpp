// Movies on different threads at once: each thread opens, seeks, decodes and closes its own movie,
// and every one gets the same pictures and sound as `kivo decode`.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "api_fixture.h"

namespace kivo::api_test {
namespace {

using test_support::GeneratedMovie;
using test_support::make_movie;
using test_support::read_whole_file;
using test_support::TemporaryDirectory;

// Each thread writes to an Outcome of its own, so plain ints are enough; the main thread reads
// them after the joins.
struct Outcome {
    int mismatches = 0;
    int failures = 0;
};

// The body of one thread. It reads the shared `bytes` and `tool` without changing them and counts
// problems instead of asserting, which leaves the reporting to the main thread.
void decode_on_a_thread(const std::string& path, const std::string& bytes, const DecodedByTool& tool,
                        uint32_t width, uint32_t height, uint32_t frames, bool from_memory,
                        Outcome* outcome) {
    // Three passes make opens and closes on one thread overlap with decoding on the others.
    for (int pass = 0; pass < 3; ++pass) {
        KivoMovie* movie = nullptr;
        const int opened = from_memory ? kivo_open_memory(&movie, bytes.data(), bytes.size(), nullptr)
                                       : kivo_open(&movie, path.c_str(), nullptr);
        // Nothing was opened, so the pass is counted as failed and skips the rest, including the
        // close.
        if (opened != 0) {
            ++outcome->failures;
            continue;
        }
        // Every thread goes its own way through the movie.
        const uint32_t start = static_cast<uint32_t>(pass * 3 + (from_memory ? 1 : 0)) % frames;
        // With 8 frames, the three passes start at 0, 3 and 6 when reading from the file and at 1,
        // 4 and 7 when reading from memory.
        if (kivo_seek(movie, start) != 0) ++outcome->failures;
        KivoPicture picture;
        for (uint32_t f = start; f < frames; ++f) {
            if (kivo_get_picture(movie, &picture) != 0) {
                ++outcome->failures;
                break;
            }
            if (picture_as_y4m_frame(picture, width, height) != y4m_frame(tool.y4m, width, height, f))
                ++outcome->mismatches;
        }
        // The sound is compared from its first sample, so the movie has to go back to the start
        // after the pictures.
        if (kivo_seek(movie, 0) != 0) ++outcome->failures;
        std::vector<int16_t> sound, chunk(1000);
        long got;
        while ((got = kivo_get_sound(movie, 0, chunk.data(), chunk.size())) > 0)
            sound.insert(sound.end(), chunk.begin(), chunk.begin() + got);
        // Only 0 is a normal end of the sound; a negative result is an error code.
        if (got != 0) ++outcome->failures;
        if (sound != wav_samples(tool.wav)) ++outcome->mismatches;
        kivo_close(&movie);
    }
}

TEST(ApiThreads, MoviesOnDifferentThreadsDecodeAsAlone) {
    TemporaryDirectory dir;
    GeneratedMovie g;
    g.width = 41;
    g.height = 27;
    g.frames = 8;
    g.sample_rate = 22050;
    g.encode_options = {"--keyint", "3"};
    ASSERT_EQ(make_movie(g, dir.file("m.kvo")), "");
    const std::string bytes = read_whole_file(dir.file("m.kvo"));
    const DecodedByTool tool = decode_with_tool(dir.file("m.kvo"), false, 0, dir.path);
    // An empty reference would make the comparisons meaningless: no sound at all would count as
    // equal to an empty WAV.
    ASSERT_FALSE(tool.y4m.empty());
    ASSERT_FALSE(wav_samples(tool.wav).empty());

    // Sized once before any thread starts. Growing it later could move the elements and leave the
    // threads with dangling pointers.
    std::vector<Outcome> outcomes(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < outcomes.size(); ++i) {
        // std::thread copies its arguments, so std::cref is what makes the threads share one image
        // and one reference result. Threads 1 and 3 read from memory, 0 and 2 from the file.
        threads.emplace_back(decode_on_a_thread, dir.file("m.kvo"), std::cref(bytes), std::cref(tool),
                             g.width, g.height, g.frames, i % 2 == 1, &outcomes[i]);
    }
    // Joining comes before the results are read and before `bytes` and `tool`, which the threads
    // refer to, go out of scope.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].failures, 0) << "thread " << i;
        EXPECT_EQ(outcomes[i].mismatches, 0) << "thread " << i;
    }
}

}  // namespace
}  // namespace kivo::api_test
