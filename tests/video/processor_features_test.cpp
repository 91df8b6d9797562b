/*
 * Checks the feature word two ways: processor_features() must carry the PROCESSOR_DETECTED marker
 * and stay equal between calls, while detect_processor_features() returns bare feature bits that
 * must be consistent with each other.
 */
#include "video/processor_features.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kivo {
namespace {

TEST(ProcessorFeatures, DetectedOnceWithTheMarkerAndOffByEnvironment) {
    const uint32_t word = processor_features();
    EXPECT_EQ(word & PROCESSOR_DETECTED, PROCESSOR_DETECTED);
    EXPECT_EQ(processor_features(), word);
    const uint32_t detected = detect_processor_features();
    EXPECT_EQ(detected & PROCESSOR_DETECTED, 0u);
    // SSE2 is only reported with SSE, and both only with MMX.
    if (detected & PROCESSOR_SSE2) {
        EXPECT_TRUE(detected & PROCESSOR_SSE);
    }
    if (detected & (PROCESSOR_SSE | PROCESSOR_3DNOW)) {
        EXPECT_TRUE(detected & PROCESSOR_MMX);
    }
#if defined(__x86_64__)
    // With the variable already set, detection gives 0 and these bits would be missing.
    if (std::getenv("KIVO_NO_SIMD") == nullptr) {
        EXPECT_EQ(detected & (PROCESSOR_MMX | PROCESSOR_SSE | PROCESSOR_SSE2),
                  PROCESSOR_MMX | PROCESSOR_SSE | PROCESSOR_SSE2);  // every 64-bit x86 has them
    }
#endif
    // Comes last, since the checks above need the environment as it was.
    setenv("KIVO_NO_SIMD", "1", 1);
    EXPECT_EQ(detect_processor_features(), 0u);
    unsetenv("KIVO_NO_SIMD");
}

}  // namespace
}  // namespace kivo
