// Seeking through the element: accurate seeks land on the asked frame, key-frame seeks on the key
// frame before it, the sound of the pad restarts with the frame, and segment seeks end with a
// segment-done message after the segment's last frame.
#include <gst/app/gstappsink.h>
#include <gtest/gtest.h>

#include <string>

#include "gst_fixture.h"
#include "kivo/kivo.h"

namespace kivo::gst_test {
namespace {

using test_support::read_whole_file;
using test_support::TemporaryDirectory;

// Frame 12 is both the last frame and a key frame, so a key-frame seek inside it has nothing later
// to land on. The movie ends at frame_time(13).
constexpr uint32_t kFrames = 13;  // key frames 0, 4, 8, 12

// Owns one parsed pipeline for the length of a block. The tests close that block before they call
// live_objects().
struct Pipeline {
    explicit Pipeline(const std::string& description) {
        GError* error = nullptr;
        // A recoverable parse error can set error and still return an element, so the two are
        // looked at separately: the failure is recorded here, and the tests check element for null
        // themselves.
        element = gst_parse_launch(description.c_str(), &error);
        if (error != nullptr) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }
    ~Pipeline() {
        if (element != nullptr) dispose_pipeline(element);
    }
    // The name must be one given in the description. The returned pointer carries no reference of
    // its own, so it is good only while this Pipeline lives.
    GstAppSink* sink(const char* name) const {
        GstElement* found = gst_bin_get_by_name(GST_BIN(element), name);
        gst_object_unref(found);  // the pipeline keeps it
        return GST_APP_SINK(found);
    }
    // "" once the pipeline has prerolled, else what went wrong.
    std::string wait_prerolled() const {
        // Takes one message per call, so it is called once after the change to PAUSED and once
        // after each flushing seek. An error ends the wait as well, instead of letting it run into
        // the timeout.
        GstMessage* message =
            wait_message(element, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
        if (message == nullptr) return "no preroll in time";
        std::string result = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE ? "" : message_text(message);
        gst_message_unref(message);
        return result;
    }
    GstElement* element = nullptr;
};

struct SeekCase {
    const char* name;
    GstClockTime time;
    GstSeekFlags flags;
    uint32_t frame;  // where it must land
};

// The cases run in this order on one pipeline, so they seek backwards (8 to 0) as well as
// forwards. A key-unit seek to frame 7 lands on 4, the last key frame not after it; one nanosecond
// before frame 9 is still frame 8.
const SeekCase kSeeks[] = {
    {"accurate_on_a_frame", frame_time(6), GST_SEEK_FLAG_ACCURATE, 6},
    {"accurate_inside_a_frame", frame_time(6) + 20 * GST_MSECOND, GST_SEEK_FLAG_ACCURATE, 6},
    {"accurate_just_before_a_frame", frame_time(9) - 1, GST_SEEK_FLAG_ACCURATE, 8},
    {"accurate_back_to_the_start", 0, GST_SEEK_FLAG_ACCURATE, 0},
    {"key_unit_between_key_frames", frame_time(7), GST_SEEK_FLAG_KEY_UNIT, 4},
    {"key_unit_on_a_key_frame", frame_time(8), GST_SEEK_FLAG_KEY_UNIT, 8},
    {"accurate_last_frame", frame_time(12), GST_SEEK_FLAG_ACCURATE, 12},
    {"key_unit_past_the_last_key_frame", frame_time(12) + 30 * GST_MSECOND, GST_SEEK_FLAG_KEY_UNIT, 12},
};

// Pulled from the file, or pushed through a queue: the gathered movie seeks the same.
class GstSeek : public testing::TestWithParam<const char*> {};

TEST_P(GstSeek, SeeksLandOnTheirFramesWithTheirSound) {
    TemporaryDirectory dir;
    const std::string movie = dir.file("m.kvo");
    const MovieCase c{"seek", 'i', 40, 24, false, false, 22050, 1, 0, 0, kFrames};
    ASSERT_EQ(make_case_movie(c, movie), "");
    // The tool's decode of the same movie is the yardstick for both the pictures and the sound.
    const ToolOutput tool = decode_with_tool(movie, false, 1, dir.path);
    const std::string wav = wav_data(tool.wav[0]);
    // With a nearly empty track the loop below would take its "sound has ended" branch and compare
    // no samples.
    ASSERT_GT(wav.size(), 1000u);
    // Where each frame's sound starts, as the library counts it.
    KivoMovie* reference = nullptr;
    ASSERT_EQ(kivo_open(&reference, movie.c_str(), nullptr), 0) << kivo_last_error();

    {
        // A paused sink blocks the thread that brings its first buffer. The queues give each sink
        // its own thread, so neither can keep the other from prerolling.
        Pipeline p("filesrc location=" + movie + GetParam() +
                   "kivodec name=d d.video_0 ! queue ! appsink name=v sync=false"
                   " d.audio_0 ! queue ! appsink name=a sync=false");
        ASSERT_NE(p.element, nullptr);
        // The pipeline stays paused for the whole test: after each flushing seek the sinks preroll
        // again, and that preroll is the first buffer from the new position.
        gst_element_set_state(p.element, GST_STATE_PAUSED);
        ASSERT_EQ(p.wait_prerolled(), "");

        gint64 duration = 0;
        ASSERT_TRUE(gst_element_query_duration(p.element, GST_FORMAT_TIME, &duration));
        EXPECT_EQ(duration, gint64(frame_time(kFrames)));
        GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
        // An answered query may still say "not seekable", so the answer and the flag are checked
        // separately.
        ASSERT_TRUE(gst_element_query(p.element, seeking));
        gboolean seekable = FALSE;
        gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
        gst_query_unref(seeking);
        EXPECT_TRUE(seekable);

        for (const SeekCase& s : kSeeks) {
            SCOPED_TRACE(s.name);
            // FLUSH throws away what the queues and sinks hold and makes the paused sinks preroll
            // anew. The wait below depends on that.
            ASSERT_TRUE(gst_element_seek_simple(p.element, GST_FORMAT_TIME,
                                                GstSeekFlags(GST_SEEK_FLAG_FLUSH | s.flags), gint64(s.time)));
            ASSERT_EQ(p.wait_prerolled(), "");

            GstSample* picture = gst_app_sink_try_pull_preroll(p.sink("v"), kBusTimeout);
            ASSERT_NE(picture, nullptr);
            GstBuffer* buffer = gst_sample_get_buffer(picture);
            EXPECT_EQ(GST_BUFFER_OFFSET(buffer), s.frame);
            // The picture keeps its frame's own start time: a seek 20 ms into frame 6 still gives
            // frame_time(6).
            EXPECT_EQ(GST_BUFFER_PTS(buffer), frame_time(s.frame));
            EXPECT_TRUE(packed_planes(picture) == y4m_planes(tool.y4m, c.width, c.height, s.frame));
            gst_sample_unref(picture);

            gint64 position = -1;
            ASSERT_TRUE(gst_element_query_position(p.element, GST_FORMAT_TIME, &position));
            // The sinks report an accurate seek's own time, and a key-frame seek's key frame.
            EXPECT_EQ(position, gint64((s.flags & GST_SEEK_FLAG_KEY_UNIT) ? frame_time(s.frame) : s.time));

            // The reference seeks to the frame the element should land on, not to the asked time,
            // and then tells which sample that frame's sound starts with.
            ASSERT_EQ(kivo_seek(reference, s.frame), 0);
            uint64_t first = 0;
            ASSERT_EQ(kivo_get_sound_position(reference, 0, &first), 0);
            GstSample* sound = gst_app_sink_try_pull_preroll(p.sink("a"), kBusTimeout);
            // Samples are two bytes each, so first * 2 is a byte offset. In a track of 2000 bytes,
            // first = 999 leaves one sample and first = 1000 leaves none.
            if (first * 2 >= wav.size()) {
                // The track's sound ended before this frame: its pad ends at once.
                EXPECT_EQ(sound, nullptr);
                // The pull also gives null on a timeout; the end-of-stream check tells the two
                // apart.
                EXPECT_TRUE(gst_app_sink_is_eos(p.sink("a")));
                if (sound != nullptr) gst_sample_unref(sound);
                continue;
            }
            ASSERT_NE(sound, nullptr);
            GstBuffer* samples = gst_sample_get_buffer(sound);
            EXPECT_EQ(GST_BUFFER_PTS(samples), frame_time(s.frame));
            // Sample offsets count from the seek, so they start at 0 again whatever the frame.
            EXPECT_EQ(GST_BUFFER_OFFSET(samples), 0u);
            GstMapInfo map;
            ASSERT_TRUE(gst_buffer_map(samples, &map, GST_MAP_READ));
            ASSERT_GT(map.size, 0u);
            // substr would quietly shorten a range that runs past the end, so sound beyond the
            // track's end is caught here first.
            ASSERT_LE(first * 2 + map.size, wav.size());
            EXPECT_TRUE(std::string(reinterpret_cast<const char*>(map.data), map.size) ==
                        wav.substr(first * 2, map.size))
                << "the sound after the seek is not the frame's sound";
            gst_buffer_unmap(samples, &map);
            gst_sample_unref(sound);
        }

        // Past the end: the pipeline ends at once instead of waiting for a picture.
        ASSERT_TRUE(gst_element_seek_simple(p.element, GST_FORMAT_TIME,
                                            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                            gint64(frame_time(40))));
        // End of stream counts as preroll for a sink, so ASYNC_DONE arrives even though no picture
        // does.
        ASSERT_EQ(p.wait_prerolled(), "");
        EXPECT_TRUE(gst_app_sink_is_eos(p.sink("v")));
    }
    // The pipeline went with its block and the reference goes here, so neither should show up in
    // the check that follows.
    kivo_close(&reference);
    EXPECT_EQ(live_objects(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, GstSeek, testing::Values(" ! ", " ! queue ! "),
                         [](const testing::TestParamInfo<const char*>& name_info) {
                             // The index follows the order of Values above. The parameters
                             // themselves hold spaces and "!", which test names may not contain.
                             return std::string(name_info.index == 0 ? "pulled" : "pushed");
                         });

TEST(GstSegmentSeek, SegmentSeekPlaysItsFramesThenSegmentDone) {
    TemporaryDirectory dir;
    const std::string movie = dir.file("m.kvo");
    const MovieCase c{"segment", 'h', 24, 16, false, false, 0, 1, 0, 0, kFrames};
    ASSERT_EQ(make_case_movie(c, movie), "");
    const ToolOutput tool = decode_with_tool(movie, false, 0, dir.path);
    {
        // One pad and no queue: every picture is in the sink when the element says the segment is done.
        Pipeline p("filesrc location=" + movie + " ! kivodec name=d d.video_0 ! appsink name=v sync=false");
        ASSERT_NE(p.element, nullptr);
        gst_element_set_state(p.element, GST_STATE_PAUSED);
        ASSERT_EQ(p.wait_prerolled(), "");
        // The start lies 1 ms inside frame 2, so frame 2 belongs to the segment. The stop is
        // exactly where frame 5 begins and is exclusive, so frame 4 is the last.
        ASSERT_TRUE(gst_element_seek(
            p.element, 1.0, GST_FORMAT_TIME,
            GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE | GST_SEEK_FLAG_SEGMENT),
            GST_SEEK_TYPE_SET, gint64(frame_time(2) + GST_MSECOND), GST_SEEK_TYPE_SET,
            gint64(frame_time(5))));
        ASSERT_EQ(p.wait_prerolled(), "");
        // While paused the sink blocks on frame 2; playing lets the rest of the segment through.
        gst_element_set_state(p.element, GST_STATE_PLAYING);
        // A segment seek must not end with EOS. Waiting for EOS too makes a wrong ending fail at
        // once.
        GstMessage* done = wait_message(
            p.element, GstMessageType(GST_MESSAGE_SEGMENT_DONE | GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(GST_MESSAGE_TYPE(done), GST_MESSAGE_SEGMENT_DONE) << message_text(done);
        gst_message_unref(done);

        std::vector<uint64_t> frames;
        // A timeout of 0 takes what the sink already holds and stops at the first null. The
        // prerolled frame 2 comes out here as the first sample.
        while (GstSample* sample = gst_app_sink_try_pull_sample(p.sink("v"), 0)) {
            frames.push_back(GST_BUFFER_OFFSET(gst_sample_get_buffer(sample)));
            EXPECT_TRUE(packed_planes(sample) ==
                        y4m_planes(tool.y4m, c.width, c.height, uint32_t(frames.back())));
            gst_sample_unref(sample);
        }
        EXPECT_EQ(frames, (std::vector<uint64_t>{2, 3, 4}));
    }
    EXPECT_EQ(live_objects(), "");
}

}  // namespace
}  // namespace kivo::gst_test
