#pragma once
// The library's allocator: every block is 32-byte aligned; objects made of several arrays are
// planned piece by piece and then allocated as one block.
#include <cstddef>

namespace kivo {

constexpr size_t MEM_ALIGNMENT = 32;
// Source marks kept in the byte before the offset byte.
constexpr unsigned char MEM_SOURCE_HEAP = 0;
constexpr unsigned char MEM_SOURCE_CALLER = 3;

// Size 0 or all bits set gives null; so does an exhausted heap.
void* mem_alloc(size_t size);
// Null is ignored.
void mem_free(void* block);

// Announces one piece of the next planned allocation; alloc_planned stores the piece's address in *slot.
void plan_block(void** slot, size_t size);
template <typename T>
void plan_block(T** slot, size_t size) {
    plan_block(reinterpret_cast<void**>(slot), size);
}
// Allocates the main part with every planned piece behind it; empties the plan either way.
void* alloc_planned(size_t main_size);

// Bytes planned so far (the running total the stagger is computed from).
size_t planned_total();

}  // namespace kivo
