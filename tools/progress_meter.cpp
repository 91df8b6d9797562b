#include "tools/progress_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kivo::tools {
namespace {

// Seconds as "42 s", or "3:07" and "1:02:03" once there are minutes.
std::string duration_text(double seconds) {
    const auto whole = static_cast<unsigned long long>(std::llround(std::min(seconds, 1e12)));
    char text[48];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%llu s", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%llu:%02llu", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
    }
    return text;
}

}  // namespace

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

std::string ProgressMeter::line(const std::string& what, uint64_t done, uint64_t total, double seconds) {
    const double speed = seconds > 0 ? double(done) / seconds : 0.0;
    char text[160];
    if (total == 0) {
        std::snprintf(text, sizeof text, " %llu, %.1f %s/s", static_cast<unsigned long long>(done), speed,
                      what.c_str());
        return what + text;
    }
    std::snprintf(text, sizeof text, " %llu/%llu, %.1f %s/s", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total), speed, what.c_str());
    std::string result = what + text;
    if (done < total) {
        // Nothing done yet gives no speed to judge the rest by.
        result += done == 0 || speed <= 0 ? ", time left unknown"
                                          : ", " + duration_text(double(total - done) / speed) + " left";
    }
    return result;
}

void ProgressMeter::draw(uint64_t done) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // Blanks after the text cover the end of a longer line drawn before.
    std::fprintf(stderr, "\r%s   ", line(what_, done, total_, seconds).c_str());
    std::fflush(stderr);
}

}  // namespace kivo::tools
