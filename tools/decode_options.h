#pragma once
// Everything `kivo decode` was asked to do. Each kind of output adds its own fields here and its
// options in add_decode_command (tools/decode.cpp), and its sink in make_decode_sinks.
#include <cstdint>
#include <string>

namespace kivo::tools {

struct DecodeOptions {
    std::string movie;
    std::string y4m;    // YUV4MPEG2 picture output; "-" is stdout; empty: none
    std::string alpha;  // raw alpha planes, one after the other
    // Frames written, 1-based and inclusive; frames before `first` still decode.
    uint32_t first = 1;
    uint32_t last = UINT32_MAX;
    bool quiet = false;
};

// "FIRST:LAST" or "FIRST:" (to the end); false for anything else or FIRST > LAST or FIRST = 0.
bool parse_frame_range(const std::string& text, uint32_t* first, uint32_t* last);

}  // namespace kivo::tools
