// GStreamer's own command-line tools load the plugin from the build tree: gst-inspect-1.0 lists
// and checks it, gst-launch-1.0 transcodes a movie with it.
#include <gtest/gtest.h>

#include <string>

#include "gst_fixture.h"

namespace kivo::gst_test {
namespace {

using test_support::read_whole_file;
using test_support::run_bounded;
using test_support::TemporaryDirectory;

class GstTools : public testing::Test {
  protected:
    void SetUp() override {
        // GStreamer's programs are not built with the sanitizers, so they cannot load a plugin that is.
        if (KIVO_SANITIZED)
            GTEST_SKIP() << "the plugin of a sanitizer build loads only into sanitized programs";
        // The plugin lies in gst/ of the build tree, beside the programs.
        environment = {"GST_PLUGIN_PATH=" + test_support::built_program("gst"),
                       "GST_REGISTRY=" + dir.file("registry.bin"), "GST_DEBUG=1"};
    }
    TemporaryDirectory dir;
    std::vector<std::string> environment;
};

TEST_F(GstTools, InspectListsTheElementAndTheTypeFinder) {
    const auto plugin = run_bounded(120, "gst-inspect-1.0", {"kivo"}, environment);
    ASSERT_EQ(plugin.exit_code, 0) << plugin.err;
    EXPECT_NE(plugin.out.find("kivodec: Kivo movie decoder"), std::string::npos) << plugin.out;
    EXPECT_NE(plugin.out.find("video/x-kivo: kvo"), std::string::npos) << plugin.out;
    const auto element = run_bounded(120, "gst-inspect-1.0", {"kivodec"}, environment);
    EXPECT_EQ(element.exit_code, 0) << element.err;
    EXPECT_NE(element.out.find("max-size"), std::string::npos);
}

TEST_F(GstTools, LaunchTranscodesToY4m) {
    const std::string movie = dir.file("a.kvo");
    ASSERT_EQ(make_case_movie(MovieCase{"launch", 'g', 32, 24, false, false, 11025, 1, 0, 0, 7}, movie), "");
    const ToolOutput tool = decode_with_tool(movie, false, 0, dir.path);
    const std::string out = dir.file("out.y4m");
    const auto run = run_bounded(
        120, "gst-launch-1.0",
        {"-q", "filesrc", "location=" + movie, "!", "decodebin", "name=d", "d.", "!", "queue", "!",
         "videoconvert", "!", "video/x-raw,format=I420", "!", "y4menc", "!", "filesink", "location=" + out},
        environment);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    const std::string y4m = read_whole_file(out);
    for (uint32_t n = 0; n < 7; ++n) {
        const std::string planes = y4m_planes(y4m, 32, 24, n);
        ASSERT_FALSE(planes.empty()) << "frame " << n << " missing";
        EXPECT_TRUE(planes == y4m_planes(tool.y4m, 32, 24, n)) << "frame " << n;
    }
}

}  // namespace
}  // namespace kivo::gst_test
