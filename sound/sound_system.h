#pragma once
// The process-wide choice of sound output. It is made before movies are opened and cannot be
// changed to another back end once any output has been opened.
#include <cstdint>

#include "sound/sound_track.h"

namespace kivo {

// 1 when an open function is available afterwards. Null: 0. A selector other than the current one
// is refused (0, nothing changes) once any output was opened in the process, even a closed one.
// Otherwise the selector becomes current and is called with null; its non-null result becomes the
// current open function (a null result keeps the previous one).
int set_sound_system(SoundSystem selector);

SoundSystem current_sound_system();
SoundOpen current_sound_open();

// Opens an output for the slot with the current open function, counting it when it opens.
// 0 without an open function or when the output cannot be opened (the track then plays silently).
int sound_track_open(SoundTrack* slot, uint32_t sample_rate, uint32_t bits, uint32_t channels, uint32_t flags,
                     const SoundMovieLength* movie);

// Outputs opened since the process started (never decreased).
uint32_t sound_outputs_opened();

// The selector for a name of the command line: "waveout", "directsound" or "silent"; null otherwise.
SoundSystem sound_system_by_name(const char* name);

// Forgets the choice and the count, as at process start (for tests).
void reset_sound_system();

}  // namespace kivo
