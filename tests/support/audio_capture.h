#pragma once
// Sends everything SDL audio plays to a file for as long as the capture lives (SDL's disk audio
// driver), so tests can look at the bytes that reached the "speakers". Devices must be opened after
// the capture starts and closed before its bytes are read.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kivo::test {

class DiskAudioCapture {
  public:
    DiskAudioCapture();
    ~DiskAudioCapture();
    DiskAudioCapture(const DiskAudioCapture&) = delete;
    DiskAudioCapture& operator=(const DiskAudioCapture&) = delete;

    std::vector<uint8_t> bytes() const;
    // Reads what has reached the file so far until `done` says it holds what the test waits for,
    // or a minute has passed (the audio thread may fall far behind on a loaded machine); false
    // then. The driver keeps writing while a device is open, so the file keeps growing.
    bool wait_for(const std::function<bool(const std::vector<uint8_t>&)>& done) const;

  private:
    std::string path_;
    std::string previous_driver_;
    bool had_driver_ = false;
};

// Points SDL audio at a driver that does not exist for as long as it lives.
class NoAudioDevice {
  public:
    NoAudioDevice();
    ~NoAudioDevice();

  private:
    std::string previous_driver_;
    bool had_driver_ = false;
};

// Success when `captured` is some bytes of `silence`, then exactly `signal` (no gap, no repeat, no
// missing block), then anything. `tail_allowed` bytes at the signal's end may be missing when the
// capture stops early.
::testing::AssertionResult captured_signal(const std::vector<uint8_t>& captured,
                                           const std::vector<uint8_t>& signal, uint8_t silence,
                                           size_t tail_allowed = 0);

}  // namespace kivo::test
