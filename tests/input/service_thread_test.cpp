/*
 * Runs real service threads over small test nodes and checks who is served when, how a thread
 * pauses and ends, and how the node locks behave. A registered node brings two callbacks: a query
 * that answers with an urgency for the current tick, where 0 asks for nothing, and a service that
 * does the work. Both run on the service thread, so they report through atomics or a locked log,
 * which the test thread polls with wait_until. The usual order is create, add nodes, start, wait
 * for counts, remove nodes; a thread ends when its last node is removed. The fixture owns the
 * nodes and clears up when an assertion leaves a test early.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "input/service_thread.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace kivo {
namespace {

// Polls until `done` holds; false after a minute (a hang, not a slow machine: ten thousand sleeps
// of a millisecond can pass in little more than ten seconds).
bool wait_until(const std::function<bool()>& done) {
    // The steady clock keeps the deadline right when the wall clock is set. The condition is asked
    // once more at the deadline, so one that came true during the last sleep is not taken for a
    // hang.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return done();
        platform::sleep_ms(1);
    }
}

// Log that service threads append to while the test reads it; guard covers the vector. Tests look
// at a copy, because a reference could be invalidated by the next append.
struct Recorder {
    std::mutex guard;
    std::vector<std::pair<int, uint32_t>> services;  // node id, tick
    size_t size() {
        std::lock_guard<std::mutex> hold(guard);
        return services.size();
    }
    std::vector<std::pair<int, uint32_t>> copy() {
        std::lock_guard<std::mutex> hold(guard);
        return services;
    }
};

// A node that wants service once per tick with a fixed urgency.
struct TestNode {
    ServiceNode node;  // first, so the callbacks find the TestNode from it
    int id = 0;
    uint32_t urgency = 0;
    Recorder* recorder = nullptr;
    // Starts at 0 while a new thread's tick starts at 1, so a fresh node counts as not yet served
    // in the first pass.
    std::atomic<uint32_t> last_tick{0};
    std::atomic<uint32_t> queries{0};
    std::atomic<uint32_t> services{0};
};
// Standard layout is what makes a pointer to the first member convertible to a pointer to the
// whole struct, which test_node relies on.
static_assert(std::is_standard_layout_v<TestNode>);

TestNode* test_node(ServiceNode* node) { return reinterpret_cast<TestNode*>(node); }

// Gives the urgency until record() has stored this tick, then 0. With urgency 5 in tick 3, the
// first answer is 5, the service sets last_tick to 3, and the next answer is 0, so the pass can
// finish. A node of urgency 0 is queried but never served, which makes its query count a count of
// passes.
uint32_t once_per_tick(ServiceNode* node, uint32_t tick) {
    TestNode* t = test_node(node);
    t->queries++;
    return t->last_tick.load() == tick ? 0 : t->urgency;
}

void record(ServiceNode* node, uint32_t tick) {
    TestNode* t = test_node(node);
    // The log entry is written before the counters move, so a test that has seen services rise
    // also finds the entry in the recorder.
    if (t->recorder != nullptr) {
        std::lock_guard<std::mutex> hold(t->recorder->guard);
        t->recorder->services.emplace_back(t->id, tick);
    }
    t->last_tick = tick;
    t->services++;
}

// A node whose first service blocks until the test opens a gate.
struct BlockingNode {
    ServiceNode node;
    // Covers entered and gate_open. The one condition variable serves both directions: the service
    // announces that it is inside, and the test announces that the gate is open.
    std::mutex guard;
    std::condition_variable changed;
    bool entered = false;
    bool gate_open = false;
    // Atomic because the query and the removing thread read it without taking guard.
    std::atomic<bool> done{false};
};

// Owns the nodes and removes whatever a failing test left registered, so no thread outlives the
// nodes it uses.
class ServiceThreads : public ::testing::Test {
  protected:
    // A list never moves its elements, so the pointers held by service threads stay valid as more
    // nodes are made.
    TestNode& node() { return owned_.emplace_back(); }
    ServiceThread* create(int rate) {
        ServiceThread* t = service_thread_create(rate);
        if (t != nullptr) threads_.push_back(t);
        return t;
    }
    void add(ServiceThread* t, TestNode& n, uint32_t urgency, int id = 0, Recorder* recorder = nullptr) {
        // The node is filled in before it is registered, since a running thread may query it at
        // once.
        n.urgency = urgency;
        n.id = id;
        n.recorder = recorder;
        ASSERT_EQ(service_node_add(t, &n.node, once_per_tick, record), 1);
        nodes_.emplace_back(t, &n.node);
    }
    void TearDown() override {
        for (auto [t, node] : nodes_) {
            // A removed node has no mutex any more and an ended thread is not in use; both are
            // skipped, so only what a test left behind is removed here.
            if (node->node_mutex != nullptr && t->in_use) service_nodes_remove(t, node, nullptr, nullptr);
        }
        for (ServiceThread* t : threads_) service_thread_stop(t);
    }
    std::list<TestNode> owned_;
    // Held by the fixture rather than the test body, so that it outlives an early return and is
    // still there when TearDown removes its node.
    std::unique_ptr<BlockingNode> blocking_;
    Recorder recorder_;
    std::vector<ServiceThread*> threads_;
    std::vector<std::pair<ServiceThread*, ServiceNode*>> nodes_;
};

TEST_F(ServiceThreads, PassServicesNodesMostUrgentFirst) {
    Recorder& recorder = recorder_;
    ServiceThread* t = create(100);
    ASSERT_NE(t, nullptr);
    TestNode& a = node();
    TestNode& b = node();
    TestNode& c = node();
    TestNode& d = node();
    add(t, a, 5, 'A', &recorder);
    add(t, b, 9, 'B', &recorder);
    add(t, c, 7, 'C', &recorder);
    add(t, d, 5, 'D', &recorder);  // ties with A; the list is newest first, so A is met last
    service_thread_start(t);
    // Eight entries are two full passes over four nodes. Later passes may be recorded too, and may
    // lack nodes while the removals go on, so only the first eight are compared.
    ASSERT_TRUE(wait_until([&] { return recorder.size() >= 8; }));
    // Removal answers 0 as long as the thread keeps another node and 1 when the last one goes and
    // the thread ends. After that nothing can be added to the log.
    EXPECT_EQ(service_nodes_remove(t, &a.node, nullptr, nullptr), 0);
    EXPECT_EQ(service_nodes_remove(t, &b.node, nullptr, nullptr), 0);
    EXPECT_EQ(service_nodes_remove(t, &c.node, nullptr, nullptr), 0);
    EXPECT_EQ(service_nodes_remove(t, &d.node, nullptr, nullptr), 1);

    auto services = recorder.copy();
    for (int pass = 0; pass < 2; pass++) {
        std::string order;
        for (int i = 0; i < 4; i++) {
            order += static_cast<char>(services[pass * 4 + i].first);
            EXPECT_EQ(services[pass * 4 + i].second, services[pass * 4].second) << "one pass, one tick";
        }
        // Urgencies 9, 7, 5, 5 give B, C and then the tie. The list is met in the order D, C, B,
        // A, so A before D means that the later of two equals wins.
        EXPECT_EQ(order, "BCAD");
    }
    EXPECT_EQ(services[4].second, services[0].second + 1);
}

TEST_F(ServiceThreads, BusyNodeIsPassedOverUntilItsLockComesFree) {
    Recorder& recorder = recorder_;
    ServiceThread* t = create(100);
    ASSERT_NE(t, nullptr);
    TestNode& a = node();
    TestNode& b = node();
    add(t, a, 9, 'A', &recorder);
    add(t, b, 5, 'B', &recorder);
    // Taken before the start, so that even the first pass finds A busy.
    ASSERT_EQ(service_node_try_lock(&a.node), 1);  // the test holds A's lock
    service_thread_start(t);
    // Ten queries without a service show that A keeps being asked while its lock is held, and that
    // B is served although A is more urgent.
    ASSERT_TRUE(wait_until([&] { return b.services.load() >= 1 && a.queries.load() >= 10; }));
    EXPECT_EQ(a.services.load(), 0u);
    service_node_unlock(&a.node);
    ASSERT_TRUE(wait_until([&] { return a.services.load() >= 1; }));
    EXPECT_EQ(service_nodes_remove(t, &a.node, nullptr, nullptr), 0);
    EXPECT_EQ(service_nodes_remove(t, &b.node, nullptr, nullptr), 1);
    // The pass went on asking A until it was free: B had to wait for the next tick.
    auto services = recorder.copy();
    ASSERT_GE(services.size(), 2u);
    // Compares the tick with itself, so only the id is checked here. The next line then ties A to
    // the same tick: if B was served in tick 1, A follows in tick 1, before B's turn in tick 2.
    EXPECT_EQ(services[0], std::make_pair(int{'B'}, services[0].second));
    EXPECT_EQ(services[1], std::make_pair(int{'A'}, services[0].second));
}

TEST_F(ServiceThreads, RemovalWaitsForThePassInProgress) {
    ServiceThread* t = create(100);
    ASSERT_NE(t, nullptr);
    blocking_ = std::make_unique<BlockingNode>();
    BlockingNode& blocking = *blocking_;
    // Asks for service until done is set and for none afterwards, so the blocking service runs
    // just once.
    auto query = [](ServiceNode* node, uint32_t) -> uint32_t {
        return reinterpret_cast<BlockingNode*>(node)->done.load() ? 0 : 1;
    };
    auto service = [](ServiceNode* node, uint32_t) {
        auto* n = reinterpret_cast<BlockingNode*>(node);
        std::unique_lock<std::mutex> hold(n->guard);
        n->entered = true;
        n->changed.notify_all();
        // Waiting releases guard, which lets the test take it to see entered and later to open the
        // gate.
        n->changed.wait(hold, [n] { return n->gate_open; });
        n->done = true;
    };
    ASSERT_EQ(service_node_add(t, &blocking.node, query, service), 1);
    nodes_.emplace_back(t, &blocking.node);
    TestNode& other = node();
    // Urgency 0 keeps this node out of the way: it is there to be removed while the other node's
    // service is blocked.
    add(t, other, 0);
    service_thread_start(t);
    {
        std::unique_lock<std::mutex> hold(blocking.guard);
        // The predicate is tested before sleeping, so a service that entered before this point is
        // not missed.
        ASSERT_TRUE(
            blocking.changed.wait_for(hold, std::chrono::seconds(60), [&] { return blocking.entered; }));
    }

    int result = -1;
    bool saw_done = false;
    // Removal blocks until the pass is over, so it needs a thread of its own while the test opens
    // the gate. The plain variables are read only after join().
    std::thread remover([&] {
        result = service_nodes_remove(t, &other.node, nullptr, nullptr);
        saw_done = blocking.done.load();
    });
    // The pausing state shows that the removal has made its request while the service is still
    // inside. Opening the gate earlier could let the pass end first and prove nothing.
    ASSERT_TRUE(wait_until([&] { return t->state.load() == SERVICE_PAUSING; }));
    {
        std::lock_guard<std::mutex> hold(blocking.guard);
        blocking.gate_open = true;
        blocking.changed.notify_all();
    }
    remover.join();
    // Read straight after the removal returned: true means that it did not come back before the
    // service had finished.
    EXPECT_TRUE(saw_done);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(other.node.node_mutex, nullptr);
    EXPECT_EQ(t->state.load(), SERVICE_RUNNING);
    EXPECT_EQ(t->node_count, 1u);
    EXPECT_EQ(service_nodes_remove(t, &blocking.node, nullptr, nullptr), 1);
}

TEST_F(ServiceThreads, EightSlotsAtMostAndStoppingFreesThem) {
    // Counts are compared with this starting value, so requests made elsewhere in the process do
    // not matter.
    int requests = platform::timer_resolution_requests();
    EXPECT_EQ(create(0), nullptr);
    ServiceThread* all[SERVICE_THREAD_SLOTS];
    for (ServiceThread*& t : all) {
        t = create(50);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->state.load(), SERVICE_CREATED);
        // 1000 ms / 50 is 20 ms.
        EXPECT_EQ(t->period_ms, 20u);
        EXPECT_EQ(t->tick.load(), 1u);
    }
    // A thread holds its timer request from creation on, not from its start: none of these has
    // been started.
    EXPECT_EQ(platform::timer_resolution_requests(), requests + SERVICE_THREAD_SLOTS);
    EXPECT_EQ(create(50), nullptr);
    // None of them ever ran: removing the only node resumes each just to let it end.
    for (ServiceThread* t : all) {
        TestNode& n = node();
        // Urgency 1 would bring a service in any pass, so a service count of 0 shows that no pass
        // ran.
        add(t, n, 1);
        EXPECT_EQ(service_nodes_remove(t, &n.node, nullptr, nullptr), 1);
        EXPECT_FALSE(t->in_use);
        EXPECT_EQ(n.services.load(), 0u);
    }
    EXPECT_EQ(platform::timer_resolution_requests(), requests);
    ServiceThread* again = create(-13);
    ASSERT_NE(again, nullptr);
    // A negative rate is accepted, and the period matches its magnitude: 1000 / 13 is 76.9, cut to
    // 76.
    EXPECT_EQ(again->period_ms, 76u);
    service_thread_stop(again);
    EXPECT_FALSE(again->in_use);
}

TEST_F(ServiceThreads, PausedThreadRunsNoPassUntilStarted) {
    ServiceThread* t = create(200);
    ASSERT_NE(t, nullptr);
    TestNode& n = node();
    add(t, n, 0);
    service_thread_start(t);
    ASSERT_TRUE(wait_until([&] { return n.queries.load() >= 2; }));
    service_threads_pause(t, nullptr);
    EXPECT_EQ(t->state.load(), SERVICE_PAUSED);
    // Tried from another thread, because the thread that paused is the one that may hold the
    // mutex. The answer 0 shows that it cannot be had elsewhere during the pause.
    std::thread([t] { EXPECT_EQ(platform::mutex_lock(t->mutex, 0), 0); }).join();
    // Sampled only after the pause has returned, when no pass can be under way to change the
    // numbers.
    uint32_t queries = n.queries.load();
    uint32_t tick = t->tick.load();
    platform::sleep_ms(50);  // ten periods
    EXPECT_EQ(n.queries.load(), queries);
    EXPECT_EQ(t->tick.load(), tick);
    service_thread_start(t);
    EXPECT_EQ(t->state.load(), SERVICE_RUNNING);
    ASSERT_TRUE(wait_until([&] { return n.queries.load() > queries; }));
    EXPECT_EQ(service_nodes_remove(t, &n.node, nullptr, nullptr), 1);
}

// The result is a set of bits: 1 for the thread of the first pair, 2 for that of the second, 3 for
// both. A null pair adds nothing.
TEST_F(ServiceThreads, RemovalReportsWhichThreadsStopped) {
    EXPECT_EQ(service_nodes_remove(nullptr, nullptr, nullptr, nullptr), 0);

    ServiceThread* t1 = create(100);
    ServiceThread* t2 = create(100);  // never started
    ASSERT_TRUE(t1 != nullptr && t2 != nullptr);
    TestNode& a = node();
    TestNode& b = node();
    TestNode& c = node();
    TestNode& stranger = node();
    add(t1, a, 1);
    add(t1, b, 1);
    add(t2, c, 1);
    service_thread_start(t1);
    // t1 still has b, so its bit stays clear; t2 loses its only node and sets 2, although it was
    // never started.
    EXPECT_EQ(service_nodes_remove(t1, &a.node, t2, &c.node), 2);
    EXPECT_EQ(a.node.node_mutex, nullptr);
    EXPECT_EQ(c.node.node_mutex, nullptr);
    EXPECT_EQ(t1->state.load(), SERVICE_RUNNING);
    EXPECT_EQ(service_nodes_remove(t1, &stranger.node, nullptr, nullptr), 0);  // not in the list
    EXPECT_TRUE(t1->in_use);
    // The same thread now stands in the second pair, so its end is reported as 2 and not as 1.
    EXPECT_EQ(service_nodes_remove(nullptr, nullptr, t1, &b.node), 2);

    ServiceThread* t3 = create(100);
    ServiceThread* t4 = create(100);
    ASSERT_TRUE(t3 != nullptr && t4 != nullptr);
    TestNode& p = node();
    TestNode& q = node();
    TestNode& r = node();
    TestNode& s = node();
    add(t3, p, 1);
    add(t3, q, 1);
    add(t4, r, 1);
    add(t4, s, 1);
    service_thread_start(t3);
    service_thread_start(t4);
    EXPECT_EQ(service_nodes_remove(t3, &p.node, t4, &r.node), 0);
    EXPECT_EQ(t3->state.load(), SERVICE_RUNNING);
    EXPECT_EQ(t4->state.load(), SERVICE_RUNNING);
    // Services of the remaining nodes show that both threads went on working after the double
    // removal.
    ASSERT_TRUE(wait_until([&] { return q.services.load() > 0 && s.services.load() > 0; }));
    EXPECT_EQ(service_nodes_remove(t3, &q.node, t4, &s.node), 3);
    EXPECT_FALSE(t3->in_use);
    EXPECT_FALSE(t4->in_use);
}

TEST_F(ServiceThreads, NodeLocksAreTheNodesMutexes) {
    ServiceThread* t = create(100);  // never started: the locks alone are under test
    ASSERT_NE(t, nullptr);
    TestNode& a = node();
    TestNode& b = node();
    TestNode& unregistered = node();
    add(t, a, 0);
    add(t, b, 0);
    EXPECT_EQ(service_node_try_lock(&unregistered.node), 1);  // no mutex counts as success
    service_node_unlock(&unregistered.node);

    // Held by the test thread throughout, so the other thread can get A but never both.
    service_node_lock(&b.node);
    std::atomic<bool> both{false}, waiting{false};
    std::thread other([&] {
        EXPECT_EQ(service_node_try_lock(&b.node), 0);
        // Set just before the blocking call; the short sleep below gives the other thread time to
        // get into it.
        waiting = true;
        service_nodes_lock(&a.node, &b.node);
        both = true;
        service_node_unlock(&a.node);
        service_node_unlock(&b.node);
    });
    // The other thread must not sit on A while it waits for B.
    ASSERT_TRUE(wait_until([&] { return waiting.load(); }));
    platform::sleep_ms(20);
    // Repeated because the other thread may hold A for a moment between its attempts. What must
    // not happen is that A stays taken.
    ASSERT_TRUE(wait_until([&] {
        if (!service_node_try_lock(&a.node)) return false;
        service_node_unlock(&a.node);
        return true;
    }));
    EXPECT_FALSE(both.load());
    service_node_unlock(&b.node);
    other.join();
    EXPECT_TRUE(both.load());
    // Both pairs name one thread. Its end is reported once, in the first bit, so the answer is 1
    // and not 3.
    EXPECT_EQ(service_nodes_remove(t, &a.node, t, &b.node), 1);
}

TEST_F(ServiceThreads, SharedThreadsComeWithTheFirstNodeAndGoWithTheLast) {
    ASSERT_EQ(reading_service_thread(), nullptr);
    ASSERT_EQ(sound_service_thread(), nullptr);
    TestNode& reader1 = node();
    TestNode& sound1 = node();
    TestNode& reader2 = node();
    TestNode& sound2 = node();
    // These nodes bypass add(), so their urgency is set by hand. Without a recorder, record() only
    // counts.
    reader1.urgency = sound1.urgency = reader2.urgency = sound2.urgency = 1;
    ASSERT_EQ(reading_service_add(&reader1.node, once_per_tick, record), 1);
    ServiceThread* reading = reading_service_thread();
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->period_ms, 16u);
    EXPECT_EQ(reading->state.load(), SERVICE_RUNNING);
    ASSERT_EQ(sound_service_add(&sound1.node, once_per_tick, record), 1);
    ServiceThread* sound = sound_service_thread();
    ASSERT_NE(sound, nullptr);
    EXPECT_NE(sound, reading);
    EXPECT_EQ(sound->period_ms, 76u);

    ASSERT_EQ(reading_service_add(&reader2.node, once_per_tick, record), 1);
    ASSERT_EQ(sound_service_add(&sound2.node, once_per_tick, record), 1);
    EXPECT_EQ(reading_service_thread(), reading);
    EXPECT_EQ(reading->node_count, 2u);
    EXPECT_EQ(sound->node_count, 2u);
    // One node from each thread, the older reader and the newer sound, shows that a thread serves
    // both early and late arrivals.
    ASSERT_TRUE(wait_until([&] { return reader1.services.load() > 0 && sound2.services.load() > 0; }));

    // Takes one node from each shared thread, and each keeps one, so both threads must survive.
    // Either argument may be null, as the next two removals show.
    shared_service_nodes_remove(&reader1.node, &sound1.node);
    EXPECT_EQ(reading_service_thread(), reading);
    EXPECT_EQ(sound_service_thread(), sound);
    shared_service_nodes_remove(&reader2.node, nullptr);
    EXPECT_EQ(reading_service_thread(), nullptr);
    EXPECT_EQ(sound_service_thread(), sound);
    shared_service_nodes_remove(nullptr, &sound2.node);
    EXPECT_EQ(sound_service_thread(), nullptr);
}

}  // namespace
}  // namespace kivo
