// The x86 audio functions: SSE2 FFT stages and sample output.
#include "audio/audio_functions.h"
#include "audio/x86/complex_fft_sse2.h"
#include "audio/x86/sample_output_sse2.h"
#include "base/cpu.h"

namespace kivo {

void audio_functions_init_arch(AudioFunctions* f, uint32_t cpu) {
    if (!(cpu & CPU_SSE2)) return;
    f->fft = ComplexFft{complex_fft_forward_sse2, complex_fft_backward_sse2};
    f->samples = SampleConverters{convert_samples_mono_sse2, convert_samples_stereo_sse2};
}

}  // namespace kivo
