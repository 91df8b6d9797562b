#pragma once
// The processor identification instruction and the switch that turns the SIMD paths off.
#include <cstdint>

namespace kivo::platform {

struct CpuidRegisters {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

// False when the processor has no identification instruction or the leaf is beyond its range;
// the registers are then all 0.
bool cpuid(uint32_t leaf, CpuidRegisters* out);

// True when KIVO_NO_SIMD=1 is in the environment.
bool simd_disabled_by_environment();

}  // namespace kivo::platform
