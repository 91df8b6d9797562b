/*
 * Stands in for a sound device by filling a slot's operations with functions that record what they
 * are given. open creates an output and files it under its slot, and the operations find it again
 * through test_output_of. Data passes from the feeder into region by way of get_space and is
 * copied to received by commit. The lists and the map are shared by the whole process until reset
 * empties them.
 */
#include "support/test_sound_output.h"

#include <cstring>
#include <map>
#include <memory>

namespace kivo::test_support {

// A single refused open clears this again.
bool fail_next_open = false;

namespace {

// Outputs live until reset, so a test can look at one whose movie was closed.
std::vector<std::unique_ptr<TestSoundOutput>>& all_outputs() {
    static std::vector<std::unique_ptr<TestSoundOutput>> all;
    return all;
}

// Opening a slot again replaces its entry here, while the earlier output stays in opened().
std::map<SoundTrack*, TestSoundOutput*>& outputs() {
    static std::map<SoundTrack*, TestSoundOutput*> by_slot;
    return by_slot;
}

int ready(SoundTrack* slot) {
    TestSoundOutput* out = test_output_of(slot);
    return out != nullptr && out->accepting && out->on && !out->paused ? 1 : 0;
}

int get_space(SoundTrack* slot, uint8_t** address, uint32_t* bytes) {
    TestSoundOutput* out = test_output_of(slot);
    if (out == nullptr) return 0;
    *address = out->region;
    *bytes = sizeof(out->region);
    return 1;
}

// Takes the bytes from the start of region, so they must have been written there since get_space
// and number at most 4096.
int commit(SoundTrack* slot, uint32_t bytes) {
    TestSoundOutput* out = test_output_of(slot);
    out->received.insert(out->received.end(), out->region, out->region + bytes);
    return 1;
}

void set_volume(SoundTrack*, uint32_t) {}
void set_pan(SoundTrack*, uint32_t) {}

// Returns the new state, not success: 1 when now paused, 0 when playing.
int pause(SoundTrack* slot, int p) {
    TestSoundOutput* out = test_output_of(slot);
    out->pause_calls += 1;
    out->paused = p != 0;
    return out->paused ? 1 : 0;
}

int on_off(SoundTrack* slot, int on) {
    TestSoundOutput* out = test_output_of(slot);
    out->on_off_calls += 1;
    out->on = on != 0;
    return out->on ? 1 : 0;
}

void close(SoundTrack* slot) {
    TestSoundOutput* out = test_output_of(slot);
    if (out != nullptr) out->closed = true;
}

int open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t,
         const SoundMovieLength*) {
    if (fail_next_open) {
        fail_next_open = false;
        return 0;
    }
    // Clears the slot before the fields are set, so those not named below are zero. A refused open
    // returns earlier and leaves the slot as it was.
    std::memset(static_cast<void*>(slot), 0, sizeof(SoundTrack));
    auto out = std::make_unique<TestSoundOutput>();
    out->slot = slot;
    out->sample_rate = sample_rate;
    out->bits = bits;
    out->channels = channels;
    slot->sample_rate = sample_rate;
    slot->bits = bits;
    slot->channels = channels;
    slot->feed_threshold = 0;
    slot->sound_on = 1;
    slot->operations = SoundOperations{ready, get_space, commit, set_volume, set_pan,
                                       pause, on_off,    close,  nullptr,    nullptr};
    // The raw pointers stay valid when the owner is moved into all_outputs, because the object
    // itself does not move.
    TestSoundOutput::opened().push_back(out.get());
    outputs()[slot] = out.get();
    all_outputs().push_back(std::move(out));
    return 1;
}

}  // namespace

std::vector<TestSoundOutput*>& TestSoundOutput::opened() {
    static std::vector<TestSoundOutput*> list;
    return list;
}

// Destroys the outputs, so pointers a test got from opened() or test_output_of must not be used
// afterwards.
void TestSoundOutput::reset() {
    opened().clear();
    outputs().clear();
    all_outputs().clear();
    fail_next_open = false;
}

SoundOpen test_sound_system(void*) { return open; }

TestSoundOutput* test_output_of(SoundTrack* slot) {
    auto it = outputs().find(slot);
    return it == outputs().end() ? nullptr : it->second;
}

}  // namespace kivo::test_support
