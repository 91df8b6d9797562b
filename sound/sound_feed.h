#pragma once
// Moving decoded sound from a track's ring into its output. The movie core calls this for every
// open slot with the movie's sound lock held.
#include <cstdint>

#include "sound/sound_track.h"

namespace kivo {

// Feeds while the output is ready. While `before_sound_end` (the movie's current frame is not past
// the slot's sound end frame) a ring holding `feed_threshold` bytes or fewer is left to fill up and
// the byte counts are ANDed with the feed alignment mask; after it, whatever the ring holds is fed.
// For an 8-bit output each 16-bit sample becomes its high byte plus 128. Returns the ring bytes
// consumed.
uint32_t sound_track_feed(SoundTrack* slot, bool before_sound_end);

// Copies `ring_bytes` bytes starting at `from` out of the ring [start, end), wrapping at its end,
// converted to unsigned 8-bit samples when `to_8bit`. Returns the bytes written to `to`.
uint32_t sound_copy_from_ring(uint8_t* to, const uint8_t* from, const uint8_t* start, const uint8_t* end,
                              uint32_t ring_bytes, bool to_8bit);

}  // namespace kivo
