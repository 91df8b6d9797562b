/*
 * Makes test movies and decodes them by two routes, the command-line tool and a GStreamer
 * pipeline, bringing both results to tightly packed bytes that a test can compare. On the pipeline
 * route a handler builds a queue and a sink for a pad when it appears, and the sink's callback
 * fills that pad's record on a streaming thread. Records are therefore read after play_to_end has
 * returned with the pipeline stopped. The leak report makes sense only once the Collector is
 * destroyed, because its destructor waits for the pipeline to be freed.
 */
#include "gst_fixture.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>

extern "C" {
#include "gst/gstkivodec.h"
}

namespace kivo::gst_test {

using test_support::built_program;
using test_support::GeneratedMovie;
using test_support::read_whole_file;
using test_support::run_command;

namespace {

// GStreamer once for the whole program, with the plugin registered inside the process (the
// sanitizer builds cannot load it through a plugin scanner) and the leak tracer on the element's
// objects and on buffers.
class GstEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        // Both variables must be set before gst_init, which reads them. The tracer setting
        // replaces one from outside, since live_objects depends on it, while a GST_DEBUG already
        // in the environment is kept.
        setenv("GST_TRACERS", "leaks(filters=\"GstKivoDec,GstBuffer\")", 1);
        setenv("GST_DEBUG", "1", 0);
        gst_init(nullptr, nullptr);
        ASSERT_TRUE(gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "kivo", "Kivo movies",
                                               kivo_gst_plugin_init, "0.1.0", "unknown", "kivo", "kivo",
                                               "Kivo"));
    }
};

// Initialising this constant registers the environment before main runs the tests. GoogleTest
// takes ownership of the object and calls its SetUp ahead of the first test.
const testing::Environment* const kEnvironment = testing::AddGlobalTestEnvironment(new GstEnvironment);

}  // namespace

std::string make_case_movie(const MovieCase& c, const std::string& path) {
    GeneratedMovie m;
    m.width = c.width;
    m.height = c.height;
    m.frames = c.frames;
    // Pictures that move and change colour, so that inter frames carry real changes.
    m.pixel = [](uint32_t f, int plane, uint32_t x, uint32_t y) -> uint8_t {
        // The remainders keep samples in range without clamping: luma runs from 20 to 229, the
        // first chroma plane from 90 to 149 and the second from 101 to 170.
        if (plane == 0) return static_cast<uint8_t>(20 + ((x * 7 + f * 5) ^ (y * 3)) % 210);
        return static_cast<uint8_t>(plane == 1 ? 90 + (x + f * 9) % 60 : 170 - (y * 2 + f * 4) % 70);
    };
    if (c.alpha)
        m.alpha = [](uint32_t f, uint32_t x, uint32_t y) {
            return static_cast<uint8_t>((x * 11 + y + f * 13) % 256);
        };
    m.sample_rate = c.sample_rate;
    m.channels = c.channels;
    m.encode_options = {"--version", std::string(1, c.version), "--keyint", "4"};
    if (c.gray) m.encode_options.push_back("--gray");
    if (c.scale != 0) m.encode_options.insert(m.encode_options.end(), {"--scale", std::to_string(c.scale)});
    if (c.second_rate != 0) {
        // A square wave, nothing like the first track's sweep, as long as the movie.
        const uint64_t count = uint64_t{c.second_rate} * c.frames / 25;
        std::vector<int16_t> samples(count);
        // The sign changes every 40 samples, so one full wave takes 80.
        for (uint64_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>((i / 40) % 2 ? 6000 : -6000);
        const std::string second = path + ".second.wav";
        if (!test_support::write_text_file(second, test_support::wave_file(samples, 1, c.second_rate)))
            return "cannot write " + second;
        m.encode_options.insert(m.encode_options.end(), {"--wav", second});
    }
    return test_support::make_movie(m, path);
}

// Runs the tool once for the pictures and once more for each track. File names in dir are fixed,
// so a second call with the same dir overwrites the first one's files. A failed run is recorded as
// a test failure but does not stop the function, which still returns whatever could be read.
ToolOutput decode_with_tool(const std::string& movie, bool alpha, uint32_t tracks, const std::string& dir) {
    ToolOutput out;
    std::vector<std::string> arguments = {"decode", movie, "--y4m", dir + "/tool.y4m", "--quiet"};
    if (alpha) arguments.insert(arguments.end(), {"--alpha", dir + "/tool.gray"});
    const auto run = run_command(built_program("kivo"), arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    out.y4m = read_whole_file(dir + "/tool.y4m");
    if (alpha) out.alpha = read_whole_file(dir + "/tool.gray");
    for (uint32_t t = 0; t < tracks; ++t) {
        const std::string wav = dir + "/tool" + std::to_string(t) + ".wav";
        const auto sound = run_command(
            built_program("kivo"), {"decode", movie, "--wav", wav, "--track", std::to_string(t), "--quiet"});
        EXPECT_EQ(sound.exit_code, 0) << sound.err;
        out.wav.push_back(read_whole_file(wav));
    }
    return out;
}

std::string y4m_planes(const std::string& y4m, uint32_t width, uint32_t height, uint32_t n) {
    // With no newline, find returns npos and adding 1 wraps to 0, which the check below takes as a
    // missing header.
    const size_t header = y4m.find('\n') + 1;
    // Each frame is the 6 bytes of its marker line, the luma plane and two chroma planes whose
    // halved sides round up. At 32 by 24 that is 6 + 768 + 2 * 16 * 12 = 1158 bytes, of which 1152
    // are returned.
    const size_t frame = 6 + size_t{width} * height + 2 * size_t{(width + 1) / 2} * ((height + 1) / 2);
    if (header == 0 || header + (size_t{n} + 1) * frame > y4m.size()) return "";
    return y4m.substr(header + n * frame + 6, frame - 6);
}

std::string wav_data(const std::string& wav) {
    // Accepts only the plain layout with the data chunk's tag at byte 36 and its samples from byte
    // 44. A header with further chunks before the data gives an empty string.
    if (wav.size() < 44 || wav.compare(36, 4, "data") != 0) return "";
    return wav.substr(44);
}

namespace {

// Walks the output pixels and divides back to find each source pixel, so a size that is no whole
// multiple of the source also works. A chroma row 3 wide, scaled by 3 to 8 pixels, takes columns 0
// 0 0 1 1 1 2 2. The clamps repeat the last column or row should the output reach further.
void append_scaled(std::string& out, const char* plane, uint32_t w, uint32_t h, uint32_t dw, uint32_t dh,
                   uint32_t xs, uint32_t ys) {
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x)
            out += plane[size_t{std::min(y / ys, h - 1)} * w + std::min(x / xs, w - 1)];
}

}  // namespace

std::string expected_picture(const ToolOutput& tool, uint32_t width, uint32_t height, uint32_t n, bool alpha,
                             bool gray_only, uint32_t xs, uint32_t ys) {
    const std::string planes = y4m_planes(tool.y4m, width, height, n);
    if (planes.empty()) return "";
    const uint32_t cw = (width + 1) / 2, ch = (height + 1) / 2;
    const uint32_t dw = width * xs, dh = height * ys;
    std::string out;
    append_scaled(out, planes.data(), width, height, dw, dh, xs, ys);
    if (gray_only) return out;
    // Chroma output sizes come from halving the scaled picture, not from scaling the halved one.
    // Width 5 with xs 3 gives 15 and then 8 chroma columns, where 3 * 3 would give 9.
    for (size_t p = 0; p < 2; ++p)
        append_scaled(out, planes.data() + size_t{width} * height + p * cw * ch, cw, ch, (dw + 1) / 2,
                      (dh + 1) / 2, xs, ys);
    if (alpha) {
        const size_t size = size_t{width} * height;
        if (tool.alpha.size() < (size_t{n} + 1) * size) return "";
        append_scaled(out, tool.alpha.data() + n * size, width, height, dw, dh, xs, ys);
    }
    return out;
}

// Copies only the visible width of each row, since the stride may include padding whose contents
// would spoil a byte comparison. Using the plane number as component number, and the width as a
// byte count, holds for planar formats with one byte a sample. Returns an empty string if the caps
// are not raw video or the buffer cannot be mapped.
std::string packed_planes(GstSample* sample) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) return "";
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) return "";
    std::string out;
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&frame); ++p) {
        const auto* data = static_cast<const char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
        const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
        const int w = GST_VIDEO_FRAME_COMP_WIDTH(&frame, p), h = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, p);
        for (int y = 0; y < h; ++y) out.append(data + size_t(y) * size_t(stride), size_t(w));
    }
    gst_video_frame_unmap(&frame);
    return out;
}

Collector::Collector(const std::string& description) {
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can report an error and still return a pipeline, so the error is handled
    // apart from the null check and the pipeline stays owned for the destructor.
    if (error != nullptr) {
        ADD_FAILURE() << description << ": " << error->message;
        g_error_free(error);
    }
    if (pipeline_ == nullptr) return;
    GstElement* d = gst_bin_get_by_name(GST_BIN(pipeline_), "d");
    if (d == nullptr) {
        ADD_FAILURE() << "no element named d in " << description;
        return;
    }
    // Connected while the pipeline is still stopped, so that no pad can appear unseen. The handler
    // keeps a bare pointer to this object, which must outlive the pipeline.
    g_signal_connect(d, "pad-added", G_CALLBACK(pad_added), this);
    gst_object_unref(d);
}

// The callbacks point into outputs_, and members are destroyed only after this body. Waiting here
// until the pipeline is freed keeps a late sample from reaching a dead record.
Collector::~Collector() {
    if (pipeline_ == nullptr) return;
    dispose_pipeline(pipeline_);
}

void Collector::pad_added(GstElement*, GstPad* pad, gpointer self_pointer) {
    auto* self = static_cast<Collector*>(self_pointer);
    auto output = std::make_unique<PadOutput>();
    gchar* id = gst_pad_get_stream_id(pad);
    output->stream_id = id ? id : "";
    g_free(id);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = new_sample;
    // The sink gets the record's bare address. It stays valid when the vector grows, because the
    // vector holds pointers and the records themselves do not move.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, output.get(), nullptr);
    {
        std::lock_guard lock(self->mutex_);
        self->outputs_.push_back(std::move(output));
    }
    // A queue in front of each sink: the element feeds all its pads from one thread, and a sink
    // that prerolls holds that thread until the pipeline plays.
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    gst_bin_add_many(GST_BIN(self->pipeline_), queue, sink, nullptr);
    EXPECT_TRUE(gst_element_link(queue, sink));
    // Elements added to a running bin do not take over its state by themselves. The sink is
    // started before the queue, and the pad is linked last, so that data meets elements ready to
    // accept it.
    gst_element_sync_state_with_parent(sink);
    gst_element_sync_state_with_parent(queue);
    GstPad* sinkpad = gst_element_get_static_pad(queue, "sink");
    EXPECT_EQ(gst_pad_link(pad, sinkpad), GST_PAD_LINK_OK);
    gst_object_unref(sinkpad);
}

// Called on the streaming thread of the pad; each pad has its own output.
GstFlowReturn Collector::new_sample(GstAppSink* sink, gpointer output_pointer) {
    auto* output = static_cast<PadOutput*>(output_pointer);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) return GST_FLOW_ERROR;
    // Caps, structure and buffer are borrowed from the sample, so all reading must come before it
    // is released at the end.
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    if (g_str_has_prefix(gst_structure_get_name(s), "video/")) {
        output->video = true;
        output->format = gst_structure_get_string(s, "format");
        gst_structure_get_int(s, "width", &output->width);
        gst_structure_get_int(s, "height", &output->height);
        gst_structure_get_fraction(s, "framerate", &output->fps_n, &output->fps_d);
        gst_structure_get_fraction(s, "pixel-aspect-ratio", &output->par_n, &output->par_d);
        output->frames.push_back(packed_planes(sample));
    } else {
        output->format = gst_structure_get_string(s, "format");
        gst_structure_get_int(s, "rate", &output->rate);
        gst_structure_get_int(s, "channels", &output->channels);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        output->sound.append(reinterpret_cast<const char*>(map.data), map.size);
        gst_buffer_unmap(buffer, &map);
    }
    output->pts.push_back(GST_BUFFER_PTS(buffer));
    output->offsets.push_back(GST_BUFFER_OFFSET(buffer));
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

std::string Collector::play_to_end() {
    if (pipeline_ == nullptr) return "no pipeline";
    // The pipeline reports the end of stream only after all its sinks have reached it, so the
    // records are complete by then. The message is taken before the change to NULL, which flushes
    // the bus. After a timeout the pipeline is left as it is, and the destructor stops it.
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    GstMessage* message = wait_message(pipeline_, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message == nullptr) return "no end of stream in time";
    std::string result = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS ? "" : message_text(message);
    gst_message_unref(message);
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    return result;
}

// Returns copies. The mutex guards the list, not the contents of a record, which new_sample fills
// without locking.
std::vector<PadOutput> Collector::outputs() {
    std::lock_guard lock(mutex_);
    std::vector<PadOutput> out;
    for (const auto& o : outputs_) out.push_back(*o);
    std::stable_sort(out.begin(), out.end(), [](const PadOutput& a, const PadOutput& b) {
        if (a.video != b.video) return a.video;
        return a.stream_id < b.stream_id;
    });
    return out;
}

GstMessage* wait_message(GstElement* pipeline, GstMessageType types) {
    GstBus* bus = gst_element_get_bus(pipeline);
    // Messages of other types that arrive first are discarded, so a later wait cannot find them.
    // The caller owns the returned message and must release it.
    GstMessage* message = gst_bus_timed_pop_filtered(bus, kBusTimeout, types);
    gst_object_unref(bus);
    return message;
}

std::string message_text(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        gst_message_parse_error(message, &error, &debug);
    else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_WARNING)
        gst_message_parse_warning(message, &error, &debug);
    else
        return GST_MESSAGE_TYPE_NAME(message);
    // A missing error text leaves "d:  (", which tests can look for, and a missing debug text
    // leaves empty brackets.
    std::string text = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " +
                       (error ? error->message : "") + " (" + (debug ? debug : "") + ")";
    if (error) g_error_free(error);
    g_free(debug);
    return text;
}

std::string live_objects() {
    GList* tracers = gst_tracing_get_active_tracers();
    // This text is cleared only when a leak tracer has answered, so an empty result means that the
    // tracer ran and listed nothing, never that it was absent.
    std::string out = "(no leak tracer running)";
    for (GList* t = tracers; t != nullptr; t = t->next) {
        if (std::string(G_OBJECT_TYPE_NAME(t->data)) != "GstLeaksTracer") continue;
        GstStructure* info = nullptr;
        g_signal_emit_by_name(t->data, "get-live-objects", &info);
        if (info == nullptr) continue;
        out.clear();
        const GValue* list = gst_structure_get_value(info, "live-objects-list");
        for (guint i = 0; list != nullptr && i < gst_value_list_get_size(list); ++i) {
            const GstStructure* object = gst_value_get_structure(gst_value_list_get_value(list, i));
            gchar* text = gst_structure_to_string(object);
            out += std::string(text) + " ";
            g_free(text);
        }
        gst_structure_free(info);
    }
    // The list and the references in it belong to the caller, so both are released here.
    g_list_free_full(tracers, gst_object_unref);
    return out;
}

namespace {

struct Finalized {
    std::mutex mutex;
    std::condition_variable done;
    bool finalized = false;
};

// Runs on whichever thread drops the last reference. Setting the flag under the mutex keeps the
// waiter from missing the wake-up between its test and its sleep.
void on_finalized(gpointer data, GObject*) {
    auto* f = static_cast<Finalized*>(data);
    std::lock_guard lock(f->mutex);
    f->finalized = true;
    f->done.notify_all();
}

}  // namespace

void dispose_pipeline(GstElement* pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    // GStreamer's own helper threads (a bin's asynchronous state changes) may hold the pipeline a
    // little longer and free it, with the element inside, on their thread; the leak tracer must
    // not be asked while objects are being freed elsewhere.
    auto* f = new Finalized;
    g_object_weak_ref(G_OBJECT(pipeline), on_finalized, f);
    // This may be the last reference, in which case on_finalized runs inside this call. The mutex
    // must therefore not be held yet, or the thread would block on itself; the wait below then
    // finds the flag already set. The weak reference has to be in place before this line.
    gst_object_unref(pipeline);
    std::unique_lock lock(f->mutex);
    if (!f->done.wait_for(lock, std::chrono::seconds(120), [&] { return f->finalized; })) {
        lock.release();  // the pipeline may still call back: f stays
        ADD_FAILURE() << "the pipeline was never freed";
        return;
    }
    lock.unlock();
    delete f;
}

GstClockTime frame_time(uint64_t frame, uint32_t num, uint32_t den) {
    // Multiplies before dividing, with a wider intermediate, and rounds down. Frame 1 at 25/1
    // gives 40000000 ns, and at 30000/1001 it gives 33366666 ns. Scaling from the frame number
    // each time keeps rounding errors from adding up.
    return gst_util_uint64_scale(frame, GST_SECOND * den, num);
}

}  // namespace kivo::gst_test
