// The desktop's own GStreamer programs with Kivo movies: playbin plays them to the end without a
// warning of its own, the discoverer describes them, and a transcoding pipeline writes files that
// decode again.
#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>

#include "gst_fixture.h"

namespace kivo::gst_test {
namespace {

using test_support::read_whole_file;
using test_support::TemporaryDirectory;

// Thirty frames at 25 a second last 1.2 seconds. The tests below repeat these sizes, rates and
// counts as plain numbers, so change them together.
const MovieCase kTwoTracks{"two_tracks", 'i', 48, 32, false, false, 22050, 2, 11025, 0, 30};

// Warnings and errors GStreamer logs while a block of code runs, as "category: text".
class LogCapture {
  public:
    // The threshold is global to the process, so the old value is kept and put back by the
    // destructor.
    LogCapture() : saved_(gst_debug_get_default_threshold()) {
        gst_debug_add_log_function(log, this, nullptr);
        gst_debug_set_default_threshold(GST_LEVEL_WARNING);
    }
    ~LogCapture() {
        gst_debug_set_default_threshold(saved_);
        // Removal goes by function, not by object, and takes out every registration of log, so two
        // captures must not overlap.
        gst_debug_remove_log_function(log);
    }
    std::set<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

  private:
    // GStreamer calls this on whichever thread logs, hence the mutex around the set. Larger levels
    // are less severe, so anything above WARNING is skipped. A line logged many times is kept
    // once.
    static void log(GstDebugCategory* category, GstDebugLevel level, const gchar*, const gchar*, gint,
                    GObject*, GstDebugMessage* message, gpointer self_pointer) {
        if (level > GST_LEVEL_WARNING) return;
        auto* self = static_cast<LogCapture*>(self_pointer);
        const gchar* text = gst_debug_message_get(message);
        std::lock_guard lock(self->mutex_);
        self->lines_.insert(std::string(gst_debug_category_get_name(category)) + ": " + (text ? text : ""));
    }
    const GstDebugLevel saved_;
    std::mutex mutex_;
    std::set<std::string> lines_;
};

// Plays uri with playbin into fake sinks; "" at the end of stream, else the error. Collects the
// log's warnings and the bus's warning messages.
std::string play(const std::string& uri, std::set<std::string>* warnings) {
    // The capture starts before playbin exists and is read after it has been disposed of, so
    // warnings from building and from shutting down count too.
    LogCapture capture;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    // playbin takes over both sink bins. With sync=false they do not wait for the clock, so the
    // movie runs as fast as it decodes.
    g_object_set(playbin, "uri", uri.c_str(), "video-sink",
                 gst_parse_bin_from_description("fakesink sync=false", TRUE, nullptr), "audio-sink",
                 gst_parse_bin_from_description("fakesink sync=false", TRUE, nullptr), nullptr);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    // This stays the result when wait_message() times out and the loop ends without a message.
    std::string result = "no end of stream in time";
    for (;;) {
        GstMessage* message =
            wait_message(playbin, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
        if (message == nullptr) break;
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        // A warning is noted and the wait goes on; only the end of the stream, an error or the
        // timeout leaves the loop. The prefix "message " keeps bus warnings apart from logged
        // lines.
        if (type == GST_MESSAGE_WARNING) warnings->insert("message " + message_text(message));
        if (type == GST_MESSAGE_EOS) result = "";
        if (type == GST_MESSAGE_ERROR) result = message_text(message);
        // Released before dispose_pipeline(), because the message keeps its sender alive and the
        // sender may be playbin itself.
        gst_message_unref(message);
        if (type != GST_MESSAGE_WARNING) break;
    }
    dispose_pipeline(playbin);
    const std::set<std::string> logged = capture.lines();
    warnings->insert(logged.begin(), logged.end());
    return result;
}

TEST(GstPlayers, PlaybinPlaysTwoTracksToTheEndWithoutWarnings) {
    TemporaryDirectory dir;
    const std::string movie = dir.file("m.kvo");
    ASSERT_EQ(make_case_movie(kTwoTracks, movie), "");
    // Debian's GStreamer warns of some things with every file playbin plays (its file source,
    // its resampler); a plain WAVE file shows which.
    std::set<std::string> usual;
    // make_case_movie() leaves this WAVE file behind only because the case has a second track.
    ASSERT_EQ(play("file://" + movie + ".second.wav", &usual), "");
    std::set<std::string> warnings;
    EXPECT_EQ(play("file://" + movie, &warnings), "");
    // Lines match by their whole text, so a usual warning whose wording differs between the two
    // runs would be reported as new.
    for (const std::string& w : warnings) EXPECT_TRUE(usual.count(w)) << "new warning: " << w;
    EXPECT_EQ(live_objects(), "");
}

TEST(GstPlayers, DiscovererReportsDurationSizeRateAndTracks) {
    TemporaryDirectory dir;
    const std::string movie = dir.file("m.kvo");
    ASSERT_EQ(make_case_movie(kTwoTracks, movie), "");
    GError* error = nullptr;
    GstDiscoverer* discoverer = gst_discoverer_new(60 * GST_SECOND, &error);
    ASSERT_NE(discoverer, nullptr) << error->message;
    GstDiscovererInfo* info = gst_discoverer_discover_uri(discoverer, ("file://" + movie).c_str(), &error);
    ASSERT_NE(info, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gst_discoverer_info_get_result(info), GST_DISCOVERER_OK);
    // Thirty frames at 25 a second end at 1200000000 ns, the time a frame number 30 would have.
    EXPECT_EQ(gst_discoverer_info_get_duration(info), frame_time(30));
    EXPECT_TRUE(gst_discoverer_info_get_seekable(info));

    GList* videos = gst_discoverer_info_get_video_streams(info);
    // An ASSERT, because the next line reads the first entry and an empty list is a null pointer.
    ASSERT_EQ(g_list_length(videos), 1u);
    auto* video = GST_DISCOVERER_VIDEO_INFO(videos->data);
    EXPECT_EQ(gst_discoverer_video_info_get_width(video), 48u);
    EXPECT_EQ(gst_discoverer_video_info_get_height(video), 32u);
    EXPECT_EQ(gst_discoverer_video_info_get_framerate_num(video), 25u);
    EXPECT_EQ(gst_discoverer_video_info_get_framerate_denom(video), 1u);
    gst_discoverer_stream_info_list_free(videos);

    GList* sounds = gst_discoverer_info_get_audio_streams(info);
    ASSERT_EQ(g_list_length(sounds), 2u);
    // A multiset makes the check independent of the order in which the discoverer lists the
    // tracks, while two equal tracks would still count as two.
    std::multiset<std::pair<guint, guint>> tracks;
    for (GList* s = sounds; s != nullptr; s = s->next) {
        auto* sound = GST_DISCOVERER_AUDIO_INFO(s->data);
        tracks.insert({gst_discoverer_audio_info_get_sample_rate(sound),
                       gst_discoverer_audio_info_get_channels(sound)});
    }
    EXPECT_EQ(tracks, (std::multiset<std::pair<guint, guint>>{{11025, 1}, {22050, 2}}));
    gst_discoverer_stream_info_list_free(sounds);

    // The container's facts as tags.
    const GstTagList* tags = gst_discoverer_info_get_tags(info);
    // The tags belong to info and may be read only until it is released below, whereas the strings
    // fetched from them are copies to be freed here.
    ASSERT_NE(tags, nullptr);
    gchar* version = nullptr;
    guint track_count = 0;
    EXPECT_TRUE(gst_tag_list_get_string(tags, "kivo-version", &version));
    EXPECT_STREQ(version, "i");
    g_free(version);
    EXPECT_TRUE(gst_tag_list_get_uint(tags, "kivo-tracks", &track_count));
    EXPECT_EQ(track_count, 2u);
    gchar* container = nullptr;
    EXPECT_TRUE(gst_tag_list_get_string(tags, GST_TAG_CONTAINER_FORMAT, &container));
    EXPECT_STREQ(container, "Kivo movie, version i");
    g_free(container);

    g_object_unref(info);
    g_object_unref(discoverer);
}

// decodebin's picture pad into Debian's encoders; the files made decode again.
TEST(GstPlayers, TranscodesToTheoraAndY4m) {
    TemporaryDirectory dir;
    const std::string movie = dir.file("m.kvo");
    ASSERT_EQ(make_case_movie(kTwoTracks, movie), "");
    // Asking for 0 tracks skips the sound runs, as only pictures are compared here.
    const ToolOutput tool = decode_with_tool(movie, false, 0, dir.path);

    // Builds, plays and disposes of one pipeline, giving "" at the end of the stream or else what
    // went wrong. Unlike the Collector it gives up on any parse error, even if a pipeline came
    // back; that one has never left NULL, so dropping the reference is enough.
    auto run = [](const std::string& description) {
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        if (error != nullptr) {
            g_error_free(error);
            if (pipeline) gst_object_unref(pipeline);
            return std::string("cannot build ") + description;
        }
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstMessage* message = wait_message(pipeline, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        std::string result = message == nullptr                             ? "no end of stream in time"
                             : GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS ? ""
                                                                            : message_text(message);
        // The message must go before the pipeline does: it holds a reference to its sender, and
        // dispose_pipeline() would otherwise wait in vain.
        if (message) gst_message_unref(message);
        dispose_pipeline(pipeline);
        return result;
    };
    const std::string source =
        "filesrc location=" + movie + " ! decodebin name=d d. ! queue ! videoconvert ! ";
    ASSERT_EQ(run(source + "theoraenc ! oggmux ! filesink location=" + dir.file("out.ogg")), "");
    // Fixing the format to I420 keeps videoconvert from choosing another one; y4m_planes() can cut
    // only 4:2:0 pictures.
    ASSERT_EQ(run(source + "video/x-raw,format=I420 ! y4menc ! filesink location=" + dir.file("out.y4m")),
              "");

    // The Y4M file holds the movie's pictures unchanged.
    const std::string y4m = read_whole_file(dir.file("out.y4m"));
    for (uint32_t n = 0; n < 30; ++n) {
        const std::string planes = y4m_planes(y4m, 48, 32, n);
        ASSERT_FALSE(planes.empty()) << "frame " << n << " missing";
        EXPECT_TRUE(planes == y4m_planes(tool.y4m, 48, 32, n)) << "frame " << n;
    }
    // Frame 30 must be missing, which together with the loop above shows that the file holds
    // exactly thirty pictures.
    EXPECT_EQ(y4m_planes(y4m, 48, 32, 30), "");

    // The Theora file decodes to as many pictures of the same size.
    Collector theora("filesrc location=" + dir.file("out.ogg") + " ! decodebin name=d");
    // Theora is lossy, so the pixels cannot be compared with the tool's; the size and the number
    // of pictures are.
    ASSERT_EQ(theora.play_to_end(), "");
    const auto out = theora.outputs();
    // Only the pictures went into the Ogg file, so a single pad is expected.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].width, 48);
    EXPECT_EQ(out[0].height, 32);
    EXPECT_EQ(out[0].frames.size(), 30u);
}

}  // namespace
}  // namespace kivo::gst_test
