// The feature word and its mask.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/cpu.h"

namespace kivo {
namespace {

// Checks the processor feature word and the masks that narrow it. Detection must give the same
// word each time, with a marker bit added and each feature bringing the ones it builds on. Masks
// come from parsed text, from two environment variables or from set_cpu_mask, and cpu_flags must
// give the features left after masking. The last test changes process-wide state and puts it back
// before it ends.
TEST(CpuFlags, DetectedOnceWithTheMarkerAndFeaturesImplyTheirBase) {
    const uint32_t word = processor_features();
    EXPECT_EQ(word & CPU_DETECTED, CPU_DETECTED);
    EXPECT_EQ(processor_features(), word);
    const uint32_t detected = detect_processor_features();
    EXPECT_EQ(detected | CPU_DETECTED, word);
    if (detected & CPU_AVX512) {
        EXPECT_TRUE(detected & CPU_AVX2);  // the AVX-512 rows fall back on the AVX2 ones
    }
    if (detected & CPU_AVX2) {
        EXPECT_TRUE(detected & CPU_SSE2);
    }
    if (detected & CPU_SSE2) {
        EXPECT_TRUE(detected & CPU_SSE);
    }
    if (detected & (CPU_SSE | CPU_3DNOW)) {
        EXPECT_TRUE(detected & CPU_MMX);
    }
#if defined(__x86_64__)
    EXPECT_EQ(detected & (CPU_MMX | CPU_SSE | CPU_SSE2), CPU_MMX | CPU_SSE | CPU_SSE2);  // every 64-bit x86
#endif
}

TEST(CpuFlags, MaskValuesByNumberAndByName) {
    // The numeric rows fix the bit values: 12 and 0x18 share only 8, which is SSE2, leaving 4 for
    // SSE and 16 for AVX2.
    struct Case {
        const char* text;
        bool ok;
        uint32_t mask;
    } cases[] = {
        {"0", true, 0},
        {"0x18", true, CPU_SSE2 | CPU_AVX2},
        {"12", true, CPU_SSE | CPU_SSE2},
        {"0xFFFFFFFF", true, CPU_ALL},  // bits beyond the known ones are dropped
        {"sse2", true, CPU_SSE2},
        {"mmx,sse,sse2", true, CPU_MMX | CPU_SSE | CPU_SSE2},
        {"3dnow+avx2", true, CPU_3DNOW | CPU_AVX2},
        {"sse2,avx2,avx512", true, CPU_SSE2 | CPU_AVX2 | CPU_AVX512},
        {"0x20", true, CPU_AVX512},
        {"avx51", false, 0},
        {"", false, 0},
        {"sse3", false, 0},
        {"sse2,", false, 0},
        {"0x1z", false, 0},
        {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        // A marker value that no case expects, so a failed parse is seen to leave the caller's
        // mask untouched.
        uint32_t mask = 0x1234;
        EXPECT_EQ(parse_cpu_mask(c.text, &mask), c.ok) << c.text;
        EXPECT_EQ(mask, c.ok ? c.mask : 0x1234u) << c.text;
    }
}

TEST(CpuFlags, EnvironmentAndTestHookMaskTheWord) {
    const char* saved_off = std::getenv("KIVO_NO_SIMD");
    const char* saved_mask = std::getenv("KIVO_CPU_MASK");
    // Copied because setenv and unsetenv may invalidate the text getenv returned; afterwards the
    // old pointers are only tested for null.
    std::string off = saved_off ? saved_off : "", mask = saved_mask ? saved_mask : "";
    unsetenv("KIVO_NO_SIMD");
    unsetenv("KIVO_CPU_MASK");
    EXPECT_EQ(cpu_mask_from_environment(), CPU_ALL);
    setenv("KIVO_NO_SIMD", "1", 1);
    EXPECT_EQ(cpu_mask_from_environment(), 0u);
    // A value of "0" counts as not asking for plain code, so the mask alone decides.
    setenv("KIVO_NO_SIMD", "0", 1);
    setenv("KIVO_CPU_MASK", "sse,sse2", 1);
    EXPECT_EQ(cpu_mask_from_environment(), CPU_SSE | CPU_SSE2);
    setenv("KIVO_NO_SIMD", "1", 1);
    EXPECT_EQ(cpu_mask_from_environment(), 0u);  // both given: what both allow
    unsetenv("KIVO_NO_SIMD");
    setenv("KIVO_CPU_MASK", "fast", 1);
    // Starts true, so the test proves that the unknown name clears it. Such a mask turns all
    // features off instead of being ignored.
    bool ok = true;
    EXPECT_EQ(cpu_mask_from_environment(&ok), 0u);
    EXPECT_FALSE(ok);
    // The checks above are EXPECT, which carry on after a failure, so the environment is restored
    // either way.
    if (saved_off)
        setenv("KIVO_NO_SIMD", off.c_str(), 1);
    else
        unsetenv("KIVO_NO_SIMD");
    if (saved_mask)
        setenv("KIVO_CPU_MASK", mask.c_str(), 1);
    else
        unsetenv("KIVO_CPU_MASK");

    // set_cpu_mask returns the mask it replaces, which is what allows the restore below.
    const uint32_t before = set_cpu_mask(CPU_SSE2);
    EXPECT_EQ(cpu_flags(), processor_features() & CPU_SSE2);
    EXPECT_EQ(set_cpu_mask(0), CPU_SSE2);
    EXPECT_EQ(cpu_flags(), 0u);
    set_cpu_mask(before);
    EXPECT_EQ(cpu_flags(), processor_features() & before & CPU_ALL);
}

}  // namespace
}  // namespace kivo
