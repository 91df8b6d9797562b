#pragma once
// Everything `kivo decode` was asked to do. Each kind of output adds its own fields here and its
// options in add_decode_command (tools/decode.cpp), and its sink in make_decode_sinks.
#include <cstdint>
#include <string>

#include "convert/surface_types.h"
#include "tools/option_values.h"

namespace kivo::tools {

struct DecodeOptions {
    std::string movie;
    std::string y4m;    // YUV4MPEG2 picture output; "-" is stdout; empty: none
    std::string alpha;  // raw alpha planes, one after the other
    std::string wav;    // one sound track as a WAVE file; the whole track whatever the frame range or times
    uint32_t wav_track = 0;  // 0-based position in the movie's track tables

    // Pictures through the copy-out.
    std::string raw;            // every frame's destination buffer, one after the other
    int surface = -1;           // surface type of the raw output (a SURFACE_ value)
    uint32_t scale = 0;         // scaling mode given to the open (0: the file's own)
    bool table = false;         // the table converters, not the SIMD ones
    uint32_t copy_flags = 0;    // more copy flags ORed into every copy
    std::string png;            // a file name pattern with one integer conversion for the frame number
    uint32_t start_number = 1;  // the number in the first --png file name (the first frame written)
    std::string png_single;     // --frame N -o OUT.png: one picture under exactly this name

    // Frames written, as indices from 0, inclusive; frames before `first` still decode.
    uint32_t first = 0;
    uint32_t last = UINT32_MAX;
    // Or by time (--start, --duration): from the first frame that starts at or after `start`, the
    // frames that start before start + duration; made into first and last once the rate is known.
    bool by_time = false;
    TimeValue start;
    bool has_duration = false;
    TimeValue duration;
    std::string start_text, duration_text;  // as given, for the messages
    bool quiet = false;
};

// "FIRST:LAST" or "FIRST:" (to the end), frame indices from 0; false for anything else or FIRST > LAST.
bool parse_frame_range(const std::string& text, uint32_t* first, uint32_t* last);

// Bytes of the destination buffer of one frame for a surface type and a display size, and the row
// pitch the copy is given (yv12: the luma pitch, the V and U planes follow it).
size_t raw_frame_bytes(uint32_t surface_type, uint32_t width, uint32_t height);
int32_t raw_frame_pitch(uint32_t surface_type, uint32_t width);

// The file name for frame `number` from a pattern with exactly one printf integer conversion
// (%d, %i, %u with optional flags 0, - and a width, e.g. frame%04d.png; %% for a percent sign).
// False when the pattern has no such conversion, more than one, or any other.
bool png_file_name(const std::string& pattern, uint32_t number, std::string* name);

}  // namespace kivo::tools
