/*
 * Combines what CPUID reports with a mask of allowed features. The detected word is computed on
 * demand and cached in two atomics, while the mask comes from the environment at the first
 * cpu_flags() or from set_cpu_mask(). No lock is taken: threads racing to detect store equal
 * words, and a compare-exchange picks one thread's mask for everybody.
 */
#include "base/cpu.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cpu_features.h"

namespace kivo {
namespace {

// One word tells whether detection ran, the other carries the bits; both get the same value.
std::atomic<uint32_t> features_detected{0};
std::atomic<uint32_t> feature_word{0};

// The mask starts unread; the first cpu_flags() reads the environment.
constexpr uint32_t MASK_UNREAD = 0xFFFFFFFFu;
std::atomic<uint32_t> g_mask{MASK_UNREAD};

constexpr uint32_t EDX_MMX = 1u << 23;
constexpr uint32_t EDX_SSE = 1u << 25;
constexpr uint32_t EDX_SSE2 = 1u << 26;
constexpr uint32_t EDX_3DNOW = 1u << 31;
constexpr uint32_t EBX7_AVX2 = 1u << 5;
constexpr uint32_t EBX7_AVX512F = 1u << 16;
constexpr uint32_t EBX7_AVX512BW = 1u << 30;

struct FeatureName {
    const char* name;
    uint32_t bit;
};
constexpr FeatureName FEATURE_NAMES[] = {
    {"mmx", CPU_MMX},   {"3dnow", CPU_3DNOW}, {"sse", CPU_SSE},
    {"sse2", CPU_SSE2}, {"avx2", CPU_AVX2},   {"avx512", CPU_AVX512},
};

bool parse_number(const char* text, uint32_t* out) {
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 0);
    // Rejects empty digits, trailing text and values over 32 bits. "3dnow" stops after the 3, so
    // it fails here and is then looked up as a name.
    if (end == text || *end != '\0' || errno != 0 || v > 0xFFFFFFFFul) return false;
    *out = static_cast<uint32_t>(v) & CPU_ALL;
    return true;
}

}  // namespace

uint32_t detect_processor_features() {
    platform::CpuidRegisters leaf1;
    if (!platform::cpuid(1, &leaf1) || (leaf1.edx & EDX_MMX) == 0) return 0;
    uint32_t word = CPU_MMX;
    if (leaf1.edx & EDX_SSE) {
        word |= CPU_SSE;
        if (leaf1.edx & EDX_SSE2) word |= CPU_SSE2;
    }
    platform::CpuidRegisters extended;
    // Leaf 0x80000000 returns the highest extended leaf in eax, so 0x80000001 is queried only
    // where it exists.
    if (platform::cpuid(0x80000000u, &extended) && extended.eax > 0x80000000u) {
        platform::CpuidRegisters amd;
        if (platform::cpuid(0x80000001u, &amd) && (amd.edx & EDX_3DNOW)) word |= CPU_3DNOW;
    }
    platform::CpuidRegisters leaf7;
    if ((word & CPU_SSE2) && platform::cpuid(7, 0, &leaf7) && (leaf7.ebx & EBX7_AVX2) &&
        platform::os_saves_wide_vector_state())
        word |= CPU_AVX2;
    // leaf7 is filled in whenever CPU_AVX2 is set, so testing that bit first also keeps this from
    // reading unset registers.
    if ((word & CPU_AVX2) && (leaf7.ebx & EBX7_AVX512F) && (leaf7.ebx & EBX7_AVX512BW) &&
        platform::os_saves_512bit_vector_state())
        word |= CPU_AVX512;
    return word;
}

uint32_t processor_features() {
    if (features_detected.load(std::memory_order_acquire) == 0) {
        uint32_t word = detect_processor_features() | CPU_DETECTED;
        feature_word.store(word, std::memory_order_relaxed);
        // Stored last with release order: a thread whose acquire load sees a nonzero value here
        // also sees feature_word. CPU_DETECTED keeps the value nonzero even without features.
        features_detected.store(word, std::memory_order_release);
    }
    return feature_word.load(std::memory_order_relaxed);
}

bool parse_cpu_mask(const char* text, uint32_t* mask) {
    if (text == nullptr || *text == '\0') return false;
    if (parse_number(text, mask)) return true;
    uint32_t bits = 0;
    const char* p = text;
    while (true) {
        // For "sse,sse2" the length is 3, then p moves on by 4 to "sse2". A trailing or doubled
        // separator leaves a name of length 0, which matches nothing and rejects the whole text.
        size_t len = std::strcspn(p, ",+");
        bool known = false;
        for (const FeatureName& f : FEATURE_NAMES) {
            // Comparing lengths first stops "sse" from matching the start of "sse2".
            if (std::strlen(f.name) == len && std::strncmp(p, f.name, len) == 0) {
                bits |= f.bit;
                known = true;
            }
        }
        if (!known) return false;
        if (p[len] == '\0') break;
        p += len + 1;
    }
    *mask = bits;
    return true;
}

uint32_t cpu_mask_from_environment(bool* value_ok) {
    if (value_ok) *value_ok = true;
    uint32_t mask = CPU_ALL;
    const char* off = std::getenv("KIVO_NO_SIMD");
    if (off != nullptr && std::strcmp(off, "1") == 0) mask = 0;
    if (const char* text = std::getenv("KIVO_CPU_MASK")) {
        uint32_t asked = 0;
        if (parse_cpu_mask(text, &asked)) {
            // An AND, so a mask already cleared by KIVO_NO_SIMD stays 0 whatever is asked.
            mask &= asked;
        } else {
            mask = 0;
            if (value_ok) *value_ok = false;
        }
    }
    return mask;
}

uint32_t cpu_flags() {
    uint32_t mask = g_mask.load(std::memory_order_acquire);
    if (mask == MASK_UNREAD) {
        bool ok = true;
        uint32_t wanted = cpu_mask_from_environment(&ok);
        uint32_t expected = MASK_UNREAD;
        // Only the thread that installs the mask prints the warning; a failed exchange leaves the
        // mask already stored in expected.
        if (g_mask.compare_exchange_strong(expected, wanted, std::memory_order_acq_rel)) {
            if (!ok)
                std::fprintf(stderr, "KIVO_CPU_MASK: cannot read \"%s\"; SIMD off\n",
                             std::getenv("KIVO_CPU_MASK"));
            mask = wanted;
        } else {
            mask = expected;
        }
    }
    return processor_features() & mask & CPU_ALL;
}

uint32_t set_cpu_mask(uint32_t mask) {
    cpu_flags();  // the environment's mask is read first so that it can be given back
    // Cutting to CPU_ALL turns 0xFFFFFFFF into 0x3F, so a caller can't store MASK_UNREAD and
    // trigger another environment read.
    return g_mask.exchange(mask & CPU_ALL, std::memory_order_acq_rel);
}

}  // namespace kivo
