// The race detector's suppression list hides nothing of ours: with the list the suite runs under,
// a race on one of the engine's cross-thread fields is still reported, and the same program with
// the atomic access in place is clean.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/run_command.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::run_command;

TEST(RaceDetection, SuppressionListKeepsOurOwnRacesVisible) {
    const char* options = std::getenv("TSAN_OPTIONS");
    ASSERT_NE(options, nullptr);
    const std::string text = options;
    const size_t at = text.find("suppressions=");
    ASSERT_NE(at, std::string::npos) << "the suite runs without its suppression list: " << text;
    const std::string list = text.substr(at + 13, text.find(':', at) - (at + 13));
    ASSERT_FALSE(test_support::read_whole_file(list).empty()) << list;

    const auto clean = run_command(built_program("race_probe"), {"atomic"});
    EXPECT_EQ(clean.exit_code, 0) << clean.err;
    EXPECT_EQ(clean.err.find("ThreadSanitizer"), std::string::npos) << clean.err;

    const auto racy = run_command(built_program("race_probe"), {"plain"});
    EXPECT_NE(racy.exit_code, 0);
    EXPECT_NE(racy.err.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << racy.err;
    EXPECT_NE(racy.err.find("player_side"), std::string::npos) << racy.err;
}

}  // namespace
}  // namespace kivo
