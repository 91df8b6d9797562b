#pragma once
// The processor identification instruction and the operating system's support for wide registers.
#include <cstdint>

namespace kivo::platform {

struct CpuidRegisters {
    uint32_t eax;
    uint32_t ebx;
    uint32_t ecx;
    uint32_t edx;
};

// False when the processor has no identification instruction or the leaf is beyond its range;
// the registers are then all 0. The sub-leaf matters only for the leaves that have them (7).
bool cpuid(uint32_t leaf, CpuidRegisters* out);
bool cpuid(uint32_t leaf, uint32_t subleaf, CpuidRegisters* out);

// True when the operating system saves the 256-bit vector registers across task switches
// (without that, using them is unsafe even on a processor that has them).
bool os_saves_wide_vector_state();
// True when it also saves the 512-bit registers and the mask registers (opmask, the upper halves of
// the first 16 and the 16 further registers).
bool os_saves_512bit_vector_state();

}  // namespace kivo::platform
