#pragma once
// The playback summary shown at the end with /S, and the duration wording it uses.
#include <cstdint>
#include <string>

#include "engine/movie.h"

namespace kivo {

constexpr const char* SUMMARY_BOX_TITLE = "Kivo Playback Summary";

// "1 minute 1 second", "2 hours 1 minute", "1 millisecond", ...
std::string format_duration(uint32_t milliseconds);

// What the summary says about the display.
struct SummaryDisplay {
    const char* style_name;  // the display buffer's blit style name
    int32_t screen_width, screen_height, screen_depth;
};

// The summary text; false (and the text left empty) when no frame was played.
bool format_summary(const PlaybackSummary& summary, const SummaryDisplay& display, std::string* text);

}  // namespace kivo
