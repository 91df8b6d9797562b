// libkivo.so as other programs see it: its exported names, its soname, and the example built by a C
// compiler against an installed copy through pkg-config.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "api_fixture.h"

namespace kivo::api_test {
namespace {

using test_support::built_program;
using test_support::make_movie;
using test_support::read_whole_file;
using test_support::run_command;
using test_support::TemporaryDirectory;

// Runs a script and returns its standard output. A non-zero exit is recorded with EXPECT because
// gtest's fatal assertions need a function returning void, so the caller goes on with whatever
// output there was.
std::string shell(const std::string& script, const std::vector<std::string>& environment = {}) {
    const auto run = run_command("/bin/sh", {"-c", script}, environment);
    EXPECT_EQ(run.exit_code, 0) << script << "\n" << run.err;
    return run.out;
}

// Reads the dynamic symbol table line by line, so a helper or a C++ symbol that leaks out of the
// library fails the test by name.
TEST(ApiLibrary, ExportsOnlyTheKivoFunctionsUnderItsSoname) {
    const std::string library = built_program("libkivo.so");
    const std::string symbols = shell("nm -D --defined-only '" + library + "'");
    std::istringstream lines(symbols);
    std::string line;
    int functions = 0;
    bool has_open = false, has_sound = false;
    while (std::getline(lines, line)) {
        // "ADDRESS TYPE NAME": the version node itself is an absolute symbol of its own name.
        std::istringstream words(line);
        std::string address, type, name;
        words >> address >> type >> name;
        if (type == "A" && name == "KIVO_0") continue;
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        EXPECT_EQ(name.rfind("kivo_", 0), 0u) << "exported: " << line;
        // `T` marks a global symbol in the code section, so an exported variable fails even with
        // the right prefix.
        EXPECT_EQ(type, "T") << line;
        ++functions;
        // The double @ marks the default version of a symbol, the one that newly linked programs
        // bind to.
        has_open = has_open || name == "kivo_open@@KIVO_0";
        has_sound = has_sound || name == "kivo_get_sound@@KIVO_0";
    }
    EXPECT_TRUE(has_open && has_sound) << symbols;
    // Without a minimum count, an empty listing would pass all the checks inside the loop.
    EXPECT_GT(functions, 10);
    const std::string dynamic = shell("objdump -p '" + library + "'");
    EXPECT_NE(dynamic.find("SONAME               libkivo.so.0"), std::string::npos) << dynamic;
}

TEST(ApiLibrary, ACCompilerBuildsTheExampleAgainstTheInstalledLibrary) {
    TemporaryDirectory dir;
    const std::string root = dir.file("root");
    // A std::string must not be built from a null pointer, so an unset variable becomes an empty
    // string and is caught by the check below.
    const std::string build = std::getenv("KIVO_BUILD_DIR") != nullptr ? std::getenv("KIVO_BUILD_DIR") : "";
    const std::string source =
        std::getenv("KIVO_SOURCE_DIR") != nullptr ? std::getenv("KIVO_SOURCE_DIR") : "";
    ASSERT_FALSE(build.empty() || source.empty()) << "run through ctest";
    // DESTDIR puts both components under the temporary directory, so the test leaves the system's
    // own directories alone.
    shell("cmake --install '" + build +
              "' --component kivo_runtime >/dev/null && "
              "cmake --install '" +
              build + "' --component kivo_development >/dev/null",
          {"DESTDIR=" + root});
    const std::string pc_dir = shell("dirname \"$(find '" + root + "' -name kivo.pc)\" | tr -d '\\n'");
    ASSERT_FALSE(pc_dir.empty());
    // The trailing newline is stripped so that the path can be joined to file names here and
    // passed on in LD_LIBRARY_PATH later.
    const std::string lib_dir = shell("dirname \"$(find '" + root + "' -name libkivo.so.0)\" | tr -d '\\n'");
    EXPECT_TRUE(std::filesystem::exists(lib_dir + "/libkivo.so")) << "the development link";
    EXPECT_FALSE(shell("find '" + root + "' -path '*/include/kivo/kivo.h'").empty());

    // Only the installed tree is searched; the sysroot maps the .pc's prefix into DESTDIR.
    const std::vector<std::string> pkg = {"PKG_CONFIG_LIBDIR=" + pc_dir,
                                          "PKG_CONFIG_PATH=", "PKG_CONFIG_SYSROOT_DIR=" + root};
    const std::string flags = shell("pkg-config --cflags --libs kivo", pkg);
    EXPECT_NE(flags.find("-lkivo"), std::string::npos) << flags;
    EXPECT_NE(flags.find(root), std::string::npos) << flags;
    const std::string program = dir.file("decode_y4m");
    // The pkg-config call inside this command needs the same environment as the one above, hence
    // `pkg` again. With -pedantic and -Werror, the example and the header it includes must be C99
    // without a single warning.
    shell(std::string(KIVO_C_COMPILER) + " -std=c99 -pedantic -Wall -Wextra -Werror " + KIVO_SANITIZE_FLAGS +
              " '" + source + "/examples/decode_y4m.c' $(pkg-config --cflags --libs kivo) -o '" + program +
              "'",
          pkg);
    // The linker records the library's soname, so the program must ask for libkivo.so.0 and not
    // for the development link libkivo.so.
    EXPECT_NE(shell("objdump -p '" + program + "'").find("NEEDED               libkivo.so.0"),
              std::string::npos);

    test_support::GeneratedMovie g;
    g.width = 30;
    g.height = 14;
    g.frames = 4;
    g.sample_rate = 11025;
    ASSERT_EQ(make_movie(g, dir.file("m.kvo")), "");
    const DecodedByTool tool = decode_with_tool(dir.file("m.kvo"), false, 0, dir.path);
    // The library lies in the temporary tree, where the loader would not look by itself, so its
    // directory is passed in the environment.
    const auto run =
        run_command(program, {dir.file("m.kvo"), dir.file("api.y4m"), "--wav", dir.file("api.wav")},
                    {"LD_LIBRARY_PATH=" + lib_dir});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole files.
    EXPECT_TRUE(read_whole_file(dir.file("api.y4m")) == tool.y4m);
    EXPECT_TRUE(read_whole_file(dir.file("api.wav")) == tool.wav);
}

}  // namespace
}  // namespace kivo::api_test
