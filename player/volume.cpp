// The sound level the user sets, on every open track of the movie.
#include <cmath>

#include "player/player.h"
#include "player/test_hooks.h"

namespace kivo {

void apply_volume() {
    Movie* m = player.movie;
    if (m == nullptr) return;
    const bool silent = player.muted || player.volume < VOLUME_FLOOR;
    // The two outputs take their level differently: the queued buffers as an amplitude from 0 to
    // 65536, the looping buffer from 0 to 0x7FFF on a scale where a tenfold value is 33.3 dB.
    double value = 0;
    if (!silent && player.settings.wave_out)
        value = 65535.0 * std::pow(10.0, player.volume / 2000.0);
    else if (!silent)
        value = 32767.0 * std::pow(10.0, player.volume / 3333.3333);
    const auto level = static_cast<uint32_t>(std::lround(value));
    for (uint32_t k = 0; k < m->sound.open_track_count; ++k) {
        SoundTrack* slot = &m->sound.tracks[k];
        if (slot->operations.set_volume != nullptr) slot->operations.set_volume(slot, level);
    }
}

void change_volume(int32_t steps) {
    int32_t v = player.volume + steps * VOLUME_STEP;
    if (v > 0) v = 0;
    if (v < VOLUME_FLOOR - VOLUME_STEP) v = VOLUME_FLOOR - VOLUME_STEP;
    player.volume = v;
    player.muted = false;
    apply_volume();
    trace("volume %d", player.volume);
}

void toggle_mute() {
    player.muted = !player.muted;
    apply_volume();
    trace(player.muted ? "muted" : "unmuted");
}

void set_volume_percent(int percent) {
    if (percent <= 0)
        player.volume = VOLUME_FLOOR - VOLUME_STEP;
    else
        player.volume = static_cast<int32_t>(std::lround(2000.0 * std::log10(percent / 100.0)));
}

}  // namespace kivo
