#pragma once
// The audio decoder's function record: the complex FFT under the transforms and the sample output,
// filled with the plain versions first and then by the processor's init from the feature word.
// Every version of an entry gives the same bits.
#include <cstdint>

#include "audio/complex_fft.h"
#include "audio/sample_output.h"

namespace kivo {

struct AudioFunctions {
    ComplexFft fft;
    SampleConverters samples;
};

void audio_functions_init_c(AudioFunctions* functions);
// The processor's versions for the feature word over what is there; its own file per processor
// family (a processor without one keeps the plain versions).
void audio_functions_init_arch(AudioFunctions* functions, uint32_t cpu);
// Both, in that order.
void audio_functions_init(AudioFunctions* functions, uint32_t cpu);

// The record for the feature word of the first call (cpu_flags()), kept for the process.
const AudioFunctions& audio_functions();

}  // namespace kivo
