#pragma once
// Hand-driven devices and clock for the sound outputs: the tests decide when buffers come back,
// where the cursors are and what time it is.
#include <cstdint>
#include <vector>

#include "platform/sound_buffer.h"
#include "platform/wave_device.h"
#include "sound/sound_track.h"

namespace kivo::test {

// The millisecond timer reads `now_ms` while installed.
struct ManualClock {
    ManualClock();
    ~ManualClock();
    void advance(uint32_t ms);
};
extern uint32_t now_ms;

// A wave device that plays only when told to.
struct FakeWaveOut {
    FakeWaveOut();
    ~FakeWaveOut();
    // The oldest queued header comes back done.
    void play_one();
    void play_all();

    bool fail_open = false;
    int opens = 0;
    int closes = 0;
    int pauses = 0;
    int restarts = 0;
    int resets = 0;
    platform::WaveFormat format{};
    std::vector<uint32_t> volumes;               // every set_volume, in order
    std::vector<platform::WaveHeader*> written;  // every write, in order
    std::vector<uint32_t> written_lengths;
    std::vector<platform::WaveHeader*> queue;
};
extern FakeWaveOut* fake_wave;

struct FakeBuffer;
struct FakeSoundDevice;
// What the outputs hold: the interface record and, behind it, its fake.
struct FakeBufferHandle {
    platform::SoundBuffer interface;
    FakeBuffer* owner;
};
struct FakeDeviceHandle {
    platform::SoundDevice interface;
    FakeSoundDevice* owner;
};

// A looping buffer whose cursors the test sets.
struct FakeBuffer {
    FakeBufferHandle handle;
    bool primary = false;
    uint32_t references = 1;
    std::vector<uint8_t> data;
    uint32_t play_cursor = 0;
    uint32_t write_cursor = 0;
    bool playing = false;
    int position_reads = 0;
    int plays = 0;
    int stops = 0;
    int restores = 0;
    int lost_locks = 0;  // the next this many locks report the buffer lost
    int locks = 0;
    std::vector<int32_t> volumes;
    std::vector<int32_t> pans;
    std::vector<uint32_t> frequencies;
    platform::WaveFormat format{};
    bool format_set = false;
    bool released = false;
};

struct FakeSoundDevice {
    FakeSoundDevice();
    FakeDeviceHandle handle;
    // What the selector takes.
    void* parameter() { return &handle.interface; }
    bool fail_buffers = false;
    int primaries_created = 0;
    uint32_t level = 0;
    std::vector<FakeBuffer*> buffers;  // secondaries, in creation order
    FakeBuffer* primary = nullptr;
    ~FakeSoundDevice();
};

// Fills a fresh slot's ring with the given 16-bit samples (ring bytes `ring_bytes`, storage owned
// by the caller).
void attach_ring(SoundTrack* slot, std::vector<uint8_t>& storage, uint32_t ring_bytes);
void push_samples(SoundTrack* slot, const int16_t* samples, uint32_t count);

}  // namespace kivo::test
