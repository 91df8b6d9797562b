/*
 * Keeps one selector and the open function it gave, and sends each track's open through that
 * function. Successful opens are counted, and a nonzero count locks the choice of back end. The
 * helpers below measure a track's ring and the movie's sound length for the outputs and the feed.
 */
#include "sound/sound_system.h"

#include <cstring>

#include "sound/directsound.h"
#include "sound/silent.h"
#include "sound/waveout.h"

namespace kivo {
namespace {

// Touched only by the thread that opens and closes movies.
SoundSystem selector_in_use = nullptr;
SoundOpen open_in_use = nullptr;
uint32_t outputs_opened = 0;

}  // namespace

int set_sound_system(SoundSystem selector) {
    if (!selector) return 0;
    if (selector_in_use && selector != selector_in_use && outputs_opened != 0) return 0;
    selector_in_use = selector;
    SoundOpen open = selector(nullptr);
    // The selector is already current here even if it gives null, so 1 can mean that an earlier
    // selector's open function is still in use.
    if (open) open_in_use = open;
    return open_in_use ? 1 : 0;
}

SoundSystem current_sound_system() { return selector_in_use; }
SoundOpen current_sound_open() { return open_in_use; }

int sound_track_open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t flags,
                     const SoundMovieLength* movie) {
    if (!slot || !open_in_use) return 0;
    // A failed open is not counted, so another back end can still be chosen after it.
    if (!open_in_use(slot, sample_rate, bits, channels, flags, movie)) return 0;
    outputs_opened++;
    return 1;
}

uint32_t sound_outputs_opened() { return outputs_opened; }

// The header's extern declaration gives this const table external linkage; without it the table
// would be local to this file.
const SoundBackend SOUND_BACKENDS[] = {
    {"waveout", "queued buffers on the wave device", sound_system_waveout},
    {"directsound", "a looping sound buffer refilled behind its play cursor", sound_system_directsound},
    {"silent", "no device: takes the sound at the rate it would be played", sound_system_silent},
};
const size_t SOUND_BACKEND_COUNT = sizeof SOUND_BACKENDS / sizeof SOUND_BACKENDS[0];

SoundSystem sound_system_by_name(const char* name) {
    if (!name) return nullptr;
    for (const SoundBackend& b : SOUND_BACKENDS)
        if (std::strcmp(name, b.name) == 0) return b.open;
    return nullptr;
}

std::string sound_backend_names(const char* separator, const char* last_separator) {
    std::string list;
    for (size_t i = 0; i < SOUND_BACKEND_COUNT; ++i) {
        if (i > 0) list += i + 1 == SOUND_BACKEND_COUNT ? last_separator : separator;
        list += SOUND_BACKENDS[i].name;
    }
    return list;
}

// Open outputs are not closed, only forgotten.
void reset_sound_system() {
    selector_in_use = nullptr;
    open_in_use = nullptr;
    outputs_opened = 0;
}

// Equal positions count as empty, so a writer must never fill the ring completely. With a ring of
// 1000 bytes, read at 900 and write at 100, the result is 1000 - 800 = 200.
uint32_t sound_ring_used(const SoundTrack* slot) {
    const uint8_t* write = ring_write_position(slot);
    const uint8_t* read = ring_read_position(slot);
    if (!slot->ring_start || !write || !read) return 0;
    const size_t size = static_cast<size_t>(slot->ring_end - slot->ring_start);
    if (write >= read) return static_cast<uint32_t>(write - read);
    return static_cast<uint32_t>(size - static_cast<size_t>(read - write));
}

// Multiplies before dividing to keep fractional rates exact: 300 frames at 30000/1001 and 88200
// bytes per second give 882882 bytes. 0 stands for an unknown length, and a result too large for
// 64 bits is capped.
uint64_t sound_total_bytes(uint32_t sample_rate, uint32_t bits, uint32_t channels,
                           const SoundMovieLength* movie) {
    if (!movie || movie->rate_numerator == 0 || movie->rate_denominator == 0) return 0;
    uint64_t bytes_per_second = static_cast<uint64_t>(sample_rate) * bits / 8 * channels;
    // Wide enough that no frame count and rate can wrap it.
    unsigned __int128 total = static_cast<unsigned __int128>(bytes_per_second) * movie->frame_count *
                              movie->rate_denominator / movie->rate_numerator;
    return total > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(total);
}

}  // namespace kivo
