#pragma once
// The process-wide choice of sound output. It is made before movies are opened and cannot be
// changed to another back end once any output has been opened.
#include <cstddef>
#include <cstdint>
#include <string>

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

// The back ends, one line each: the name the command lines use, a description, and the selector.
// The name lookup, the tool's help and its messages all come from this table.
struct SoundBackend {
    const char* name;
    const char* description;
    SoundSystem open;
};
extern const SoundBackend SOUND_BACKENDS[];
extern const size_t SOUND_BACKEND_COUNT;

// The selector for a name of the table (exactly, case included); null otherwise.
SoundSystem sound_system_by_name(const char* name);

// The names in table order, joined by `separator` except the last two, joined by `last_separator`
// ("waveout, directsound or silent" for ", " and " or ").
std::string sound_backend_names(const char* separator, const char* last_separator);

// Forgets the choice and the count, as at process start (for tests).
void reset_sound_system();

}  // namespace kivo
