// The installed tree, as `cmake --install` leaves it under a DESTDIR, checked with the desktop's own
// tools: every file, the validators, the manual pages, pkg-config and the example program, the file
// type and default application, the thumbnailer, and the player taking the paths a file manager hands it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/desktop_fixture.h"
#include "support/generated_movie.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using desktop_test::file_exists;
using test_support::CommandResult;
using test_support::run_command;
using test_support::TemporaryDirectory;

// An unset variable becomes an empty string, since a std::string cannot be built from a null
// pointer. Callers therefore see unset and empty as the same.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// One install for the whole suite: DESTDIR=<dir>/root, prefix /usr.
class InstalledTree : public ::testing::Test {
  protected:
    // Runs once, before the first test. The outcomes of the install and of the movie are kept in
    // static members, and SetUp checks them for each test.
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TemporaryDirectory>();
        root_ = dir_->file("root");
        prefix_ = root_ + "/usr";
        // DESTDIR goes in front of the prefix, so files land under root/usr while the install
        // itself is configured for /usr.
        install_ = run_command("cmake", {"--install", env("KIVO_BUILD_DIR"), "--prefix", "/usr"},
                               {"DESTDIR=" + root_});
        test_support::GeneratedMovie movie;
        movie.frames = 5;
        movie_made_ = test_support::make_movie(movie, dir_->file("movie.kvo"));
    }
    static void TearDownTestSuite() { dir_.reset(); }

    // A fatal failure here keeps the test body from running, so no test works on a half-made tree.
    // An empty movie_made_ means that the movie was written.
    void SetUp() override {
        ASSERT_FALSE(env("KIVO_BUILD_DIR").empty() || env("KIVO_SOURCE_DIR").empty()) << "run through ctest";
        ASSERT_EQ(install_.exit_code, 0) << install_.err;
        ASSERT_EQ(movie_made_, "");
    }

    static std::string share(const std::string& path) { return prefix_ + "/share/" + path; }
    // Searches the whole tree by file name, so the tests need not know which library directory the
    // install chose. Without a match it returns an empty string.
    static std::string find(const std::string& name) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
            if (entry.path().filename() == name) return entry.path().string();
        }
        return "";
    }

    static std::unique_ptr<TemporaryDirectory> dir_;
    static std::string root_, prefix_, movie_made_;
    static CommandResult install_;
};
std::unique_ptr<TemporaryDirectory> InstalledTree::dir_;
std::string InstalledTree::root_, InstalledTree::prefix_, InstalledTree::movie_made_;
CommandResult InstalledTree::install_;

const std::string kApp = KIVO_APP_ID;

TEST_F(InstalledTree, HoldsEveryFile) {
    for (const std::string& path :
         {prefix_ + "/bin/ZivaRaro", prefix_ + "/bin/kivo", prefix_ + "/include/kivo/kivo.h",
          share("man/man1/ZivaRaro.1.gz"), share("man/man1/kivo.1.gz"),
          share("bash-completion/completions/kivo"), share("bash-completion/completions/ZivaRaro"),
          share("mime/packages/kivo.xml"), share("applications/" + kApp + ".desktop"),
          share("metainfo/" + kApp + ".metainfo.xml"), share("thumbnailers/kivo.thumbnailer"),
          share("icons/hicolor/48x48/apps/" + kApp + ".png"),
          share("icons/hicolor/128x128/apps/" + kApp + ".png"),
          share("icons/hicolor/256x256/apps/" + kApp + ".png"),
          share("icons/hicolor/scalable/apps/" + kApp + ".svg"), share("doc/kivo/copyright")}) {
        EXPECT_TRUE(file_exists(path)) << path;
    }
    // If the library is not found, the empty path is no symbolic link either, so this one check
    // covers both absence and a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(find("libkivo.so.0"))) << "the soname link";
    EXPECT_NE(find("libkivo.so"), "");
    EXPECT_NE(find("kivo.pc"), "");
    // The pictures are decoded because a file in the 48x48 folder could hold any size; the
    // folder's name must match the real width and height.
    for (uint32_t size : {48u, 128u, 256u}) {
        test_support::PngPicture icon;
        const std::string s = std::to_string(size);
        ASSERT_TRUE(
            test_support::read_png(share("icons/hicolor/" + s + "x" + s + "/apps/" + kApp + ".png"), &icon));
        EXPECT_EQ(icon.width, size);
        EXPECT_EQ(icon.height, size);
        EXPECT_TRUE(icon.alpha);
    }
    // Bash reads the completions without complaint and they name the subcommands.
    const auto bash = run_command(
        "bash", {"-c", ". '" + share("bash-completion/completions/kivo") + "' && complete -p kivo"});
    // Bash's complete -p fails when no completion is registered for the name, so a zero exit code
    // shows more than that the script was read.
    EXPECT_EQ(bash.exit_code, 0) << bash.err;
    EXPECT_NE(test_support::read_whole_file(share("bash-completion/completions/kivo")).find("thumbnail"),
              std::string::npos);
}

TEST_F(InstalledTree, PassesTheValidators) {
    const auto desktop = run_command("desktop-file-validate", {share("applications/" + kApp + ".desktop")});
    EXPECT_EQ(desktop.exit_code, 0) << desktop.out << desktop.err;
    // The validator can print warnings and still exit with 0, so its output must be empty as well.
    EXPECT_EQ(desktop.out + desktop.err, "");
    const auto appstream =
        run_command("appstreamcli", {"validate", "--no-net", share("metainfo/" + kApp + ".metainfo.xml")});
    EXPECT_EQ(appstream.exit_code, 0) << appstream.out << appstream.err;
    const auto mime = run_command("xmllint", {"--noout", share("mime/packages/kivo.xml")});
    // Exit code 1 is what xmllint gives for a file that it cannot parse.
    EXPECT_NE(mime.exit_code, 1) << mime.err;
}

TEST_F(InstalledTree, ManualPagesRenderWithoutWarnings) {
    for (const std::string page : {"ZivaRaro.1.gz", "kivo.1.gz"}) {
        // The -l switch reads the page as a local file instead of searching the manual path.
        // Formatting warnings go to the error stream, which must stay empty, and the fixed width
        // keeps line breaks the same on every terminal.
        const auto man = run_command("man", {"--warnings", "-l", share("man/man1/" + page)},
                                     {"MANWIDTH=80", "MAN_KEEP_FORMATTING=0"});
        EXPECT_EQ(man.exit_code, 0) << page << man.err;
        EXPECT_EQ(man.err, "") << page;
        // The pages carry the programs' own help.
        EXPECT_NE(man.out.find(page == "kivo.1.gz" ? "thumbnail" : "Preload the entire"), std::string::npos)
            << man.out;
    }
}

TEST_F(InstalledTree, PkgConfigBuildsTheExampleAgainstIt) {
    // PKG_CONFIG_LIBDIR replaces the default search path, so a copy of the library installed on
    // the machine cannot answer in place of this tree.
    const std::string pc_dir = std::filesystem::path(find("kivo.pc")).parent_path().string();
    const std::vector<std::string> pkg = {"PKG_CONFIG_PATH=" + pc_dir, "PKG_CONFIG_LIBDIR=" + pc_dir};
    const auto flags = run_command("pkg-config", {"--cflags", "--libs", "kivo"}, pkg);
    ASSERT_EQ(flags.exit_code, 0) << flags.err;
    EXPECT_NE(flags.out.find("-lkivo"), std::string::npos) << flags.out;
    EXPECT_NE(flags.out.find(root_), std::string::npos)
        << "the flags point into the installed tree: " << flags.out;
    const std::string program = dir_->file("decode_y4m");
    // A shell is needed to expand the inner pkg-config call and split its flags into words. It
    // gets the same search variables as the call above, and -Werror turns a warning from the
    // installed header into a failure.
    const auto cc = run_command(
        "sh",
        {"-c", std::string(KIVO_C_COMPILER) + " -std=c99 -Wall -Werror " + KIVO_SANITIZE_FLAGS + " '" +
                   env("KIVO_SOURCE_DIR") +
                   "/examples/decode_y4m.c' $(pkg-config --cflags --libs kivo) -o '" + program + "'"},
        pkg);
    ASSERT_EQ(cc.exit_code, 0) << cc.err;
    // The library lies under the temporary root, where the loader does not look by itself, so its
    // folder is passed in LD_LIBRARY_PATH.
    const std::string lib_dir = std::filesystem::path(find("libkivo.so.0")).parent_path().string();
    const auto run = run_command(program, {dir_->file("movie.kvo"), dir_->file("out.y4m")},
                                 {"LD_LIBRARY_PATH=" + lib_dir});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(test_support::read_whole_file(dir_->file("out.y4m")).rfind("YUV4MPEG2 W64 H48", 0), 0u);
}

TEST_F(InstalledTree, TheDesktopKnowsTheFileTypeAndItsPlayer) {
    // This builds the lookup files from the installed XML package. The queries below read those
    // files, so it has to come first.
    const auto update = run_command("update-mime-database", {share("mime")});
    ASSERT_EQ(update.exit_code, 0) << update.err;
    TemporaryDirectory home;
    // The search paths lead to the installed tree or to an empty home, so the machine's own file
    // types and default applications cannot decide the answers.
    const std::vector<std::string> xdg = {"XDG_DATA_DIRS=" + share(""),   "XDG_DATA_HOME=" + home.path,
                                          "XDG_CONFIG_HOME=" + home.path, "XDG_CONFIG_DIRS=" + home.path,
                                          "XDG_CURRENT_DESKTOP=GNOME",    "HOME=" + home.path};
    // The copy has no extension, so only its contents can give its type away.
    ASSERT_TRUE(desktop_test::copy_file(dir_->file("movie.kvo"), home.file("renamed")));
    for (const std::string& movie : {dir_->file("movie.kvo"), home.file("renamed")}) {
        const auto type = run_command("xdg-mime", {"query", "filetype", movie}, xdg);
        EXPECT_EQ(type.out, "video/x-kivo\n") << movie << type.err;
    }
    // A file that only carries the extension is known by its name as well.
    ASSERT_TRUE(test_support::write_text_file(home.file("words.kvo"), "words"));
    EXPECT_EQ(run_command("xdg-mime", {"query", "filetype", home.file("words.kvo")}, xdg).out,
              "video/x-kivo\n");
    const auto player = run_command("xdg-mime", {"query", "default", "video/x-kivo"}, xdg);
    EXPECT_EQ(player.out, kApp + ".desktop\n") << player.err;
}

TEST_F(InstalledTree, TheThumbnailerRunsAsItsFileSays) {
    const std::string exec = desktop_test::thumbnailer_exec(share("thumbnailers/kivo.thumbnailer"));
    // Without these two placeholders the command would never receive the paths of the movie and
    // the picture.
    ASSERT_NE(exec.find("%i"), std::string::npos);
    ASSERT_NE(exec.find("%o"), std::string::npos);
    const auto r = desktop_test::run_thumbnailer(exec, prefix_ + "/bin", dir_->file("movie.kvo"),
                                                 dir_->file("t.png"), 32);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    test_support::PngPicture png;
    ASSERT_TRUE(test_support::read_png(dir_->file("t.png"), &png));
    // The movie is 64 by 48, so a size of 32 halves both sides and gives 32 by 24.
    EXPECT_EQ(png.width, 32u);
    EXPECT_EQ(png.height, 24u);
}

TEST_F(InstalledTree, ThePlayerTakesEveryPathAFileManagerHandsIt) {
    // Desktop entries hand over absolute paths (%f); the names below are each a trap of the
    // player's own command line: blanks split names, ':' and '|' start name forms, "/" and "-"
    // start switches, and bytes above ASCII.
    const std::string folder = dir_->file("films -L3 /S");
    // The folder's name has blanks and switch-like words too, so every path below carries them,
    // even when the file's own name is plain.
    std::filesystem::create_directories(folder);
    const std::string names[] = {"with blanks.kvo",
                                 "a:b.kvo",
                                 ":5.kvo",
                                 "x|7.kvo",
                                 "-Lloop.kvo",
                                 "/-P.kvo",
                                 "ünïcødé フィルム.kvo",
                                 "\"quoted\".kvo",
                                 "name,with,commas.kvo",
                                 "no extension"};
    for (const std::string& name : names) {
        std::string file = name;
        // A slash cannot be part of a file name, so it is dropped: "/-P.kvo" is created as
        // "-P.kvo", and the slash before it comes from the folder.
        if (file[0] == '/') file = file.substr(1);
        const std::string path = folder + "/" + file;
        ASSERT_TRUE(desktop_test::copy_file(dir_->file("movie.kvo"), path));
        // The path is passed as one argument with no shell between, so quotes and blanks reach the
        // player unchanged. Messages are sent to the error stream, where the next check looks for
        // an error text besides the exit code.
        const auto r = run_command(prefix_ + "/bin/ZivaRaro", {path}, {"KIVO_MESSAGES=stderr"});
        EXPECT_EQ(r.exit_code, 0) << path << "\n" << r.err;
        EXPECT_EQ(r.err.find("Kivo Error"), std::string::npos) << path << "\n" << r.err;
    }
}

}  // namespace
}  // namespace kivo
