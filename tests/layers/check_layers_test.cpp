// The include check of scripts/check_layers.sh, on the repository and on small planted trees.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/run_command.h"

namespace kivo {
namespace {

using test_support::CommandResult;
using test_support::run_command;
using test_support::TemporaryDirectory;
using test_support::write_text_file;

// The environment variable wins over the path compiled in, so the tests can run against a source
// tree that has moved.
std::string source_dir() {
    const char* dir = std::getenv("KIVO_SOURCE_DIR");
    return dir != nullptr ? dir : KIVO_TEST_SOURCE_DIR;
}

// The script comes from the real source tree and only the root it examines changes, so a planted
// tree needs no scripts of its own.
CommandResult check(const std::string& root) {
    return run_command("/bin/bash", {source_dir() + "/scripts/check_layers.sh", root});
}

// A tree with one file `from` that includes `included`, beside the headers it names.
void plant(const TemporaryDirectory& tree, const std::string& from, const std::string& included) {
    // Both parent folders are made first, since writing a file does not create them; a folder that
    // already exists is no error.
    for (const std::string& file : {from, included}) {
        std::filesystem::create_directories(std::filesystem::path(tree.file(file)).parent_path());
    }
    ASSERT_TRUE(write_text_file(tree.file(included), "#pragma once\n"));
    ASSERT_TRUE(write_text_file(tree.file(from), "#include <cstdint>\n\n#include \"" + included + "\"\n"));
}

TEST(CheckLayers, TheRepositoryKeepsItsLayers) {
    const CommandResult r = check(source_dir());
    // The script's error output is added to the failure, so a broken layer in the repository shows
    // up with its file and line.
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

TEST(CheckLayers, IncludesDownwardOrWithinALayerPass) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"engine/movie.h", "convert/dirty_rect.h"},       // engine over the copy-out
        {"convert/row_loops.h", "video/frame_planes.h"},  // peers of one layer
        {"display/buffer.cpp", "convert/surface_types.h"},
        {"format/container.cpp", "base/memory.h"},
        {"convert/x86/rows_sse2.cpp", "base/open_flags.h"},  // a subfolder counts as its folder
        {"tools/decode.cpp", "engine/decode_workers.h"},
        {"player/playback.cpp", "data/end_picture.h"},
        {"data/generate/make.cpp", "encoder/movie_encoder.h"},
    };
    for (const auto& [from, included] : cases) {
        // A new tree for each case, so that a file left by one case cannot decide the result of
        // the next.
        TemporaryDirectory tree;
        plant(tree, from, included);
        const CommandResult r = check(tree.path);
        EXPECT_EQ(r.exit_code, 0) << from << " -> " << included << ": " << r.err;
    }
}

TEST(CheckLayers, AnUpwardIncludeFailsAndIsNamed) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"convert/copy_frame.cpp", "engine/movie.h"},  // the copy-out reaching up into the engine
        {"base/memory.cpp", "format/container.h"},
        {"platform/file.cpp", "base/error_text.h"},
        {"video/x86/idct_sse2.cpp", "engine/movie.h"},
        {"engine/statistics.cpp", "player/player.h"},
        {"encoder/movie_writer.cpp", "data/end_picture.h"},
        {"tools/bench.cpp", "player/summary.h"},  // one program using another's pieces
    };
    for (const auto& [from, included] : cases) {
        TemporaryDirectory tree;
        plant(tree, from, included);
        const CommandResult r = check(tree.path);
        EXPECT_NE(r.exit_code, 0) << from << " -> " << included;
        // A failing exit alone could have another cause. The report must name the including file
        // with its line, such as "base/memory.cpp:3:", and also the header it includes.
        EXPECT_NE(r.err.find(from + ":3:"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(included), std::string::npos) << r.err;
    }
}

TEST(CheckLayers, APlantedIncludeInACopyOfTheRepositoryFails) {
    TemporaryDirectory copy;
    const std::filesystem::path from = source_dir();
    // Only these folders are copied; they have to pass by themselves before the change, which the
    // first check below confirms.
    for (const char* folder : {"base", "format", "engine", "convert", "video"}) {
        std::filesystem::copy(from / folder, std::filesystem::path(copy.path) / folder,
                              std::filesystem::copy_options::recursive);
    }
    // Without a passing result here, the failure after the change could come from the copy and not
    // from the planted line.
    ASSERT_EQ(check(copy.path).exit_code, 0);
    const std::string victim = copy.file("convert/copy_out.h");
    const std::string text = test_support::read_whole_file(victim);
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(write_text_file(victim, "#include \"engine/movie.h\"\n" + text));
    const CommandResult r = check(copy.path);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(
        r.err.find("convert/copy_out.h:1: convert (layer 4) includes engine/movie.h of engine (layer 5)"),
        std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace kivo
