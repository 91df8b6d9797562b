/*
 * Starts an Xvfb process in the background through the shell, waits until it answers, and ends it
 * by its process id. start tries several display numbers and calls stop after each one that fails,
 * so pid_ and display_ are set together only while a server is up.
 */
#include "support/xvfb_server.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace kivo::test_support {

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

bool XvfbServer::start(int width, int height, int depth, std::string* why) {
    if (!shell("command -v Xvfb >/dev/null 2>&1 && command -v xdpyinfo >/dev/null 2>&1")) {
        *why = "Xvfb or xdpyinfo is not installed";
        return false;
    }
    namespace fs = std::filesystem;
    // The first number is from 300 to 699; eight tries in steps of 11 reach 776 at most.
    const int first = 300 + static_cast<int>(std::random_device{}() % 400);
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int n = first + attempt * 11;
        const std::string number = std::to_string(n);
        if (fs::exists("/tmp/.X11-unix/X" + number) || fs::exists("/tmp/.X" + number + "-lock")) continue;
        const fs::path pid_file = fs::temp_directory_path() / ("kivo_xvfb_" + number + ".pid");
        const std::string screen =
            std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
        // The shell returns the status of echo, so success means the process id was written, not
        // that the server is up. The loop below finds that out.
        if (!shell("Xvfb :" + number + " -screen 0 " + screen +
                   " -nolisten tcp -noreset >/dev/null 2>&1 & echo $! > " + pid_file.string())) {
            continue;
        }
        std::ifstream(pid_file) >> pid_;
        fs::remove(pid_file);
        // A loaded machine may take a while to bring a server up.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             pid_ > 0 && std::chrono::steady_clock::now() < until;) {
            // Signal 0 only asks whether the process exists; a server that died at once ends the
            // wait without using up the 30 seconds.
            if (!shell("kill -0 " + std::to_string(pid_) + " 2>/dev/null")) break;
            // This server answers with the depth asked, not another one that took the number.
            if (shell("xdpyinfo -display :" + number + " 2>/dev/null | grep -q 'depth of root window: *" +
                      std::to_string(depth) + " planes'")) {
                display_ = ":" + number;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop();
    }
    *why = "no Xvfb server could start";
    return false;
}

void XvfbServer::stop() {
    // The check matters because kill with 0 would signal the caller's whole process group. It also
    // lets stop be called twice.
    if (pid_ > 0) shell("kill " + std::to_string(pid_) + " 2>/dev/null");
    pid_ = 0;
    display_.clear();
}

}  // namespace kivo::test_support
