#include "platform/cpu_features.h"

#include <cstdlib>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kivo::platform {

bool cpuid(uint32_t leaf, CpuidRegisters* out) {
    *out = {0, 0, 0, 0};
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid checks both that the instruction exists and that the leaf is in range.
    if (__get_cpuid(leaf, &a, &b, &c, &d) == 0) return false;
    *out = {a, b, c, d};
    return true;
#else
    (void)leaf;
    return false;
#endif
}

bool simd_disabled_by_environment() {
    const char* value = std::getenv("KIVO_NO_SIMD");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace kivo::platform
