/*
 * Works out which SIMD extensions the processor reports through CPUID and keeps the answer for
 * later calls. Without MMX none of the other extensions is reported, and SSE2 counts only together
 * with SSE.
 */
#include "video/processor_features.h"

#include <atomic>

#include "platform/cpu_features.h"

namespace kivo {
namespace {

// One word tells whether detection ran, the other carries the bits; both get the same value.
std::atomic<uint32_t> features_detected{0};
std::atomic<uint32_t> feature_word{0};

constexpr uint32_t EDX_MMX = 1u << 23;
constexpr uint32_t EDX_SSE = 1u << 25;
constexpr uint32_t EDX_SSE2 = 1u << 26;
constexpr uint32_t EDX_3DNOW = 1u << 31;

}  // namespace

uint32_t detect_processor_features() {
    if (platform::simd_disabled_by_environment()) return 0;
    platform::CpuidRegisters leaf1;
    if (!platform::cpuid(1, &leaf1) || (leaf1.edx & EDX_MMX) == 0) return 0;
    uint32_t word = PROCESSOR_MMX;
    if (leaf1.edx & EDX_SSE) {
        word |= PROCESSOR_SSE;
        if (leaf1.edx & EDX_SSE2) word |= PROCESSOR_SSE2;
    }
    platform::CpuidRegisters extended;
    // Leaf 0x80000000 returns the highest extended leaf in eax, so the leaf with the 3DNow! bit is
    // asked for only where it exists.
    if (platform::cpuid(0x80000000u, &extended) && extended.eax > 0x80000000u) {
        platform::CpuidRegisters amd;
        if (platform::cpuid(0x80000001u, &amd) && (amd.edx & EDX_3DNOW)) word |= PROCESSOR_3DNOW;
    }
    return word;
}

uint32_t processor_features() {
    if (features_detected.load(std::memory_order_acquire) == 0) {
        uint32_t word = detect_processor_features() | PROCESSOR_DETECTED;
        feature_word.store(word, std::memory_order_relaxed);
        // Stored last with release order, paired with the acquire load above: a thread that sees
        // it non-zero also sees feature_word filled.
        features_detected.store(word, std::memory_order_release);
    }
    return feature_word.load(std::memory_order_relaxed);
}

}  // namespace kivo
