#pragma once
// GStreamer pipelines over the kivo plugin, and what `kivo decode` makes of the same movies: the
// oracle the element's pictures and sound must equal byte for byte.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/generated_movie.h"
#include "support/run_command.h"

namespace kivo::gst_test {

// Longest wait for a pipeline's message; only a hang comes near it.
constexpr GstClockTime kBusTimeout = 120 * GST_SECOND;

// One movie of a test table.
struct MovieCase {
    const char* name;
    char version;
    uint32_t width, height;
    bool alpha, gray;
    uint32_t sample_rate, channels;  // the first track (rate 0: none)
    uint32_t second_rate;            // a second track, mono (0: none)
    uint32_t scale = 0;              // the file's scaling mode
    uint32_t frames = 9;
};

// Writes the movie (key frames 0, 4, 8, ...) to path; "" on success, else what failed.
std::string make_case_movie(const MovieCase& c, const std::string& path);

// `kivo decode`'s outputs of one movie: its Y4M stream, alpha planes and each track's WAVE file.
struct ToolOutput {
    std::string y4m;
    std::string alpha;
    std::vector<std::string> wav;  // one per track asked for
};
ToolOutput decode_with_tool(const std::string& movie, bool alpha, uint32_t tracks, const std::string& dir);

// Frame n of a Y4M stream of 4:2:0 pictures of this size, as its three planes one after the other
// ("FRAME\n" left out); "" when there is no such frame.
std::string y4m_planes(const std::string& y4m, uint32_t width, uint32_t height, uint32_t n);
// The sample bytes of a WAVE file written by `kivo decode`.
std::string wav_data(const std::string& wav);

// What the element should give for frame n at display size: the tool's planes (Y, U, V, and the
// alpha plane when there is one; Y alone for GRAY8) with each pixel repeated xs times across and
// ys times down.
std::string expected_picture(const ToolOutput& tool, uint32_t width, uint32_t height, uint32_t n, bool alpha,
                             bool gray_only, uint32_t xs, uint32_t ys);

// What one source pad of the element gave.
struct PadOutput {
    std::string stream_id;
    bool video = false;
    std::string format;  // video format name, or "S16LE"
    int width = 0, height = 0, fps_n = 0, fps_d = 0, par_n = 0, par_d = 0;
    int rate = 0, channels = 0;
    std::vector<std::string> frames;  // each picture's planes, rows packed
    std::vector<GstClockTime> pts;
    std::vector<uint64_t> offsets;
    std::string sound;
};

// The planes of a video sample, rows packed without padding.
std::string packed_planes(GstSample* sample);

// A pipeline whose decodebin (or kivodec) source pads each get an appsink that records everything.
class Collector {
  public:
    // description: a gst-launch pipeline with an element named "d" whose pads are collected.
    explicit Collector(const std::string& description);
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    GstElement* pipeline() const { return pipeline_; }
    // Plays to the end. "" when it got there; else the error message (element: text).
    std::string play_to_end();
    // The outputs, video first, then audio by stream id.
    std::vector<PadOutput> outputs();

  private:
    static void pad_added(GstElement* element, GstPad* pad, gpointer self);
    static GstFlowReturn new_sample(GstAppSink* sink, gpointer output);

    GstElement* pipeline_ = nullptr;
    std::mutex mutex_;
    std::vector<std::unique_ptr<PadOutput>> outputs_;
};

// Waits for a message of these types. nullptr at the timeout.
GstMessage* wait_message(GstElement* pipeline, GstMessageType types);
// "element: text (debug)" of an error or warning message.
std::string message_text(GstMessage* message);

// Stops the pipeline, drops the caller's reference and waits until it is freed.
void dispose_pipeline(GstElement* pipeline);

// Objects of the element and buffers still alive once the pipelines are gone, as reported by
// GStreamer's leak tracer ("" when none is; a message when the tracer is not running).
std::string live_objects();

// The frame rate's times, as the element stamps them.
GstClockTime frame_time(uint64_t frame, uint32_t num = 25, uint32_t den = 1);

}  // namespace kivo::gst_test
