// Processors without vector audio functions keep the plain record.
#include "audio/audio_functions.h"

namespace kivo {

void audio_functions_init_arch(AudioFunctions*, uint32_t) {}

}  // namespace kivo
