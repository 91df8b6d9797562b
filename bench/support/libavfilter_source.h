// Pictures from a libavfilter source chain, for the benchmarks that compare against libav or need
// its test patterns. Header-only: each benchmark is one executable built from one file.
#pragma once

#if KIVO_HAVE_LIBAV
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kivo::bench {

// Up to `count` frames of the chain `source` (an avfilter graph description; the word SIZE in it
// is replaced by WIDTHxHEIGHT), converted to 4:2:0, each frame's three planes back to back with no
// padding. An empty result means the graph could not be built.
inline std::vector<std::vector<uint8_t>> libavfilter_frames(const std::string& source, uint32_t width,
                                                            uint32_t height, size_t count) {
    std::vector<std::vector<uint8_t>> frames;
    std::string description = source;
    const size_t at = description.find("SIZE");
    if (at != std::string::npos)
        description.replace(at, 4, std::to_string(width) + "x" + std::to_string(height));
    description += ",format=yuv420p";

    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext* sink = nullptr;
    avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
    AVFilterInOut* inputs = avfilter_inout_alloc();
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    inputs->next = nullptr;
    AVFilterInOut* outputs = nullptr;
    const bool built =
        avfilter_graph_parse_ptr(graph, description.c_str(), &inputs, &outputs, nullptr) >= 0 &&
        avfilter_graph_config(graph, nullptr) >= 0;
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    AVFrame* frame = av_frame_alloc();
    while (built && frames.size() < count && av_buffersink_get_frame(sink, frame) >= 0) {
        std::vector<uint8_t> planes;
        for (int p = 0; p < 3; ++p) {
            const uint32_t w = p == 0 ? width : (width + 1) / 2, h = p == 0 ? height : (height + 1) / 2;
            for (uint32_t y = 0; y < h; ++y) {
                const uint8_t* row = frame->data[p] + std::ptrdiff_t(y) * frame->linesize[p];
                planes.insert(planes.end(), row, row + w);
            }
        }
        frames.push_back(std::move(planes));
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    avfilter_graph_free(&graph);
    return frames;
}

}  // namespace kivo::bench
#endif
