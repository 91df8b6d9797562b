/*
 * Draws a one-line progress report on stderr, going back to the line's start with a carriage
 * return each time. update draws at most once in 250 ms, counted from construction or its last
 * drawing, while finish draws regardless and ends the line. Speed is the average since
 * construction.
 */
#include "tools/progress_meter.h"

#include <cstdio>

namespace kivo::tools {

ProgressMeter::ProgressMeter(std::string what, uint64_t total, bool quiet)
    : what_(std::move(what)),
      total_(total),
      quiet_(quiet),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

void ProgressMeter::update(uint64_t done) {
    if (quiet_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ < std::chrono::milliseconds(250)) return;
    last_draw_ = now;
    draw(done);
}

void ProgressMeter::finish(uint64_t done) {
    if (quiet_) return;
    draw(done);
    std::fputc('\n', stderr);
}

void ProgressMeter::draw(uint64_t done) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double speed = seconds > 0 ? double(done) / seconds : 0.0;
    // Zero before any speed is known or once done reaches total_, which also keeps the unsigned
    // subtraction from wrapping.
    const double left = speed > 0 && total_ > done ? double(total_ - done) / speed : 0.0;
    std::fprintf(stderr, "\r%s %llu/%llu, %.1f per second, %.1f s left   ", what_.c_str(),
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), speed, left);
    std::fflush(stderr);
}

}  // namespace kivo::tools
