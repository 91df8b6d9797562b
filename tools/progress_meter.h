#pragma once
// Progress of a long tool run on stderr: items done, items per second and the time left, redrawn in
// place a few times a second. Silent when quiet.
#include <chrono>
#include <cstdint>
#include <string>

namespace kivo::tools {

class ProgressMeter {
  public:
    // what: the plural name of the items ("frames"), which also names the speed; total: the items expected, 0
    // when unknown.
    ProgressMeter(std::string what, uint64_t total, bool quiet);
    // Reports `done` items; draws only when enough time passed since the last drawing.
    void update(uint64_t done);
    // Draws the final state and ends the line.
    void finish(uint64_t done);

    // The line drawn after `seconds` with `done` of `total` items (total 0: unknown, so no time
    // left): "frame 30/120, 15.0 frames/s, 6 s left".
    static std::string line(const std::string& what, uint64_t done, uint64_t total, double seconds);

  private:
    void draw(uint64_t done);

    std::string what_;
    uint64_t total_;
    bool quiet_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace kivo::tools
