#pragma once
// Periodic service threads: each owns a list of service nodes and, once per tick, services the
// most urgent free nodes until none asks for more. Reading ahead and feeding sound run on two
// such threads shared by every open movie (see the end of this header).
//
// Threading rules: the slot table, the node lists and the shared-thread pointers are changed by
// one controlling thread (the one that opens and closes movies). A thread paused by
// service_threads_pause must be started again by the same controlling thread, because it is the
// owner of the thread's mutex while the pause lasts.
#include <atomic>
#include <cstdint>

#include "platform/sync.h"
#include "platform/thread.h"

namespace kivo {

struct ServiceNode;

// How urgently the node wants service in this tick; 0 = nothing to do. Unsigned: larger is
// more urgent.
using ServiceQuery = uint32_t (*)(ServiceNode* node, uint32_t tick);
// Does one piece of work; called with the node's mutex held by the service thread.
using ServiceWork = void (*)(ServiceNode* node, uint32_t tick);

// Embedded in the object it serves; its mutex is also that object's lock.
struct ServiceNode {
    std::atomic<ServiceNode*> next{nullptr};
    // Created by service_node_add, closed and cleared by service_nodes_remove.
    platform::Mutex* node_mutex = nullptr;
    // Used only by the service thread inside a pass.
    ServiceNode* sorted_next = nullptr;
    uint32_t urgency = 0;
    ServiceQuery query = nullptr;
    ServiceWork service = nullptr;
};

// ServiceThread::state values.
constexpr uint32_t SERVICE_CREATED = 0;  // thread suspended
constexpr uint32_t SERVICE_RUNNING = 1;
constexpr uint32_t SERVICE_PAUSED = 2;  // a controller holds `mutex`
constexpr uint32_t SERVICE_STOPPING = 3;
constexpr uint32_t SERVICE_PAUSING = 4;  // a controller waits for `mutex`

// How many service threads may exist at once.
constexpr int SERVICE_THREAD_SLOTS = 8;
// How many of the most urgent nodes one wait considers.
constexpr int SERVICE_WAIT_NODES = 16;

struct ServiceThread {
    std::atomic<uint32_t> state{SERVICE_CREATED};
    uint32_t period_ms = 0;
    // Signalled only to stop the thread.
    platform::Event* wake_event = nullptr;
    platform::Thread* thread = nullptr;
    uint64_t thread_id = 0;
    // Held by the thread for the whole of each pass; a controller pauses the thread by taking it.
    platform::Mutex* mutex = nullptr;
    // Newest first.
    std::atomic<ServiceNode*> nodes{nullptr};
    // Incremented at the start of every pass; starts at 1.
    std::atomic<uint32_t> tick{1};
    uint32_t node_count = 0;
    bool in_use = false;
};

// |rate| ticks a second (rate 0 is refused); a negative rate gives the thread below-normal
// priority. The thread is created suspended (state SERVICE_CREATED). Null when all
// SERVICE_THREAD_SLOTS slots are taken or the system refuses the thread.
ServiceThread* service_thread_create(int rate);

// Runs a created thread, or ends a pause taken by service_threads_pause. A running or stopping
// thread is left alone.
void service_thread_start(ServiceThread* thread);

// Stores the callbacks, gives the node a new mutex and puts it at the head of the list. 0 (and
// nothing added) when the mutex cannot be created or an argument is missing.
int service_node_add(ServiceThread* thread, ServiceNode* node, ServiceQuery query, ServiceWork service);

// Unlinks each given node from its thread (a node not in the list is ignored; either pair may be
// null), waits until no pass can still be using it, stops a thread whose list became empty and
// closes and clears the removed nodes' mutexes. Result: 0 no thread stopped, 1 the first, 2 the
// second, 3 both. A stopped thread's record is gone: the caller must forget it.
int service_nodes_remove(ServiceThread* thread1, ServiceNode* node1, ServiceThread* thread2,
                         ServiceNode* node2);

// Pauses one or two threads (either may be null): once this returns, no pass is running and
// none starts until service_thread_start. A thread that was never started is left as it is.
void service_threads_pause(ServiceThread* thread1, ServiceThread* thread2);

// Stops a thread whatever its list holds and frees its slot (the nodes are not touched: their
// owners still close them with service_nodes_remove or forget them). Null is ignored.
void service_thread_stop(ServiceThread* thread);

// 1 when the node has no mutex, or its mutex was free (or already the caller's) and is now held.
int service_node_try_lock(ServiceNode* node);
// Waits without limit until the node's mutex is held; a node without a mutex returns at once.
void service_node_lock(ServiceNode* node);
// Waits until both nodes' mutexes are held (either node or mutex may be missing), taking them in
// whichever order they become free.
void service_nodes_lock(ServiceNode* node1, ServiceNode* node2);
// Releases one hold taken by one of the three calls above; a node without a mutex is ignored.
void service_node_unlock(ServiceNode* node);

// The two process-wide service threads: reading (60 ticks a second, normal priority), to which
// each movie adds its reader's node, and sound (13 a second, below normal), to which a movie with
// sound tracks adds its sound node. Each is created and started with its first node and stopped
// when its last node is removed.
constexpr int READING_SERVICE_RATE = 60;
constexpr int SOUND_SERVICE_RATE = -13;

// The thread now running, or null.
ServiceThread* reading_service_thread();
ServiceThread* sound_service_thread();

// Adds the node to the shared thread, creating and starting the thread first when there is
// none. 0 when no thread could be had or the node could not be added (the movie then plays
// without that service).
int reading_service_add(ServiceNode* node, ServiceQuery query, ServiceWork service);
int sound_service_add(ServiceNode* node, ServiceQuery query, ServiceWork service);

// Removes a movie's reader node and sound node (either may be null, e.g. when it was never
// added) from the shared threads, forgetting a thread this stopped.
void shared_service_nodes_remove(ServiceNode* reader_node, ServiceNode* sound_node);

}  // namespace kivo
