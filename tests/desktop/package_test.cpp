// The Debian package `make deb` makes: what it holds, that it installs into a scratch root and
// runs from there, that it removes cleanly, and what lintian says of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "desktop/desktop_fixture.h"
#include "support/generated_movie.h"
#include "support/run_command.h"

namespace kivo {
namespace {

using test_support::run_command;
using test_support::TemporaryDirectory;

TEST(DebianPackage, HoldsEverythingInstallsRunsAndRemoves) {
    const char* build = std::getenv("KIVO_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "run through ctest";
    TemporaryDirectory dir;
    const auto pack = run_command(
        "cpack", {"-G", "DEB", "--config", std::string(build) + "/CPackConfig.cmake", "-B", dir.path});
    ASSERT_EQ(pack.exit_code, 0) << pack.out << pack.err;
    std::string deb;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        if (entry.path().extension() == ".deb") deb = entry.path().string();
    }
    ASSERT_FALSE(deb.empty()) << pack.out;

    const auto contents = run_command("dpkg-deb", {"--contents", deb});
    ASSERT_EQ(contents.exit_code, 0) << contents.err;
    for (const char* path :
         {"./usr/bin/ZivaRaro", "./usr/bin/kivo", "/libkivo.so.0", "/kivo.pc", "./usr/include/kivo/kivo.h",
          "./usr/share/applications/" KIVO_APP_ID ".desktop", "./usr/share/mime/packages/kivo.xml",
          "./usr/share/thumbnailers/kivo.thumbnailer", "./usr/share/metainfo/" KIVO_APP_ID ".metainfo.xml",
          "./usr/share/icons/hicolor/256x256/apps/" KIVO_APP_ID ".png", "./usr/share/man/man1/kivo.1.gz",
          "./usr/share/doc/kivo/copyright"}) {
        EXPECT_NE(contents.out.find(path), std::string::npos) << path;
    }
    // The GStreamer plugin goes in with the rest when the build has it.
    if (std::filesystem::exists(std::string(build) + "/gst/libgstkivo.so")) {
        EXPECT_NE(contents.out.find("/gstreamer-1.0/libgstkivo.so"), std::string::npos) << contents.out;
    }
    // The dependencies come from the libraries the programs use.
    const auto depends = run_command("dpkg-deb", {"--field", deb, "Depends"});
    EXPECT_NE(depends.out.find("libsdl2"), std::string::npos) << depends.out;
    EXPECT_NE(depends.out.find("libc6"), std::string::npos) << depends.out;

    // Unpacked into a scratch root, the tool runs from there.
    const std::string unpacked = dir.file("unpacked");
    ASSERT_EQ(run_command("dpkg-deb", {"-x", deb, unpacked}).exit_code, 0);
    test_support::GeneratedMovie movie;
    movie.frames = 3;
    ASSERT_EQ(test_support::make_movie(movie, dir.file("m.kvo")), "");
    const auto info = run_command(unpacked + "/usr/bin/kivo", {"info", dir.file("m.kvo")});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("frame_count: 3"), std::string::npos) << info.out;

    // Installed and purged with dpkg in a root of its own, nothing is left behind. The package's
    // dependencies are not in that root, and it has no shell to run the scripts in.
    const std::string root = dir.file("root");
    std::filesystem::create_directories(root + "/var/lib/dpkg/updates");
    std::filesystem::create_directories(root + "/var/lib/dpkg/info");
    ASSERT_TRUE(test_support::write_text_file(root + "/var/lib/dpkg/status", ""));
    const std::vector<std::string> dpkg = {"--root=" + root, "--force-depends", "--force-script-chrootless",
                                           "--log=/dev/null"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = dpkg;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const auto install = run_command("dpkg", with({"-i", deb}));
    ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
    EXPECT_NE(run_command("dpkg", {"--root=" + root, "-s", "kivo"}).out.find("Status: install ok installed"),
              std::string::npos);
    EXPECT_TRUE(desktop_test::file_exists(root + "/usr/bin/ZivaRaro"));
    const auto purge = run_command("dpkg", with({"-P", "kivo"}));
    ASSERT_EQ(purge.exit_code, 0) << purge.out << purge.err;
    EXPECT_FALSE(std::filesystem::exists(root + "/usr")) << "files left after the purge";

    const auto which = run_command("sh", {"-c", "command -v lintian"});
    if (which.exit_code != 0) GTEST_SKIP() << "lintian is not installed";
    const auto lint = run_command("lintian", {"--no-tag-display-limit", deb});
    EXPECT_EQ(lint.out.find("E: "), std::string::npos) << lint.out;
}

}  // namespace
}  // namespace kivo
