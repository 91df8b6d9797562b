/*
 * Checks single heap blocks and planned allocation, in which several pieces share one block.
 * plan_block registers a pointer and a size, and alloc_planned then makes one block for the main
 * part and the pieces and fills in the pointers. Freeing the main part releases the pieces too.
 * The running total outlives a test, so each planned test ends with an alloc_planned call, which
 * empties the plan.
 */
#include "base/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kivo {
namespace {

TEST(MemAlloc, RefusesZeroAndAllBitsSet) {
    EXPECT_EQ(mem_alloc(0), nullptr);
    EXPECT_EQ(mem_alloc(SIZE_MAX), nullptr);
    mem_free(nullptr);  // ignored
}

TEST(MemAlloc, AlignedWithOffsetByteAndSourceMark) {
    for (size_t size : {1u, 31u, 32u, 33u, 1000u, 65536u}) {
        auto* p = static_cast<unsigned char*>(mem_alloc(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
        EXPECT_GE(p[-1], 33);
        EXPECT_LE(p[-1], 64);
        EXPECT_EQ(p[-2], MEM_SOURCE_HEAP);
        p[size - 1] = 0xAB;  // the whole size is usable
        mem_free(p);
    }
}

TEST(PlannedAllocation, PiecesAreAlignedStaggeredAndDisjoint) {
    void* a = nullptr;
    void* b = nullptr;
    void* c = nullptr;
    plan_block(&a, 32);
    plan_block(&b, 32);
    plan_block(&c, 100);
    auto* main = static_cast<unsigned char*>(alloc_planned(10));
    ASSERT_NE(main, nullptr);
    auto* pa = static_cast<unsigned char*>(a);
    auto* pb = static_cast<unsigned char*>(b);
    auto* pc = static_cast<unsigned char*>(c);
    // The 10 bytes of the main part are rounded up to 32, and the first piece has no stagger.
    EXPECT_EQ(pa, main + 32);
    for (auto* p : {pa, pb, pc}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 32, 0u);
    EXPECT_NE(reinterpret_cast<uintptr_t>(pa) % 1024, reinterpret_cast<uintptr_t>(pb) % 1024);
    EXPECT_GE(pb, pa + 32);
    EXPECT_GE(pc, pb + 32);
    pc[99] = 1;
    EXPECT_EQ(planned_total(), 0u);
    mem_free(main);
}

TEST(PlannedAllocation, StaggerFollowsRunningTotal) {
    // T = 0, one block: no stagger. T = 32, one block: one block of stagger.
    void* a = nullptr;
    void* b = nullptr;
    plan_block(&a, 32);
    EXPECT_EQ(planned_total(), 32u);
    plan_block(&b, 32);
    // The second piece adds 32 bytes of stagger and 32 of its own: 32 + 64 = 96.
    EXPECT_EQ(planned_total(), 32u + 64u);
    mem_free(alloc_planned(0 + 1));
}

TEST(PlannedAllocation, FailureStillEmptiesThePlan) {
    void* a = nullptr;
    plan_block(&a, 64);
    EXPECT_EQ(alloc_planned(SIZE_MAX / 2), nullptr);
    EXPECT_EQ(planned_total(), 0u);
    // On failure the registered pointer stays null.
    EXPECT_EQ(a, nullptr);
    void* b = nullptr;
    plan_block(&b, 32);
    EXPECT_EQ(planned_total(), 32u);  // starts again from a total of 0
    mem_free(alloc_planned(32));
}

}  // namespace
}  // namespace kivo
