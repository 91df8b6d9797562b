/*
 * Checks when a reader's service node asks for a refill, first with counters set by hand, then
 * with real reading threads over a temporary file. reader_node_query turns fill, goal and last
 * service tick into an urgency, and reader_node_service runs service_read through the reader's
 * operations table, where the tests put their own functions. The threaded tests open the reader,
 * install the lock hooks and attach the ring before they add the node. They remove the node before
 * they close the reader and free the ring's memory.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "base/memory.h"
#include "input/reader.h"
#include "input/service_thread.h"
#include "platform/thread.h"
#include "support/temp_file.h"

namespace kivo {
namespace {

constexpr uint32_t CHUNK = READER_CHUNK_SIZE;

int fake_service_reads = 0;
// Returning 0 means nothing was read, so the counters set by the test stay as they are and no file
// is needed.
int32_t count_service_read(Reader*) {
    fake_service_reads++;
    return 0;
}

TEST(ReaderNode, UrgencyFollowsTheFillAndTheLastServiceTick) {
    Reader reader;
    reader.operations.service_read = count_service_read;
    ServiceNode* node = &reader.service_node;
    struct Case {
        uint32_t buffered, goal, urgency;
    };
    constexpr uint32_t not_urgent = 0x80000000u;  // never serviced: last tick 0
    // Below half the goal the urgency is 0xFFFFFFFF less the whole percentage filled: 99 of 1000
    // is 9 %, giving 0xFFFFFFF6. From half up, or with a goal of 0, the last tick decides. For 60
    // MB of 64, a 32-bit fill * 100 would wrap to 1996488704 and look like 29 %.
    for (Case c : {Case{0, 1000, 0xFFFFFFFFu}, Case{99, 1000, 0xFFFFFFF6u}, Case{499, 1000, 0xFFFFFFCEu},
                   Case{500, 1000, not_urgent}, Case{0, 0, not_urgent}, Case{1000, 1000, not_urgent},
                   // 60 MB of 64: the fill must not wrap around in the arithmetic
                   Case{60u << 20, 64u << 20, not_urgent}, Case{20u << 20, 64u << 20, 0xFFFFFFFFu - 31}}) {
        reader.buffered = c.buffered;
        reader.buffer_goal = c.goal;
        EXPECT_EQ(reader_node_query(node, 5), c.urgency) << c.buffered << " of " << c.goal;
    }

    fake_service_reads = 0;
    reader.buffered = 800;
    reader.buffer_goal = 1000;
    // Servicing also records tick 7 as the node's last, which the next queries build on.
    reader_node_service(node, 7);
    EXPECT_EQ(fake_service_reads, 1);
    EXPECT_EQ(reader_node_query(node, 7), 0u);  // once in this tick is enough
    // The last tick is subtracted, so a node served longer ago ranks higher: last tick 3 would
    // give 0x7FFFFFFD, against 0x7FFFFFF9 here.
    EXPECT_EQ(reader_node_query(node, 8), 0x80000000u - 7);
    reader.buffered = 100;
    EXPECT_EQ(reader_node_query(node, 7), 0xFFFFFFFFu - 10);  // below half: again at once
    // The end of the data outranks even a fill of 10 %.
    reader.end_of_data = 1;
    EXPECT_EQ(reader_node_query(node, 8), 0u);
}

// What each service_read the reading thread ran saw: its tick, its result and the fill after it.
struct ServiceLog {
    // Held by the reading thread while it appends and by the test while it polls the size. Once
    // the node is removed, the test reads the entries without it.
    std::mutex guard;
    struct Entry {
        uint32_t tick;
        int32_t result;
        uint32_t buffered;
    };
    std::vector<Entry> entries;
};

// service_read is a plain function pointer and can carry no state, so the log, the thread and the
// real read are reached through these three. They must be set before the node is added.
ServiceLog* log_target = nullptr;
ServiceThread* log_thread = nullptr;
int32_t (*file_service_read)(Reader*) = nullptr;

int32_t logged_service_read(Reader* reader) {
    // The read runs before the lock is taken, so a slow read does not hold up the polling test.
    int32_t result = file_service_read(reader);
    std::lock_guard<std::mutex> hold(log_target->guard);
    log_target->entries.push_back({log_thread->tick.load(), result, reader->buffered.load()});
    return result;
}

TEST(ReaderNode, ThreadRefillsToHalfInOneTickThenAChunkATick) {
    test::TempFile file(test::pattern_bytes(32 * CHUNK));
    Reader reader;
    ASSERT_EQ(file_reader_open(&reader, file.path().c_str(), 0), 1);
    reader_install_node_lock_hooks(&reader);
    uint32_t size = reader.operations.buffer_memory_size(&reader, 8 * CHUNK);
    void* memory = mem_alloc(size);
    ASSERT_NE(memory, nullptr);
    reader.operations.attach_buffer(&reader, memory, size, 32 * CHUNK, 0);
    // Fills the ring to its eight chunks on this thread, before a service thread exists.
    while (reader.operations.service_read(&reader) > 0) {
    }
    // Play seven chunks' worth: one chunk left of a goal of eight (12 %).
    std::vector<uint8_t> frame(7 * CHUNK);
    ASSERT_EQ(reader.operations.read_buffered(&reader, 0, 0, frame.data(), 7 * CHUNK), 7 * CHUNK);
    ASSERT_EQ(reader.buffered.load(), CHUNK);
    ASSERT_EQ(reader.buffer_goal.load(), 8 * CHUNK);

    ServiceLog log;
    ServiceThread* thread = service_thread_create(100);
    ASSERT_NE(thread, nullptr);
    log_target = &log;
    log_thread = thread;
    // The real function must be saved before it is replaced, or logged_service_read would call
    // itself.
    file_service_read = reader.operations.service_read;
    reader.operations.service_read = logged_service_read;
    // The node is added before the thread starts, so the first tick already finds it.
    ASSERT_EQ(service_node_add(thread, &reader.service_node, reader_node_query, reader_node_service), 1);
    service_thread_start(thread);
    // Three chunks in the first tick, four more one a tick, then two ticks with a full ring.
    bool enough = false;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !enough && std::chrono::steady_clock::now() < until;) {
        platform::sleep_ms(1);
        std::lock_guard<std::mutex> hold(log.guard);
        // 3 + 4 + 2 entries, as counted above.
        enough = log.entries.size() >= 9;
    }
    // Comes before the assertion, so that a failed wait does not return while the thread still
    // uses the reader and log on this stack.
    EXPECT_EQ(service_nodes_remove(thread, &reader.service_node, nullptr, nullptr), 1);
    ASSERT_TRUE(enough);

    std::vector<std::vector<ServiceLog::Entry>> ticks;
    for (const ServiceLog::Entry& e : log.entries) {
        // Entries are in the order they ran, so a new group starts where the tick differs from
        // that of the last group.
        if (ticks.empty() || ticks.back().front().tick != e.tick) ticks.emplace_back();
        ticks.back().push_back(e);
    }
    ASSERT_GE(ticks.size(), 6u);
    // The fill goes from 1 chunk of 8 (12 %) to 2 (25 %), 3 (37 %) and 4 (50 %), where the node is
    // no longer below half and has had its turn in this tick.
    ASSERT_EQ(ticks[0].size(), 3u);
    for (const ServiceLog::Entry& e : ticks[0]) EXPECT_EQ(e.result, static_cast<int32_t>(CHUNK));
    EXPECT_EQ(ticks[0].back().buffered, 4 * CHUNK);  // half the goal
    for (size_t t = 1; t < ticks.size(); t++) {
        SCOPED_TRACE(t);
        ASSERT_EQ(ticks[t].size(), 1u);
        if (t <= 4) {
            EXPECT_EQ(ticks[t][0].result, static_cast<int32_t>(CHUNK));
            EXPECT_EQ(ticks[t][0].buffered, (4 + t) * CHUNK);
        } else {
            EXPECT_EQ(ticks[t][0].result, 0);  // full: asked once, nothing to do
        }
    }

    // The data the thread read is the file's.
    ASSERT_EQ(reader.operations.read_buffered(&reader, 0, READER_CURRENT_POSITION, frame.data(), 7 * CHUNK),
              7 * CHUNK);
    // The first of these seven chunks was in the ring before the thread started; the thread read
    // the other six.
    for (uint32_t i = 0; i < 7 * CHUNK; i += 4093) ASSERT_EQ(frame[i], test::pattern_byte(7 * CHUNK + i));
    reader.operations.close(&reader);
    mem_free(memory);
}

// A player thread reading frame after frame while the reading thread refills behind it.
TEST(ReaderNode, PlayerAndReadingThreadShareTheRing) {
    // Twelve times the ring and a bit more, so the ring wraps many times and the movie ends inside
    // a chunk.
    constexpr uint32_t movie_size = 48 * CHUNK + 1234;
    test::TempFile file(test::pattern_bytes(movie_size));
    Reader reader;
    ASSERT_EQ(file_reader_open(&reader, file.path().c_str(), 0), 1);
    reader_install_node_lock_hooks(&reader);
    std::vector<uint8_t> header(44);
    ASSERT_EQ(reader.operations.read_unbuffered(&reader, 0, header.data(), 44), 44u);
    uint32_t size = reader.operations.buffer_memory_size(&reader, 4 * CHUNK);
    void* memory = mem_alloc(size);
    ASSERT_NE(memory, nullptr);
    reader.operations.attach_buffer(&reader, memory, size, movie_size, 0);
    ASSERT_EQ(reading_service_add(&reader.service_node, reader_node_query, reader_node_service), 1);
    // A failed assertion below must not leave the thread reading into this stack frame.
    struct Unregister {
        // Runs when an assertion returns early, and before reader is destroyed because it is
        // declared later. node_mutex tells whether the node is still registered, so the normal
        // path does not remove it twice.
        Reader& reader;
        ~Unregister() {
            if (reader.service_node.node_mutex != nullptr)
                shared_service_nodes_remove(&reader.service_node, nullptr);
        }
    } unregister{reader};

    std::vector<uint8_t> frame(50000);
    uint32_t position = 44;
    int frames = 0;
    while (position < movie_size) {
        // Sizes cycle from 50000 down to 44000: frame 9 asks for 50000 - 2 * 1000 = 48000 bytes,
        // or what is left of the movie if that is less.
        uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(frame.size()) - frames % 7 * 1000,
                                            movie_size - position);
        // Every tenth frame jumps a little ahead, as a skipped frame would.
        uint32_t at = frames % 10 == 9 ? position + 3000 : READER_CURRENT_POSITION;
        uint32_t first = at == READER_CURRENT_POSITION ? position : at;
        // A jump uses up part of what was left: with 40000 bytes to go, jumping 3000 leaves 37000
        // to read.
        if (first + count > movie_size) count = movie_size - first;
        ASSERT_EQ(reader.operations.read_buffered(&reader, 0, at, frame.data(), count), count);
        for (uint32_t i = 0; i < count; i += 997)
            ASSERT_EQ(frame[i], test::pattern_byte(first + i)) << first + i;
        ASSERT_EQ(frame[count - 1], test::pattern_byte(first + count - 1));
        position = first + count;
        frames++;
        // The short pauses let the reading thread catch up now and then.
        if (frames % 3 == 0) platform::sleep_ms(1);
    }
    shared_service_nodes_remove(&reader.service_node, nullptr);
    EXPECT_EQ(reading_service_thread(), nullptr);
    // The file is exactly as long as the movie, so no read should have come back short.
    EXPECT_EQ(reader.end_of_data.load(), 0u);
    reader.operations.close(&reader);
    mem_free(memory);
}

}  // namespace
}  // namespace kivo
