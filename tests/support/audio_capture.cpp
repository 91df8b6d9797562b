/*
 * Redirects SDL audio through environment variables and checks the bytes that come out. A capture
 * points SDL's disk driver at a temporary file, which `bytes` and `wait_for` read back and
 * captured_signal compares with the expected sound. The variables belong to the whole process, so
 * each object remembers the earlier driver when built and puts it back when destroyed; overlapping
 * objects must end in reverse order.
 */
#include "support/audio_capture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace kivo::test {
namespace {

void remember_driver(std::string* previous, bool* had) {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    *had = driver != nullptr;
    // Copied, because a later setenv may invalidate the pointer. `had` tells a variable set to an
    // empty string from one that was not set.
    if (driver) *previous = driver;
}

void restore_driver(const std::string& previous, bool had) {
    if (had) {
        setenv("SDL_AUDIODRIVER", previous.c_str(), 1);
    } else {
        unsetenv("SDL_AUDIODRIVER");
    }
}

}  // namespace

DiskAudioCapture::DiskAudioCapture() {
    const char* dir = std::getenv("TMPDIR");
    // The random number keeps captures running at the same time from sharing a file.
    path_ =
        std::string(dir ? dir : "/tmp") + "/kivo_capture_" + std::to_string(std::random_device{}()) + ".raw";
    std::remove(path_.c_str());
    remember_driver(&previous_driver_, &had_driver_);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
}

DiskAudioCapture::~DiskAudioCapture() {
    restore_driver(previous_driver_, had_driver_);
    unsetenv("SDL_DISKAUDIOFILE");
    std::remove(path_.c_str());
}

std::vector<uint8_t> DiskAudioCapture::bytes() const {
    // A file that does not exist yet reads as no bytes, so polling may start before the driver
    // creates it.
    std::ifstream file(path_, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool DiskAudioCapture::wait_for(const std::function<bool(const std::vector<uint8_t>&)>& done) const {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
        // Tested before the deadline, so `done` sees the file at least once. Each try reads the
        // whole file again.
        if (done(bytes())) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

NoAudioDevice::NoAudioDevice() {
    remember_driver(&previous_driver_, &had_driver_);
    setenv("SDL_AUDIODRIVER", "kivo-no-such-driver", 1);
}

NoAudioDevice::~NoAudioDevice() { restore_driver(previous_driver_, had_driver_); }

::testing::AssertionResult captured_signal(const std::vector<uint8_t>& captured,
                                           const std::vector<uint8_t>& signal, uint8_t silence,
                                           size_t tail_allowed) {
    // The scan below skips every leading silence byte, so a signal that began with one would lose
    // it and be compared out of step.
    if (signal.empty() || signal[0] == silence)
        return ::testing::AssertionFailure() << "the signal must not start silent";
    size_t start = 0;
    while (start < captured.size() && captured[start] == silence) start++;
    if (start == captured.size())
        return ::testing::AssertionFailure() << "only silence in " << captured.size() << " bytes";
    size_t available = captured.size() - start;
    // Adding the tail avoids an unsigned subtraction that could wrap. With a 1000-byte signal and
    // a tail of 100, 900 available bytes pass and 899 fail.
    if (available + tail_allowed < signal.size()) {
        return ::testing::AssertionFailure()
               << "capture ends " << signal.size() - available << " bytes into the signal";
    }
    // Bytes after the signal are ignored, and a permitted missing tail is not compared.
    size_t compare = std::min(available, signal.size());
    for (size_t i = 0; i < compare; i++) {
        if (captured[start + i] != signal[i]) {
            return ::testing::AssertionFailure()
                   << "signal byte " << i << " of " << signal.size() << " (capture byte " << start + i
                   << ") is " << int(captured[start + i]) << ", expected " << int(signal[i]);
        }
    }
    return ::testing::AssertionSuccess() << "signal found after " << start << " bytes of silence";
}

}  // namespace kivo::test
