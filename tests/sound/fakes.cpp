/*
 * Replaces the clock, the wave output and the looping-buffer device with versions that a test
 * moves by hand, and fills sound rings for tests that feed an output. The engine calls through
 * tables of function pointers; the functions here record each call of interest in a fake object
 * and return at once. Nothing plays or passes by itself: the test advances the clock, finishes
 * queued wave blocks or sets a buffer's cursors, and the code under test sees it at its next call.
 * The clock and the wave device are reached through globals, so only one of each can be in use at
 * a time.
 */
#include "fakes.h"

#include <algorithm>
#include <cstring>

#include "base/timer.h"
#include "platform/clock.h"

namespace kivo::test {

// A global because the clock sources are plain functions without a context argument.
uint32_t now_ms = 0;

namespace {

uint64_t no_counter() { return 0; }
uint32_t manual_ms() { return now_ms; }
// The counter sources stay at 0 and both millisecond sources return now_ms, so this time moves
// only through advance.
const platform::ClockSources manual_sources = {no_counter, no_counter, manual_ms, manual_ms};

}  // namespace

ManualClock::ManualClock() {
    // The start value and the sources are in place before the timer is reset, so a reset that
    // reads the clock finds 1000.
    now_ms = 1000;
    platform::install_clock_sources(&manual_sources);
    reset_ms_timer();
}
ManualClock::~ManualClock() {
    platform::install_clock_sources(nullptr);
    // Reset again after the sources have changed, so that no manual reading is carried into the
    // next test.
    reset_ms_timer();
}
void ManualClock::advance(uint32_t ms) { now_ms += ms; }

// ---- wave device ----

FakeWaveOut* fake_wave = nullptr;

namespace {

using platform::WaveDevice;
using platform::WaveHeader;

// The handle is the fake's own address, used only as a non-null token. The functions below ignore
// the handle they get and work on fake_wave.
WaveDevice* fake_handle() { return reinterpret_cast<WaveDevice*>(fake_wave); }

int wave_open(WaveDevice** device, const platform::WaveFormat* format) {
    // Refused opens are counted too; they leave the caller's handle and the recorded format as
    // they were.
    fake_wave->opens++;
    if (fake_wave->fail_open) return platform::WAVE_ERROR_NO_DEVICE;
    fake_wave->format = *format;
    *device = fake_handle();
    return platform::WAVE_OK;
}
int wave_prepare(WaveDevice*, WaveHeader* header) {
    platform::wave_header_set_flags(header, platform::WAVE_HEADER_PREPARED);
    return platform::WAVE_OK;
}
int wave_unprepare(WaveDevice*, WaveHeader* header) {
    platform::wave_header_clear_flags(header, platform::WAVE_HEADER_PREPARED);
    return platform::WAVE_OK;
}
int wave_write(WaveDevice*, WaveHeader* header) {
    // A header that is used again still carries the done flag of its last round; left set, it
    // would look played while it waits in the queue.
    platform::wave_header_clear_flags(header, platform::WAVE_HEADER_DONE);
    // Only pointers are kept, so the headers must outlive their time in the queue. The length is
    // copied beside them, because a reused header may later hold another one.
    fake_wave->written.push_back(header);
    fake_wave->written_lengths.push_back(header->buffer_length);
    fake_wave->queue.push_back(header);
    return platform::WAVE_OK;
}
// Only counted: the queue is not held back, so a test can still finish blocks after a pause.
int wave_pause(WaveDevice*) {
    fake_wave->pauses++;
    return platform::WAVE_OK;
}
int wave_restart(WaveDevice*) {
    fake_wave->restarts++;
    return platform::WAVE_OK;
}
int wave_reset(WaveDevice*) {
    fake_wave->resets++;
    // A reset hands back the queued blocks as done, as waveOutReset does; an output waiting for
    // its headers would otherwise wait forever.
    fake_wave->play_all();
    return platform::WAVE_OK;
}
int wave_volume(WaveDevice*, uint32_t levels) {
    fake_wave->volumes.push_back(levels);
    return platform::WAVE_OK;
}
int wave_close(WaveDevice*) {
    fake_wave->closes++;
    return platform::WAVE_OK;
}

// The entries are matched by position. Several share a signature, such as pause, restart, reset
// and close, so a swapped pair would still compile.
const platform::WaveOutFunctions fake_wave_functions = {
    wave_open,    wave_prepare, wave_unprepare, wave_write, wave_pause,
    wave_restart, wave_reset,   wave_volume,    wave_close,
};

}  // namespace

FakeWaveOut::FakeWaveOut() {
    // Set before the table is installed and cleared after it is removed, so a call through the
    // table always finds an object.
    fake_wave = this;
    platform::install_wave_out(&fake_wave_functions);
}
FakeWaveOut::~FakeWaveOut() {
    platform::install_wave_out(nullptr);
    fake_wave = nullptr;
}
// Finishes the oldest block, first in, first out; an empty queue is left alone. The record of
// written headers keeps its entry.
void FakeWaveOut::play_one() {
    if (queue.empty()) return;
    platform::wave_header_set_flags(queue.front(), platform::WAVE_HEADER_DONE);
    queue.erase(queue.begin());
}
void FakeWaveOut::play_all() {
    while (!queue.empty()) play_one();
}

// ---- looping buffers ----

namespace {

using platform::SoundBuffer;
using platform::SoundDevice;

// The engine holds a pointer to the interface inside the handle. The cast back is valid only while
// the interface is the handle's first member.
FakeBuffer* as_fake(SoundBuffer* buffer) { return reinterpret_cast<FakeBufferHandle*>(buffer)->owner; }
FakeSoundDevice* as_fake(SoundDevice* device) { return reinterpret_cast<FakeDeviceHandle*>(device)->owner; }

int32_t fb_lock(SoundBuffer* self, uint32_t offset, uint32_t bytes, void** first, uint32_t* first_bytes,
                void** second, uint32_t* second_bytes, uint32_t) {
    FakeBuffer* b = as_fake(self);
    // Counted before the outcome is known, so lost and refused locks are included.
    b->locks++;
    if (b->lost_locks > 0) {
        b->lost_locks--;
        return platform::SOUND_ERROR_BUFFER_LOST;
    }
    uint32_t size = static_cast<uint32_t>(b->data.size());
    // A lock of the whole buffer is allowed, an empty one is not.
    if (offset >= size || bytes == 0 || bytes > size) return platform::SOUND_ERROR_INVALID;
    // A range that crosses the end comes in two parts: 17920 bytes at 102048 of 106496 give 4448
    // at the offset and 13472 from the start. Without a crossing the second part is null with 0
    // bytes.
    uint32_t head = std::min(bytes, size - offset);
    *first = b->data.data() + offset;
    *first_bytes = head;
    *second = bytes > head ? b->data.data() : nullptr;
    *second_bytes = bytes - head;
    return platform::SOUND_OK;
}
// A lock points straight into the data, so there is nothing to copy back.
int32_t fb_unlock(SoundBuffer*, void*, uint32_t, void*, uint32_t) { return platform::SOUND_OK; }
// Playing sets a flag but moves no cursor.
int32_t fb_play(SoundBuffer* self, uint32_t, uint32_t, uint32_t) {
    as_fake(self)->plays++;
    as_fake(self)->playing = true;
    return platform::SOUND_OK;
}
int32_t fb_stop(SoundBuffer* self) {
    as_fake(self)->stops++;
    as_fake(self)->playing = false;
    return platform::SOUND_OK;
}
int32_t fb_status(SoundBuffer* self, uint32_t* status) {
    *status = as_fake(self)->playing ? platform::SOUND_STATUS_PLAYING : 0;
    return platform::SOUND_OK;
}
int32_t fb_position(SoundBuffer* self, uint32_t* play, uint32_t* write) {
    FakeBuffer* b = as_fake(self);
    b->position_reads++;
    *play = b->play_cursor;
    *write = b->write_cursor;
    return platform::SOUND_OK;
}
int32_t fb_set_position(SoundBuffer* self, uint32_t position) {
    // Both cursors land on the same byte; a test that needs them apart sets them directly.
    as_fake(self)->play_cursor = position;
    as_fake(self)->write_cursor = position;
    return platform::SOUND_OK;
}
int32_t fb_get_format(SoundBuffer* self, platform::WaveFormat* format) {
    *format = as_fake(self)->format;
    return platform::SOUND_OK;
}
int32_t fb_set_format(SoundBuffer* self, const platform::WaveFormat* format) {
    as_fake(self)->format = *format;
    as_fake(self)->format_set = true;
    return platform::SOUND_OK;
}
// Frequency, pan and volume are kept as lists in call order, so a test can check the last value
// and also how often the controls were applied.
int32_t fb_frequency(SoundBuffer* self, uint32_t f) {
    as_fake(self)->frequencies.push_back(f);
    return platform::SOUND_OK;
}
int32_t fb_pan(SoundBuffer* self, int32_t p) {
    as_fake(self)->pans.push_back(p);
    return platform::SOUND_OK;
}
int32_t fb_volume(SoundBuffer* self, int32_t v) {
    as_fake(self)->volumes.push_back(v);
    return platform::SOUND_OK;
}
int32_t fb_restore(SoundBuffer* self) {
    as_fake(self)->restores++;
    return platform::SOUND_OK;
}
uint32_t fb_release(SoundBuffer* self) {
    FakeBuffer* b = as_fake(self);
    // The check for 0 keeps a surplus release from wrapping the unsigned count. The object is only
    // marked, not deleted, since the device still owns it.
    if (b->references > 0 && --b->references == 0) b->released = true;
    return b->references;
}

const platform::SoundBufferOperations fake_buffer_operations = {
    fb_lock,       fb_unlock,     fb_play,      fb_stop, fb_status, fb_position, fb_set_position,
    fb_get_format, fb_set_format, fb_frequency, fb_pan,  fb_volume, fb_restore,  fb_release,
};

// The device is not counted: its life belongs to the test that declared it, so both functions
// return a constant.
uint32_t fd_add_ref(SoundDevice*) { return 1; }
uint32_t fd_release(SoundDevice*) { return 1; }
int32_t fd_create_buffer(SoundDevice* self, const platform::SoundBufferDesc* desc, SoundBuffer** result) {
    FakeSoundDevice* d = as_fake(self);
    // On failure the result pointer is not written and no buffer is recorded.
    if (d->fail_buffers) return platform::SOUND_ERROR_OUT_OF_MEMORY;
    auto* b = new FakeBuffer;
    b->handle.interface.operations = &fake_buffer_operations;
    b->handle.owner = b;
    // A primary is described without a format, so none is copied here. A new primary replaces and
    // deletes the earlier one, whose pointer must not be used any more.
    if (desc->flags & platform::SOUND_BUFFER_PRIMARY) {
        b->primary = true;
        d->primaries_created++;
        delete d->primary;
        d->primary = b;
    } else {
        b->data.assign(desc->buffer_bytes, 0x55);  // not silence, so the silence fill shows
        b->format = *desc->format;
        d->buffers.push_back(b);
    }
    *result = &b->handle.interface;
    return platform::SOUND_OK;
}
int32_t fd_caps(SoundDevice*, platform::SoundDeviceCaps*) { return platform::SOUND_OK; }
int32_t fd_level(SoundDevice* self, void*, uint32_t level) {
    as_fake(self)->level = level;
    return platform::SOUND_OK;
}

const platform::SoundDeviceOperations fake_device_operations = {fd_add_ref, fd_release, fd_create_buffer,
                                                                fd_caps, fd_level};

}  // namespace

FakeSoundDevice::FakeSoundDevice() {
    handle.interface.operations = &fake_device_operations;
    handle.owner = this;
}
// Deletes the buffers whether or not they were released, so outputs using them have to be closed
// before this runs.
FakeSoundDevice::~FakeSoundDevice() {
    for (FakeBuffer* b : buffers) delete b;
    delete primary;
}

// ---- rings ----

void attach_ring(SoundTrack* slot, std::vector<uint8_t>& storage, uint32_t ring_bytes) {
    // The slot keeps raw pointers into the caller's vector, which must be neither resized nor
    // destroyed while the slot is fed from it.
    storage.assign(ring_bytes, 0);
    slot->ring_start = storage.data();
    slot->ring_end = storage.data() + ring_bytes;
    slot->ring_size = ring_bytes;
    set_ring_read_position(slot, storage.data());
    set_ring_write_position(slot, storage.data());
    // With all bits set the mask rounds nothing away, so the feed may take any number of bytes.
    slot->feed_alignment_mask = ~0u;
    // Reads the slot's sample size, so the output has to be opened, or the field set, before the
    // ring is attached.
    slot->output_8bit = slot->bits == 8;
}

// Stores samples low byte first and wraps at the end: in a 16-byte ring with the offset at 14, the
// first sample fills bytes 14 and 15 and the next starts at 0. Free room is not checked, so the
// caller must leave enough or unread sound is overwritten.
void push_samples(SoundTrack* slot, const int16_t* samples, uint32_t count) {
    uint8_t* write = ring_write_position(slot);
    size_t size = static_cast<size_t>(slot->ring_end - slot->ring_start);
    size_t offset = static_cast<size_t>(write - slot->ring_start);
    for (uint32_t i = 0; i < count; i++) {
        uint16_t bits = static_cast<uint16_t>(samples[i]);
        slot->ring_start[offset] = static_cast<uint8_t>(bits);
        slot->ring_start[(offset + 1) % size] = static_cast<uint8_t>(bits >> 8);
        offset = (offset + 2) % size;
    }
    // The position moves once, after the bytes are in place, so a reader never sees a sample that
    // is not yet written.
    set_ring_write_position(slot, slot->ring_start + offset);
}

}  // namespace kivo::test
