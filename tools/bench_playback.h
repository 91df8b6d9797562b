#pragma once
// What `kivo bench` does, callable on its own (benchmarks play movies the same way): the movie
// played once through the whole engine as the player plays it, with no window or in a window
// through the display buffer, ending with the playback summary.
#include <cstdint>
#include <string>

namespace kivo::tools {

struct BenchOptions {
    std::string movie;
    bool realtime = false;  // at the movie's rate; else as fast as possible
    int workers = 2;
    int64_t track = -1;            // the requested track id; -1: the open's default
    std::string sound = "silent";  // waveout, directsound or silent
    bool show = false;
    uint32_t style = 0;      // blit style of the window's display buffer
    uint32_t read_rate = 0;  // simulated read speed in bytes per second; 0: the disk's own
    bool quiet = false;
};

// Plays the movie once. True with the summary text (what the player shows with /S; its blit style
// is "none" when no window was asked for); false with the reason. A movie that ends early, at a
// frame that cannot be read, gives its summary and that news in `error` too
bool bench_play(const BenchOptions& options, std::string* summary, std::string* error);

}  // namespace kivo::tools
