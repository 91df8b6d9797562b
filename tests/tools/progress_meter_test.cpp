// The progress line of long tool runs: speed and time left from the items done and the time taken.
#include <gtest/gtest.h>

#include <string>

#include "tools/progress_meter.h"

namespace kivo::tools {
namespace {

TEST(ProgressMeter, LineHoldsItemsPerSecondAndTimeLeft) {
    struct Case {
        uint64_t done, total;
        double seconds;
        const char* line;
    };
    const Case cases[] = {
        {30, 120, 2.0, "frames 30/120, 15.0 frames/s, 6 s left"},
        {30, 1830, 2.0, "frames 30/1830, 15.0 frames/s, 2:00 left"},     // minutes
        {3, 1000, 1.0, "frames 3/1000, 3.0 frames/s, 5:32 left"},        // 332.3 s
        {1, 54001, 1.0, "frames 1/54001, 1.0 frames/s, 15:00:00 left"},  // hours
        {2, 3, 4.0, "frames 2/3, 0.5 frames/s, 2 s left"},
        // Nothing done, or no time passed: no speed to judge the rest by.
        {0, 10, 0.5, "frames 0/10, 0.0 frames/s, time left unknown"},
        {3, 10, 0.0, "frames 3/10, 0.0 frames/s, time left unknown"},
        // All done, or past what was expected: nothing left to tell.
        {10, 10, 2.0, "frames 10/10, 5.0 frames/s"},
        {12, 10, 2.0, "frames 12/10, 6.0 frames/s"},
        // An unknown total (standard input): the speed alone.
        {7, 0, 2.0, "frames 7, 3.5 frames/s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressMeter::line("frames", c.done, c.total, c.seconds), c.line);
    }
}

}  // namespace
}  // namespace kivo::tools
