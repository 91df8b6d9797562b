/*
 * Runs periodic worker threads from a fixed table of slots. Each thread wakes once per period,
 * takes its own mutex and makes a pass: it queries its nodes, sorts those that want service by
 * urgency, and services one whose mutex it gets, then queries again. Controllers steer a thread
 * through its state, which a pass checks at each node, and through that mutex, which they hold for
 * as long as a pause lasts. Removing a node therefore goes in a fixed order: unlink it, pause or
 * stop the thread, and only then close the node's mutex.
 */
#include "input/service_thread.h"

#include "platform/clock.h"

namespace kivo {
namespace {

// Records are reused but never freed, so a pointer to a stopped thread's record still points at
// valid memory, though perhaps at another thread's data.
constinit ServiceThread slots[SERVICE_THREAD_SLOTS];

constinit ServiceThread* reading_thread = nullptr;
constinit ServiceThread* sound_thread = nullptr;

void clear_slot(ServiceThread* t) {
    t->state.store(SERVICE_CREATED);
    t->period_ms = 0;
    t->wake_event = nullptr;
    t->thread = nullptr;
    t->thread_id = 0;
    t->mutex = nullptr;
    t->nodes.store(nullptr);
    t->tick.store(1);
    t->node_count = 0;
    t->in_use = false;
}

// Queries every node and services the most urgent free one, again and again, until no node asks
// for more or a controller wants the thread to pause or stop.
void run_pass(ServiceThread* t) {
    // fetch_add returns the old value, so the first pass after creation works with tick 2. The
    // tick stays the same for all rounds of this pass, which lets a query recognise a node already
    // served in it.
    uint32_t tick = t->tick.fetch_add(1, std::memory_order_relaxed) + 1;
    for (;;) {
        ServiceNode* chain = nullptr;
        for (ServiceNode* node = t->nodes.load(std::memory_order_acquire); node != nullptr;
             node = node->next.load(std::memory_order_acquire)) {
            // Checked before each query so that a controller waiting for the thread's mutex waits
            // for one callback at most, not for the rest of the pass.
            if (t->state.load(std::memory_order_acquire) != SERVICE_RUNNING) return;
            uint32_t urgency = node->query(node, tick);
            node->urgency = urgency;
            if (urgency == 0) continue;
            // Before the first node that is not more urgent: among equals the later one leads.
            ServiceNode** link = &chain;
            while (*link != nullptr && (*link)->urgency > urgency) link = &(*link)->sorted_next;
            node->sorted_next = *link;
            *link = node;
        }
        if (chain == nullptr) return;

        platform::Mutex* mutexes[SERVICE_WAIT_NODES];
        ServiceNode* candidates[SERVICE_WAIT_NODES];
        int count = 0;
        // The chain is sorted, so when more nodes ask than fit, the least urgent are left out of
        // this round; they are queried again in the next.
        for (ServiceNode* node = chain; node != nullptr && count < SERVICE_WAIT_NODES;
             node = node->sorted_next) {
            mutexes[count] = node->node_mutex;
            candidates[count] = node;
            count++;
        }
        int got = platform::mutex_wait_any(mutexes, count, 1);
        // The index names the mutex now held, and the same index finds its node. A negative result
        // means none was obtained; the loop then queries again, since urgencies may have changed
        // meanwhile.
        if (got >= 0) {
            candidates[got]->service(candidates[got], tick);
            platform::mutex_unlock(mutexes[got]);
        }
    }
}

uint32_t thread_body(void* argument) {
    auto* t = static_cast<ServiceThread*>(argument);
    // The first pass comes one period after the start. A true result means the event was set,
    // which happens only on stopping, so a thread stopped before it ever ran ends here without a
    // pass.
    if (platform::event_wait(t->wake_event, t->period_ms)) return 0;
    for (;;) {
        platform::mutex_lock(t->mutex, platform::WAIT_FOREVER);
        // The state is read with the mutex held: a thread that was blocked here during a pause
        // sees the state its controller left on releasing it.
        if (t->state.load() == SERVICE_RUNNING && t->nodes.load(std::memory_order_acquire) != nullptr)
            run_pass(t);
        // Needed after the pass as well, because a pass that breaks off early does not say why.
        if (t->state.load() == SERVICE_STOPPING) {
            platform::mutex_unlock(t->mutex);
            return 0;
        }
        platform::mutex_unlock(t->mutex);
        if (platform::event_wait(t->wake_event, t->period_ms)) return 0;
    }
}

// Pauses the running threads among the two; paused[i] tells which ones this caller now holds.
void pause_threads(ServiceThread* a, ServiceThread* b, bool paused[2]) {
    // The same thread given twice is handled once; otherwise its mutex would be taken twice and a
    // single start would not release it.
    ServiceThread* both[2] = {a, b == a ? nullptr : b};
    platform::Mutex* held[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; i++) {
        paused[i] = false;
        if (both[i] == nullptr || both[i]->state.load() != SERVICE_RUNNING) continue;
        // Set before waiting for the mutex, so that a pass in progress breaks off at its next node
        // instead of running until no node asks.
        both[i]->state.store(SERVICE_PAUSING);
        held[i] = both[i]->mutex;
        paused[i] = true;
    }
    // Entries for threads that were not running stay null and are not waited for.
    platform::mutex_lock_both(held[0], held[1]);
    for (int i = 0; i < 2; i++) {
        if (paused[i]) both[i]->state.store(SERVICE_PAUSED);
    }
}

// Stops one or two threads: both are told first, then both are waited for.
void stop_threads(ServiceThread* a, ServiceThread* b) {
    ServiceThread* both[2] = {a, b == a ? nullptr : b};
    for (ServiceThread* t : both) {
        if (t == nullptr) continue;
        // The old state tells how the thread is held back: a created one is still suspended, a
        // paused one is blocked on the mutex this controller holds. Each must be released or it
        // could never reach its exit.
        uint32_t previous = t->state.exchange(SERVICE_STOPPING);
        platform::event_set(t->wake_event);
        platform::thread_set_priority(t->thread, platform::ThreadPriority::time_critical);
        if (previous == SERVICE_CREATED) {
            platform::thread_resume(t->thread);
        } else if (previous == SERVICE_PAUSED) {
            platform::mutex_unlock(t->mutex);
        }
    }
    for (ServiceThread* t : both) {
        if (t == nullptr) continue;
        // The thread goes first because its body uses the mutex and the event until it returns.
        // Clearing the slot comes last, as it wipes these handles and makes the slot available
        // again.
        platform::thread_close(t->thread);
        platform::mutex_close(t->mutex);
        platform::event_close(t->wake_event);
        platform::end_timer_resolution();
        clear_slot(t);
    }
}

bool unlink_node(ServiceThread* t, ServiceNode* node) {
    // Points at the link to change rather than at a node, so the head of the list and a later node
    // are unlinked by the same code.
    std::atomic<ServiceNode*>* link = &t->nodes;
    for (ServiceNode* at = link->load(); at != nullptr; at = link->load()) {
        if (at == node) {
            // The node keeps its own link, so a pass standing on it still finds the rest.
            link->store(node->next.load(), std::memory_order_release);
            return true;
        }
        link = &at->next;
    }
    return false;
}

int shared_add(ServiceThread*& shared, int rate, ServiceNode* node, ServiceQuery query, ServiceWork service) {
    if (node == nullptr || query == nullptr || service == nullptr) return 0;
    // Remembers whether this call made the thread, so that a failed add stops only a thread
    // without other users.
    bool created = false;
    if (shared == nullptr) {
        shared = service_thread_create(rate);
        if (shared == nullptr) return 0;
        service_thread_start(shared);
        created = true;
    }
    if (service_node_add(shared, node, query, service)) return 1;
    if (created) {
        service_thread_stop(shared);
        shared = nullptr;
    }
    return 0;
}

}  // namespace

ServiceThread* service_thread_create(int rate) {
    if (rate == 0) return nullptr;
    ServiceThread* t = nullptr;
    for (ServiceThread& slot : slots) {
        if (!slot.in_use) {
            t = &slot;
            break;
        }
    }
    if (t == nullptr) return nullptr;
    clear_slot(t);
    t->in_use = true;
    // Negating after the conversion to unsigned is defined for the lowest int too, where negating
    // the int would overflow.
    uint32_t ticks = rate < 0 ? 0u - static_cast<uint32_t>(rate) : static_cast<uint32_t>(rate);
    // Whole milliseconds, rounded down: 60 ticks give 16 ms, -13 gives 76 ms.
    t->period_ms = 1000u / ticks;
    // The thread waits on both from its first instruction, so they exist before it does.
    t->mutex = platform::mutex_create();
    t->wake_event = platform::event_create();
    if (t->mutex != nullptr && t->wake_event != nullptr) {
        t->thread = platform::thread_create(thread_body, t, platform::ThreadStart::suspended);
    }
    // clear_slot left the thread null, so this one test covers a failed mutex, event or thread.
    if (t->thread == nullptr) {
        platform::mutex_close(t->mutex);
        platform::event_close(t->wake_event);
        clear_slot(t);
        return nullptr;
    }
    t->thread_id = platform::thread_id(t->thread);
    if (rate < 0) platform::thread_set_priority(t->thread, platform::ThreadPriority::below_normal);
    platform::begin_timer_resolution();
    return t;
}

void service_thread_start(ServiceThread* thread) {
    if (thread == nullptr) return;
    uint32_t previous = thread->state.load();
    if (previous == SERVICE_CREATED) {
        thread->state.store(SERVICE_RUNNING);
        platform::thread_resume(thread->thread);
    } else if (previous == SERVICE_PAUSED) {
        // The state changes before the mutex is released; in the other order the thread could take
        // the mutex, still see the pause and skip a pass.
        thread->state.store(SERVICE_RUNNING);
        platform::mutex_unlock(thread->mutex);
    }
}

int service_node_add(ServiceThread* thread, ServiceNode* node, ServiceQuery query, ServiceWork service) {
    if (thread == nullptr || node == nullptr || query == nullptr || service == nullptr) return 0;
    platform::Mutex* mutex = platform::mutex_create();
    if (mutex == nullptr) return 0;
    node->query = query;
    node->service = service;
    node->node_mutex = mutex;
    node->sorted_next = nullptr;
    node->urgency = 0;
    node->next.store(thread->nodes.load(), std::memory_order_relaxed);
    // The thread may be in a pass at this moment. The release store publishes the node only after
    // its callbacks, mutex and next link are filled in, so a pass sees either the old list or a
    // complete node.
    thread->nodes.store(node, std::memory_order_release);
    thread->node_count += 1;
    return 1;
}

int service_nodes_remove(ServiceThread* thread1, ServiceNode* node1, ServiceThread* thread2,
                         ServiceNode* node2) {
    bool removed1 = thread1 != nullptr && node1 != nullptr && unlink_node(thread1, node1);
    // The same node passed twice counts as removed once, so its mutex is closed only once.
    bool removed2 = thread2 != nullptr && node2 != nullptr && node2 != node1 && unlink_node(thread2, node2);
    ServiceThread* first = removed1 ? thread1 : nullptr;
    ServiceThread* second = removed2 ? thread2 : nullptr;
    if (first != nullptr && first->node_count > 0) first->node_count -= 1;
    if (second != nullptr && second->node_count > 0) second->node_count -= 1;
    // Without this the shared thread would be handled twice below. If it became empty, only bit 1
    // is reported.
    if (first != nullptr && first == second) second = nullptr;  // both nodes were on one thread

    bool first_empty = first != nullptr && first->nodes.load() == nullptr;
    bool second_empty = second != nullptr && second->nodes.load() == nullptr;
    ServiceThread* keep_first = first != nullptr && !first_empty ? first : nullptr;
    ServiceThread* keep_second = second != nullptr && !second_empty ? second : nullptr;

    // Holding a kept thread's mutex means its pass is over, so the removed node is out of use;
    // a stopped thread has ended, which says the same.
    bool paused[2];
    // Threads that keep other nodes are only held until their pass is over, then restarted. One
    // that was already paused by the caller is not marked here and stays paused.
    pause_threads(keep_first, keep_second, paused);
    stop_threads(first_empty ? first : nullptr, second_empty ? second : nullptr);
    if (paused[0]) service_thread_start(keep_first);
    if (paused[1]) service_thread_start(keep_second);

    ServiceNode* removed[2] = {removed1 ? node1 : nullptr, removed2 ? node2 : nullptr};
    for (ServiceNode* node : removed) {
        if (node == nullptr) continue;
        // Safe to close only at this point, since a pass under way during the unlinking may have
        // been waiting for this mutex or holding it.
        platform::mutex_close(node->node_mutex);
        node->node_mutex = nullptr;
        node->next.store(nullptr);
    }
    return (first_empty ? 1 : 0) | (second_empty ? 2 : 0);
}

void service_threads_pause(ServiceThread* thread1, ServiceThread* thread2) {
    bool paused[2];
    // The flags are not needed: service_thread_start later reads the state itself and acts on a
    // paused thread.
    pause_threads(thread1, thread2, paused);
}

void service_thread_stop(ServiceThread* thread) {
    // A free slot has no thread, mutex or event to stop, so it is ignored.
    if (thread != nullptr && thread->in_use) stop_threads(thread, nullptr);
}

int service_node_try_lock(ServiceNode* node) {
    if (node == nullptr || node->node_mutex == nullptr) return 1;
    // A wait of 0 makes this an attempt that returns at once.
    return platform::mutex_lock(node->node_mutex, 0);
}

void service_node_lock(ServiceNode* node) {
    if (node != nullptr && node->node_mutex != nullptr)
        platform::mutex_lock(node->node_mutex, platform::WAIT_FOREVER);
}

void service_nodes_lock(ServiceNode* node1, ServiceNode* node2) {
    platform::mutex_lock_both(node1 != nullptr ? node1->node_mutex : nullptr,
                              node2 != nullptr ? node2->node_mutex : nullptr);
}

void service_node_unlock(ServiceNode* node) {
    if (node != nullptr && node->node_mutex != nullptr) platform::mutex_unlock(node->node_mutex);
}

ServiceThread* reading_service_thread() { return reading_thread; }
ServiceThread* sound_service_thread() { return sound_thread; }

int reading_service_add(ServiceNode* node, ServiceQuery query, ServiceWork service) {
    return shared_add(reading_thread, READING_SERVICE_RATE, node, query, service);
}

int sound_service_add(ServiceNode* node, ServiceQuery query, ServiceWork service) {
    return shared_add(sound_thread, SOUND_SERVICE_RATE, node, query, service);
}

void shared_service_nodes_remove(ServiceNode* reader_node, ServiceNode* sound_node) {
    // A missing node also passes a null thread, so that side is neither paused nor stopped.
    int stopped = service_nodes_remove(reader_node != nullptr ? reading_thread : nullptr, reader_node,
                                       sound_node != nullptr ? sound_thread : nullptr, sound_node);
    // The slot may be reused, so the pointer must go; the next add then finds null and creates a
    // new thread.
    if (stopped & 1) reading_thread = nullptr;
    if (stopped & 2) sound_thread = nullptr;
}

}  // namespace kivo
