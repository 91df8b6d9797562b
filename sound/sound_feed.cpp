#include "sound/sound_feed.h"

#include <algorithm>
#include <cstring>

namespace kivo {
namespace {

// The output never overlaps the ring, which lets the compiler work on many samples at once.
void keep_high_bytes(uint8_t* __restrict to, const uint8_t* __restrict pairs, uint32_t samples) {
    for (uint32_t i = 0; i < samples; i++) to[i] = static_cast<uint8_t>(pairs[2 * i + 1] + 128);
}

}  // namespace

uint32_t sound_copy_from_ring(uint8_t* to, const uint8_t* from, const uint8_t* start, const uint8_t* end,
                              uint32_t ring_bytes, bool to_8bit) {
    const size_t size = static_cast<size_t>(end - start);
    size_t offset = static_cast<size_t>(from - start);
    if (!to_8bit) {
        size_t first = std::min<size_t>(ring_bytes, size - offset);
        std::memcpy(to, from, first);
        std::memcpy(to + first, start, ring_bytes - first);
        return ring_bytes;
    }
    // Little-endian samples: the high byte is the second of each pair. The ring is converted in
    // the runs before and after its end; a sample cut by the end is put together by hand.
    const uint32_t samples = ring_bytes / 2;
    uint32_t done = 0;
    while (done < samples) {
        size_t to_end = size - offset;
        if (to_end == 1) {
            to[done++] = static_cast<uint8_t>(start[0] + 128);
            offset = 1;
            continue;
        }
        uint32_t run = static_cast<uint32_t>(std::min<size_t>(samples - done, to_end / 2));
        keep_high_bytes(to + done, start + offset, run);
        done += run;
        offset += 2 * static_cast<size_t>(run);
        if (offset >= size) offset -= size;
    }
    return samples;
}

uint32_t sound_track_feed(SoundTrack* slot, bool before_sound_end) {
    if (!slot || !slot->operations.ready || !slot->ring_start) return 0;
    const bool to_8bit = slot->output_8bit != 0;
    const size_t size = static_cast<size_t>(slot->ring_end - slot->ring_start);
    uint32_t consumed = 0;
    while (slot->operations.ready(slot)) {
        uint32_t used = sound_ring_used(slot);
        if (used <= slot->feed_threshold && (before_sound_end || used == 0)) break;
        uint8_t* destination = nullptr;
        uint32_t region = 0;
        if (!slot->operations.get_space(slot, &destination, &region) || !destination || region == 0) break;
        uint64_t wanted = to_8bit ? static_cast<uint64_t>(region) * 2 : region;
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(wanted, used));
        if (before_sound_end) n &= to_8bit ? slot->feed_alignment_mask << 1 : slot->feed_alignment_mask;
        if (to_8bit) n &= ~1u;  // whole samples only
        uint8_t* read = ring_read_position(slot);
        uint32_t written =
            sound_copy_from_ring(destination, read, slot->ring_start, slot->ring_end, n, to_8bit);
        size_t offset = static_cast<size_t>(read - slot->ring_start) + n;
        if (offset >= size) offset -= size;
        set_ring_read_position(slot, slot->ring_start + offset);
        consumed += n;
        slot->operations.commit(slot, written);
        if (n == 0) break;  // an alignment mask left nothing to move: wait for more sound
    }
    return consumed;
}

}  // namespace kivo
