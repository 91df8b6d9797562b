#pragma once
// A sound track's slot. The movie core owns the ring of decoded 16-bit sound and the pacing
// fields; the output's open clears the whole slot, writes the format and feed figures, keeps its
// own state behind `output` and installs its operations last. The core then feeds the output through
// the operations (see sound/sound_feed.h) under the movie's sound lock.
#include <atomic>
#include <cstdint>

#include <cstddef>

namespace kivo {

struct AudioDecoder;
struct SoundTrack;

// What an output needs to know of the movie: its length, to start early when the whole movie
// holds less sound than the output's start threshold. A null movie, or a rate numerator or
// denominator of 0, means the length is not known.
struct SoundMovieLength {
    uint32_t frame_count;
    uint32_t rate_numerator;
    uint32_t rate_denominator;
};

// The open function of a back end: (slot, sample rate, bits, channels, flags, movie) -> 1 on
// success, 0 on failure (nothing is then left open and `close` must not be called). The flags are
// passed through unused.
using SoundOpen = int (*)(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels,
                          uint32_t flags, const SoundMovieLength* movie);

// A sound system: given a pointer-sized parameter, the back end's open function, or null when the
// back end cannot be used.
using SoundSystem = SoundOpen (*)(void* parameter);

// The output's operations, in this order. Every one takes the slot first.
struct SoundOperations {
    // Non-zero when the output can take more data now.
    int (*ready)(SoundTrack* slot);
    // 1 with a writable region (address and byte count) of the output.
    int (*get_space)(SoundTrack* slot, uint8_t** address, uint32_t* bytes);
    // Hands over the bytes written into the region; 1.
    int (*commit)(SoundTrack* slot, uint32_t bytes);
    // Volume: a non-negative level, 0 silent.
    void (*set_volume)(SoundTrack* slot, uint32_t volume);
    // Pan: 0 full left, 32768 centre, 65536 full right (larger acts as 65536).
    void (*set_pan)(SoundTrack* slot, uint32_t pan);
    // 1 pauses, 0 resumes; returns the paused state.
    int (*pause)(SoundTrack* slot, int pause);
    // 1 on, 0 off; returns the on state. Off silences and empties the output.
    int (*on_off)(SoundTrack* slot, int on);
    void (*close)(SoundTrack* slot);
    // Kept by the looping-buffer output only; null for the others.
    void (*set_speaker_volumes)(SoundTrack* slot, const uint32_t* values, uint32_t count);
    void (*set_channel_volumes)(SoundTrack* slot, const uint32_t* map, const uint32_t* volumes,
                                uint32_t count);
};

// Bytes a back end may keep in a slot for its own state (each back end checks that its state
// fits).
constexpr size_t SOUND_OUTPUT_STATE_BYTES = 192;

struct SoundTrack {
    // The movie core's ring of decoded 16-bit samples. The decoding side moves the write position
    // and the feed moves the read position: use the ring_* functions below for both.
    uint8_t* ring_write;
    uint32_t decoder_memory_size;
    uint32_t ring_size;
    uint8_t* ring_start;
    uint8_t* ring_end;
    AudioDecoder* decoder;
    uint8_t* ring_read;
    uint32_t file_sample_rate;

    // Written by the output's open, read by the core.
    uint32_t sample_rate;  // samples per second per channel
    uint32_t bits;         // 8 or 16
    uint32_t channels;     // 1 or 2
    // The core does not feed while its ring holds this many bytes or fewer (ring bytes), except at
    // the end of the movie.
    uint32_t feed_threshold;
    uint32_t sound_on;
    // Set by the output when playback ran dry; read and cleared with sound_track_take_underrun.
    uint32_t underrun;
    uint32_t output_latency;       // ms; both device outputs leave 0
    uint32_t feed_alignment_mask;  // outputs leave 0; the core turns 0 into all bits set

    // The core's.
    uint32_t output_8bit;     // 1 when bits is 8: the feed keeps each sample's high byte plus 128
    uint32_t playback_speed;  // 16.16, 0x10000 normal
    uint32_t sound_end_frame;
    uint32_t startup_bytes;

    // The back end's own state, which only the back end knows: its open points `output` into
    // `output_storage` (so a slot needs no allocation of its own and keeps the state until it is
    // opened again).
    void* output;
    alignas(8) unsigned char output_storage[SOUND_OUTPUT_STATE_BYTES];

    SoundOperations operations;
};

// The underrun mark crosses threads (set while feeding, read after each frame).
inline void sound_track_mark_underrun(SoundTrack* slot) {
    std::atomic_ref<uint32_t>(slot->underrun).store(1, std::memory_order_relaxed);
}
// 1 when the mark was set; clears it.
inline uint32_t sound_track_take_underrun(SoundTrack* slot) {
    return std::atomic_ref<uint32_t>(slot->underrun).exchange(0, std::memory_order_relaxed);
}

// The ring positions are each written by one side and read by the other.
inline uint8_t* ring_write_position(const SoundTrack* slot) {
    return std::atomic_ref<uint8_t*>(const_cast<uint8_t*&>(slot->ring_write)).load(std::memory_order_acquire);
}
inline void set_ring_write_position(SoundTrack* slot, uint8_t* position) {
    std::atomic_ref<uint8_t*>(slot->ring_write).store(position, std::memory_order_release);
}
inline uint8_t* ring_read_position(const SoundTrack* slot) {
    return std::atomic_ref<uint8_t*>(const_cast<uint8_t*&>(slot->ring_read)).load(std::memory_order_acquire);
}
inline void set_ring_read_position(SoundTrack* slot, uint8_t* position) {
    std::atomic_ref<uint8_t*>(slot->ring_read).store(position, std::memory_order_release);
}

// Bytes waiting in the ring (ring_end - ring_start is its size).
uint32_t sound_ring_used(const SoundTrack* slot);

// Sound bytes of the whole movie at this format (64-bit), or 0 when its length is not known.
uint64_t sound_total_bytes(uint32_t sample_rate, uint32_t bits, uint32_t channels,
                           const SoundMovieLength* movie);

}  // namespace kivo
