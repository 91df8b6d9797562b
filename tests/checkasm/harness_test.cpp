#include <set>
#include <utility>

#include "base/cpu.h"
#include "checkasm.h"

namespace kivo::checkasm {

std::vector<Family>& families() {
    static std::vector<Family> list;
    return list;
}

namespace {

// The feature levels a record can be filled for: each step adds features, up to all the
// processor has. Levels that give the same word as the one before are left out.
std::vector<uint32_t> feature_levels() {
    const uint32_t have = processor_features() & CPU_ALL;
    std::vector<uint32_t> levels;
    for (uint32_t level : {CPU_MMX | CPU_SSE | CPU_SSE2, CPU_ALL & ~CPU_AVX512, CPU_ALL}) {
        uint32_t word = have & level;
        if (word != 0 && (levels.empty() || levels.back() != word)) levels.push_back(word);
    }
    return levels;
}

TEST(Checkasm, EveryFamilyIsRegistered) {
    std::set<std::string> names;
    for (const Family& f : families()) names.insert(f.name);
    for (const char* wanted :
         {"convert_rows", "convert_packers", "convert_runs", "audio_fft", "audio_samples", "video_kernels"})
        EXPECT_EQ(names.count(wanted), 1u) << wanted;
}

TEST(Checkasm, EverySlotOfEveryRecordAgainstThePlainMember) {
    for (const Family& f : families()) {
        for (uint32_t cpu : feature_levels()) {
            for (int slot = 0; slot < f.slot_count; ++slot) {
                if (!f.differs(slot, cpu)) continue;
                SCOPED_TRACE(std::string(f.name) + "." + f.slot_name(slot) + " features 0x" + [cpu] {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "%x", cpu);
                    return std::string(hex);
                }());
                std::mt19937 rng(static_cast<uint32_t>(1000 * slot) + cpu);
                f.check(SlotCheck{slot, cpu, &rng});
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

TEST(Checkasm, TheVectorMembersAreInstalledWhereTheProcessorHasThem) {
    // A processor's init that installs nothing would leave the walk above with nothing to compare.
    if ((processor_features() & CPU_SSE2) == 0) GTEST_SKIP() << "no SSE2";
    for (const Family& f : families()) {
        int differing = 0;
        for (int slot = 0; slot < f.slot_count; ++slot)
            differing += f.differs(slot, processor_features()) ? 1 : 0;
        const std::string name = f.name;
        if (name == "convert_rows" || name == "convert_packers" || name == "audio_fft" ||
            name == "audio_samples") {
            EXPECT_EQ(differing, f.slot_count) << name;
        }
        // The block kernels need SSE2, the transforms AVX2 as well.
        if (name == "video_kernels") {
            EXPECT_EQ(differing, (processor_features() & CPU_AVX2) ? f.slot_count : f.slot_count - 3) << name;
        }
    }
}

TEST(Checkasm, ThePlainRecordIsWhatAnEmptyFeatureWordGives) {
    // With no features no slot may hold anything but the plain member: the KIVO_NO_SIMD path.
    for (const Family& f : families())
        for (int slot = 0; slot < f.slot_count; ++slot)
            EXPECT_FALSE(f.differs(slot, 0)) << f.name << "." << f.slot_name(slot);
}

}  // namespace
}  // namespace kivo::checkasm
