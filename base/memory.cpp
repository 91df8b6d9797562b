#include "base/memory.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kivo {
namespace {

struct PlannedPiece {
    void** slot;
    size_t size;
};

// One thread plans allocations at a time, so the plan is unguarded.
struct Plan {
    std::vector<PlannedPiece> pieces;
    size_t total = 0;
};

Plan& plan() {
    static Plan p;
    return p;
}

size_t round_up_32(size_t n) { return (n + 31) & ~static_cast<size_t>(31); }

}  // namespace

void* mem_alloc(size_t size) {
    // No allocator can give more than PTRDIFF_MAX bytes; asking would only make a checking
    // allocator stop the process instead of failing the one request.
    if (size == 0 || size == SIZE_MAX || size > static_cast<size_t>(PTRDIFF_MAX) - 64) return nullptr;
    auto* start = static_cast<unsigned char*>(std::malloc(size + 64));
    if (start == nullptr) return nullptr;
    // First multiple of 32 that is at least 33 bytes in, so the offset is 33 to 64.
    uintptr_t base = reinterpret_cast<uintptr_t>(start);
    uintptr_t aligned = (base + 33 + 31) & ~static_cast<uintptr_t>(31);
    auto* block = start + (aligned - base);
    block[-1] = static_cast<unsigned char>(aligned - base);
    block[-2] = MEM_SOURCE_HEAP;
    return block;
}

void mem_free(void* block) {
    if (block == nullptr) return;
    auto* p = static_cast<unsigned char*>(block);
    std::free(p - p[-1]);
}

void plan_block(void** slot, size_t size) {
    Plan& pl = plan();
    size_t blocks = (size + 31) / 32;
    size_t stagger = ((pl.total / 32 - blocks + 1) % 32) * 32;
    size_t piece = round_up_32(size) + stagger;
    pl.total += piece;
    if (pl.pieces.capacity() == 0) pl.pieces.reserve(32);
    pl.pieces.push_back({slot, piece});
}

void* alloc_planned(size_t main_size) {
    Plan& pl = plan();
    size_t main_part = round_up_32(main_size);
    auto* block = static_cast<unsigned char*>(mem_alloc(main_part + pl.total));
    if (block != nullptr) {
        unsigned char* next = block + main_part;
        for (const PlannedPiece& piece : pl.pieces) {
            *piece.slot = next;
            next += piece.size;
        }
    }
    pl.pieces.clear();
    pl.total = 0;
    return block;
}

size_t planned_total() { return plan().total; }

}  // namespace kivo
