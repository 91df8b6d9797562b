#pragma once
// An X server of its own for a test: `Xvfb :N` on a free display number, stopped when the object
// goes. Tests that need a real window skip (with the reason) only when none can start.
#include <string>

namespace kivo::test_support {

class XvfbServer {
  public:
    XvfbServer() = default;
    ~XvfbServer() { stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // A screen of width x height at `depth` bits; false with the reason in *why.
    bool start(int width, int height, int depth, std::string* why);
    void stop();
    // ":N" while running.
    const std::string& display() const { return display_; }

  private:
    int pid_ = 0;
    std::string display_;
};

// Runs a shell command line; true when it exits 0.
bool shell(const std::string& command);

}  // namespace kivo::test_support
