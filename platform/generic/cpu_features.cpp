// Processors without an identification instruction the library knows: no features.
#include "platform/cpu_features.h"

namespace kivo::platform {

bool cpuid(uint32_t, CpuidRegisters* out) {
    *out = {0, 0, 0, 0};
    return false;
}

bool cpuid(uint32_t, uint32_t, CpuidRegisters* out) {
    *out = {0, 0, 0, 0};
    return false;
}

bool os_saves_wide_vector_state() { return false; }

bool os_saves_512bit_vector_state() { return false; }

}  // namespace kivo::platform
