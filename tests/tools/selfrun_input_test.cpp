// kivo selfrun takes its movie from standard input as from a file.
#include <gtest/gtest.h>

#include <string>

#include "support/movie_builder.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using test_support::built_program;
using test_support::run_command;

// Packs one three-frame movie with the player twice, once by path and once through a pipe-like
// redirect, and requires byte-identical outputs.
TEST(KivoSelfrun, MovieFromStandardInputGivesTheSameProgram) {
    test_support::TemporaryDirectory dir;
    test_support::MovieBuilder b;
    for (int i = 0; i < 3; i++) b.add_frame(16, i == 0);
    ASSERT_TRUE(test_support::write_file(dir.file("m.kvo"), b.build()));
    const std::string kivo = built_program("kivo"), player = built_program("ZivaRaro");

    auto from_file = run_command(kivo, {"selfrun", player, dir.file("m.kvo"), "-o", dir.file("a")});
    ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
    // The redirection needs a shell, so the whole command is one string for sh -c, with a lone -
    // where the first run had the movie's path.
    auto from_stdin = run_command("/bin/sh", {"-c", kivo + " selfrun " + player + " - -o " + dir.file("b") +
                                                        " < " + dir.file("m.kvo")});
    ASSERT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    const std::string a = test_support::read_whole_file(dir.file("a"));
    // Two empty results would compare equal below, so one must have content.
    EXPECT_FALSE(a.empty());
    // Comparing inside EXPECT_TRUE keeps a failure from printing both whole programs.
    EXPECT_TRUE(a == test_support::read_whole_file(dir.file("b")));
}

}  // namespace
}  // namespace kivo
