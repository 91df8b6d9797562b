/*
 * Connects a reader to the service thread: the lock hooks forward to the mutex of its embedded
 * node, and the two callbacks step from the node back to the reader, one to rate its need for
 * data, the other to read.
 */
#include <cstddef>
#include <type_traits>

#include "input/reader.h"
#include "platform/thread.h"

namespace kivo {
namespace {

static_assert(std::is_standard_layout_v<Reader>, "the node is found inside its reader by offset");

Reader* reader_of(ServiceNode* node) {
    return reinterpret_cast<Reader*>(reinterpret_cast<unsigned char*>(node) - offsetof(Reader, service_node));
}

void node_lock(Reader* r) { service_node_lock(&r->service_node); }
int node_try_lock(Reader* r) { return service_node_try_lock(&r->service_node); }
void node_unlock(Reader* r) { service_node_unlock(&r->service_node); }
void node_yield(Reader*) { platform::sleep_ms(0); }

}  // namespace

void reader_install_node_lock_hooks(Reader* reader) {
    if (reader == nullptr) return;
    reader->lock = node_lock;
    reader->try_lock = node_try_lock;
    reader->unlock = node_unlock;
    reader->yield_hook = node_yield;
}

uint32_t reader_node_query(ServiceNode* node, uint32_t tick) {
    Reader* r = reader_of(node);
    // A suspended reader reads nothing, so asking again would only spin the pass.
    if (r->end_of_data.load() || r->suspended.load()) return 0;
    // The 1 added on both sides prevents division by zero and makes a goal of 0 count as full: 0
    // of 0 gives 100, 49 of 199 gives 25.
    uint64_t fill = (uint64_t{r->buffered.load()} + 1) * 100u / (uint64_t{r->buffer_goal.load()} + 1);
    if (fill < 50) return 0xFFFFFFFFu - static_cast<uint32_t>(fill);
    if (r->service_tick == tick) return 0;
    // Ranks below a ring under half its goal; a reader served longer ago ranks higher, so tick 5
    // gives 0x7FFFFFFB.
    return 0x80000000u - r->service_tick;
}

void reader_node_service(ServiceNode* node, uint32_t tick) {
    Reader* r = reader_of(node);
    r->operations.service_read(r);
    r->service_tick = tick;
}

}  // namespace kivo
