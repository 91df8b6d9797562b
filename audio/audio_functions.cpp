/*
 * Fills the record in two passes, plain entries first, so an entry the processor's init leaves
 * alone still points at working code; the shared record is built once, on first use.
 */
#include "audio/audio_functions.h"

#include "base/cpu.h"

namespace kivo {

void audio_functions_init_c(AudioFunctions* f) {
    f->fft = ComplexFft{complex_fft_forward_c, complex_fft_backward_c};
    f->samples = SampleConverters{convert_samples_mono_c, convert_samples_stereo_c};
}

void audio_functions_init(AudioFunctions* f, uint32_t cpu) {
    audio_functions_init_c(f);
    audio_functions_init_arch(f, cpu);
}

const AudioFunctions& audio_functions() {
    static const AudioFunctions chosen = [] {
        AudioFunctions f;
        audio_functions_init(&f, cpu_flags());
        return f;
    }();
    return chosen;
}

}  // namespace kivo
