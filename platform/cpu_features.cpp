#include "platform/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define KIVO_PLATFORM_CPUID 1
#else
#define KIVO_PLATFORM_CPUID 0
#endif

namespace kivo::platform {

bool cpuid(uint32_t leaf, CpuidRegisters* out) { return cpuid(leaf, 0, out); }

bool cpuid(uint32_t leaf, uint32_t subleaf, CpuidRegisters* out) {
    *out = {0, 0, 0, 0};
#if KIVO_PLATFORM_CPUID
    // The highest leaf of the leaf's range: __get_cpuid_max checks that the instruction exists.
    unsigned top = __get_cpuid_max(leaf & 0x80000000u, nullptr);
    if (top == 0 || top < leaf) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subleaf, a, b, c, d);
    *out = {a, b, c, d};
    return true;
#else
    (void)leaf;
    (void)subleaf;
    return false;
#endif
}

bool os_saves_wide_vector_state() {
#if KIVO_PLATFORM_CPUID
    constexpr uint32_t ECX_OSXSAVE = 1u << 27;
    CpuidRegisters leaf1;
    if (!cpuid(1, &leaf1) || (leaf1.ecx & ECX_OSXSAVE) == 0) return false;
    uint32_t low = 0, high = 0;
    // XGETBV with ECX = 0: the register state the operating system saves (bit 1 SSE, bit 2 AVX).
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    (void)high;
    return (low & 0x6u) == 0x6u;
#else
    return false;
#endif
}

}  // namespace kivo::platform
