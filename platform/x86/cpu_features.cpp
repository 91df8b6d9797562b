// The identification instruction of x86 processors and the XGETBV register-state query.
#include "platform/cpu_features.h"

#include <cpuid.h>

namespace kivo::platform {

bool cpuid(uint32_t leaf, CpuidRegisters* out) { return cpuid(leaf, 0, out); }

bool cpuid(uint32_t leaf, uint32_t subleaf, CpuidRegisters* out) {
    *out = {0, 0, 0, 0};
    // The highest leaf of the leaf's range: __get_cpuid_max checks that the instruction exists.
    unsigned top = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    if (top == 0 || top < leaf) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    *out = {a, b, c, d};
    return true;
}

namespace {

// XGETBV with ECX = 0: the register state the operating system saves (bit 1 SSE, bit 2 AVX, bits
// 5-7 the opmask registers and the two parts of the 512-bit state); 0 without OSXSAVE.
uint32_t saved_register_state() {
    constexpr uint32_t ECX_OSXSAVE = 1u << 27;
    CpuidRegisters leaf1;
    if (!cpuid(1, &leaf1) || (leaf1.ecx & ECX_OSXSAVE) == 0) return 0;
    uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    return low;
}

}  // namespace

bool os_saves_wide_vector_state() { return (saved_register_state() & 0x6u) == 0x6u; }

bool os_saves_512bit_vector_state() { return (saved_register_state() & 0xE6u) == 0xE6u; }

}  // namespace kivo::platform
