#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "base/memory.h"
#include "base/open_flags.h"
#include "base/timer.h"
#include "input/reader.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "support/temp_file.h"

namespace kivo {
namespace {

constexpr uint32_t CHUNK = READER_CHUNK_SIZE;

// A file reader over a patterned temporary file, with a ring of `ring_wanted` bytes attached
// (none for 0). Without a service node the lock hooks always succeed, so every call here is an
// explicit, single-threaded service.
class ReaderFixture : public ::testing::Test {
  protected:
    void open(size_t file_size, uint32_t ring_wanted, uint32_t movie_length = 0, uint32_t rate = 0) {
        open_file(file_size);
        attach(ring_wanted, movie_length != 0 ? movie_length : static_cast<uint32_t>(file_size), rate);
    }
    void open_file(size_t file_size) {
        close_reader();
        file_ = std::make_unique<test::TempFile>(test::pattern_bytes(file_size));
        ASSERT_EQ(file_reader_open(&reader_, file_->path().c_str(), 0), 1);
        is_open_ = true;
        reader_install_node_lock_hooks(&reader_);
    }
    void close_reader() {
        if (is_open_) op().close(&reader_);
        is_open_ = false;
        mem_free(memory_);
        memory_ = nullptr;
    }
    void attach(uint32_t ring_wanted, uint32_t movie_length, uint32_t rate) {
        if (ring_wanted == 0) {
            op().attach_buffer(&reader_, nullptr, 0, movie_length, rate);
            return;
        }
        uint32_t size = op().buffer_memory_size(&reader_, ring_wanted);
        memory_ = mem_alloc(size);
        ASSERT_NE(memory_, nullptr);
        op().attach_buffer(&reader_, memory_, size, movie_length, rate);
    }
    void TearDown() override { close_reader(); }
    const ReaderOperations& op() const { return reader_.operations; }

    // Runs service_read until it has nothing to do; returns the bytes it read.
    uint64_t fill() {
        uint64_t total = 0;
        for (int32_t got; (got = op().service_read(&reader_)) > 0;) total += static_cast<uint32_t>(got);
        return total;
    }
    // Reads count bytes at position and checks they are the file's.
    void expect_read(uint32_t position, uint32_t count) {
        uint32_t first = position == READER_CURRENT_POSITION ? reader_.read_position : position;
        std::vector<uint8_t> out(count);
        ASSERT_EQ(op().read_buffered(&reader_, 0, position, out.data(), count), count);
        for (uint32_t i = 0; i < count; i++) {
            ASSERT_EQ(out[i], test::pattern_byte(uint64_t{first} + i)) << "at movie offset " << first + i;
        }
    }

    Reader reader_;
    bool is_open_ = false;
    std::unique_ptr<test::TempFile> file_;
    void* memory_ = nullptr;
};

TEST(ReaderMemory, BufferMemorySizeRoundsToChunksPlusAlignment) {
    Reader reader;
    ASSERT_EQ(file_reader_open(&reader, "/nonexistent/kivo.kvo", 0), 0);
    test::TempFile file(test::pattern_bytes(16));
    ASSERT_EQ(file_reader_open(&reader, file.path().c_str(), 0), 1);
    struct Case {
        uint32_t wanted, memory;
    };
    for (Case c :
         {Case{0, 266240}, Case{300000, 397312}, Case{CHUNK, 266240}, Case{2 * CHUNK, 266240},
          Case{2 * CHUNK + 1, 397312}, Case{3 * CHUNK, 397312}, Case{8 * CHUNK - 1, 8 * CHUNK + 4096}}) {
        EXPECT_EQ(reader.operations.buffer_memory_size(&reader, c.wanted), c.memory) << "wanted " << c.wanted;
    }
    reader.operations.close(&reader);
}

TEST_F(ReaderFixture, RingStaysInsideUnalignedMemory) {
    open(4096, 0);
    // Memory 32 bytes past a page boundary and exactly two chunks long: the ring must shrink
    // rather than run past the end.
    std::vector<uint8_t> block(4 * CHUNK + 8192);
    auto address = reinterpret_cast<uintptr_t>(block.data());
    uint8_t* memory = block.data() + ((4096 - address % 4096) % 4096) + 32;
    op().attach_buffer(&reader_, memory, 2 * CHUNK, 4096, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(reader_.ring_start) % 4096, 0u);
    EXPECT_EQ(reader_.buffer_size, CHUNK);
    EXPECT_LE(reader_.ring_end, memory + 2 * CHUNK);
    // With the slack that buffer_memory_size adds, the full two chunks fit.
    op().attach_buffer(&reader_, memory, 2 * CHUNK + 4096, 4096, 0);
    EXPECT_EQ(reader_.buffer_size, 2 * CHUNK);
    EXPECT_EQ(reader_.ring_free.load(), 2 * CHUNK);
    EXPECT_LE(reader_.ring_end, memory + 2 * CHUNK + 4096);
    op().attach_buffer(&reader_, nullptr, 0, 4096, 0);  // no dangling ring into `block`
}

TEST_F(ReaderFixture, FirstServiceReadAfterUnalignedStartEndsOnAChunkBoundary) {
    open_file(6 * CHUNK);
    std::vector<uint8_t> header(44), index(1000);
    EXPECT_EQ(op().read_unbuffered(&reader_, 0, header.data(), 44), 44u);
    EXPECT_EQ(op().read_unbuffered(&reader_, READER_CURRENT_POSITION, index.data(), 1000), 1000u);
    EXPECT_EQ(index[0], test::pattern_byte(44));
    EXPECT_EQ(reader_.file_position, 1044u);
    attach(4 * CHUNK, 6 * CHUNK, 0);

    EXPECT_EQ(op().service_read(&reader_), static_cast<int32_t>(CHUNK - 1044));
    EXPECT_EQ(reader_.file_position, CHUNK);
    EXPECT_EQ(op().service_read(&reader_), static_cast<int32_t>(CHUNK));
    EXPECT_EQ(reader_.file_position, 2 * CHUNK);
    EXPECT_EQ(reader_.buffered.load(), 2 * CHUNK - 1044);
    EXPECT_EQ(reader_.bytes_read_total.load(), 2 * CHUNK - 1044);
    // The bytes come out right, across the slot boundary too.
    expect_read(1044, 100);
    expect_read(READER_CURRENT_POSITION, CHUNK);
    EXPECT_EQ(reader_.bytes_read_total.load(), 2 * CHUNK - 1044);
}

TEST_F(ReaderFixture, RingWrapsAndKeepsEveryByte) {
    open(10 * CHUNK + 777, 3 * CHUNK);
    uint32_t position = 0;
    // Frames of odd sizes, refilled between them like a service thread would.
    while (position < 10 * CHUNK + 777) {
        fill();
        uint32_t count = std::min<uint32_t>(70001, 10 * CHUNK + 777 - position);
        expect_read(position, count);
        position += count;
    }
    EXPECT_EQ(reader_.bytes_read_total.load(), 10 * CHUNK + 777);
    EXPECT_EQ(reader_.end_of_data.load(), 0u);
    EXPECT_EQ(reader_.buffered_max.load(), 3 * CHUNK);
}

TEST_F(ReaderFixture, SkipForwardInsideTheRingTouchesNoFile) {
    open(8 * CHUNK, 4 * CHUNK);
    EXPECT_EQ(fill(), 4 * CHUNK);
    expect_read(0, 1000);
    uint32_t read_before = reader_.bytes_read_total.load();
    // The file is gone now: any file read would come back short and set end_of_data.
    file_->truncate(0);
    expect_read(5000, 10000);
    expect_read(4 * CHUNK - 100, 100);  // up to the last buffered byte
    EXPECT_EQ(reader_.bytes_read_total.load(), read_before);
    EXPECT_EQ(reader_.end_of_data.load(), 0u);
    EXPECT_EQ(reader_.buffered.load(), 0u);
    EXPECT_EQ(reader_.ring_free.load(), 4 * CHUNK);
}

TEST_F(ReaderFixture, JumpBackOrPastTheRingSeeks) {
    struct Case {
        const char* name;
        uint32_t position;
    };
    for (Case c : {Case{"behind", 1000}, Case{"past what was read", 5 * CHUNK + 3}}) {
        SCOPED_TRACE(c.name);
        open(8 * CHUNK, 2 * CHUNK);
        fill();
        expect_read(0, 50000);
        expect_read(60000, 20000);
        uint32_t read_before = reader_.bytes_read_total.load();
        expect_read(c.position, 4000);
        // The ring was discarded and the frame came straight from the file.
        EXPECT_EQ(reader_.buffered.load(), 0u);
        EXPECT_EQ(reader_.ring_free.load(), 2 * CHUNK);
        EXPECT_EQ(reader_.file_position, c.position + 4000);
        EXPECT_EQ(reader_.bytes_read_total.load(), read_before + 4000);
        // Refilling starts with a shortened chunk, then continues aligned.
        EXPECT_EQ(op().service_read(&reader_), static_cast<int32_t>(CHUNK - (c.position + 4000) % CHUNK));
        expect_read(c.position + 4000, CHUNK);
    }
}

TEST_F(ReaderFixture, ReadLargerThanTheRingTakesTheRestFromTheFile) {
    open(8 * CHUNK, 2 * CHUNK);
    fill();
    expect_read(0, 5 * CHUNK + 11);
    EXPECT_EQ(reader_.buffered.load(), 0u);
    EXPECT_EQ(reader_.file_position, 5 * CHUNK + 11);
    EXPECT_EQ(reader_.bytes_read_total.load(), 5 * CHUNK + 11);
    EXPECT_EQ(reader_.buffer_goal.load(), 2 * CHUNK);
    fill();
    EXPECT_EQ(reader_.buffered.load(), 2 * CHUNK - 11);  // a short chunk first, then aligned ones
    expect_read(READER_CURRENT_POSITION, CHUNK);
    EXPECT_EQ(reader_.read_position, 6 * CHUNK + 11);
}

TEST_F(ReaderFixture, BufferGoalFollowsWhatIsLeft) {
    open(10 * CHUNK, 4 * CHUNK);
    fill();
    expect_read(0, 100);
    // Less than a chunk of room below the goal: the goal is what the ring holds.
    EXPECT_EQ(reader_.buffer_goal.load(), 4 * CHUNK - 100);
    expect_read(READER_CURRENT_POSITION, CHUNK);
    EXPECT_EQ(reader_.buffer_goal.load(), 4 * CHUNK);
    // Near the end only the rest of the movie is worth holding.
    fill();
    expect_read(8 * CHUNK, 1000);
    EXPECT_EQ(reader_.buffer_goal.load(), 2 * CHUNK - 1000);
    fill();
    EXPECT_EQ(op().service_read(&reader_), 0);  // nothing left to read
    EXPECT_EQ(reader_.buffer_goal.load(), 2 * CHUNK - 1000);
}

TEST_F(ReaderFixture, ShortFileEndsReading) {
    // The movie claims a chunk more than the file holds.
    open(CHUNK + CHUNK / 2, 4 * CHUNK, 2 * CHUNK + CHUNK / 2);
    EXPECT_EQ(op().service_read(&reader_), static_cast<int32_t>(CHUNK));
    EXPECT_EQ(reader_.end_of_data.load(), 0u);
    EXPECT_EQ(op().service_read(&reader_), static_cast<int32_t>(CHUNK / 2));
    EXPECT_EQ(reader_.end_of_data.load(), 1u);
    EXPECT_EQ(op().service_read(&reader_), 0);
    // What the ring took before the end is still delivered, in full; the file is not read again,
    // neither for the rest of a read that runs past the end nor after a seek.
    std::vector<uint8_t> out(CHUNK);
    EXPECT_EQ(op().read_buffered(&reader_, 0, 100, out.data(), CHUNK), CHUNK);
    EXPECT_EQ(out[0], test::pattern_byte(100));
    EXPECT_EQ(out[CHUNK - 1], test::pattern_byte(CHUNK + 99));
    EXPECT_EQ(op().read_buffered(&reader_, 0, READER_CURRENT_POSITION, out.data(), CHUNK), CHUNK / 2 - 100);
    EXPECT_EQ(out[0], test::pattern_byte(CHUNK + 100));
    EXPECT_EQ(op().read_buffered(&reader_, 0, 0, out.data(), 100), 0u);
    EXPECT_EQ(reader_.bytes_read_total.load(), CHUNK + CHUNK / 2);
}

TEST_F(ReaderFixture, ShortUnbufferedAndDirectReadsDeliverWhatThereIs) {
    open(1000, 0, 5000);
    std::vector<uint8_t> out(2000);
    EXPECT_EQ(op().read_buffered(&reader_, 0, 900, out.data(), 2000), 100u);
    EXPECT_EQ(out[99], test::pattern_byte(999));
    EXPECT_EQ(reader_.end_of_data.load(), 1u);
    EXPECT_EQ(op().read_buffered(&reader_, 0, 0, out.data(), 10), 0u);

    Reader other;
    ASSERT_EQ(file_reader_open(&other, file_->path().c_str(), 0), 1);
    EXPECT_EQ(other.operations.read_unbuffered(&other, 990, out.data(), 44), 10u);
    EXPECT_EQ(out[0], test::pattern_byte(990));
    EXPECT_EQ(other.end_of_data.load(), 1u);
    other.operations.close(&other);
}

TEST(ReaderHandle, BorrowedHandleReadsFromItsOffsetAndStaysOpen) {
    constexpr uint32_t base = 5000;
    std::vector<uint8_t> bytes(base, 0xEE);
    std::vector<uint8_t> movie = test::pattern_bytes(3 * CHUNK);
    bytes.insert(bytes.end(), movie.begin(), movie.end());
    test::TempFile file(bytes);
    platform::FileHandle handle = platform::file_open_existing(file.path().c_str());
    ASSERT_NE(handle, platform::NO_FILE);
    ASSERT_EQ(platform::file_seek(handle, base), 1);

    Reader reader;
    ASSERT_EQ(file_reader_open(&reader, &handle, OPEN_FILE_HANDLE), 1);
    reader_install_node_lock_hooks(&reader);
    EXPECT_EQ(reader.base_offset, base);
    EXPECT_EQ(reader.handle_borrowed, 1u);
    std::vector<uint8_t> out(44);
    EXPECT_EQ(reader.operations.read_unbuffered(&reader, 0, out.data(), 44), 44u);
    EXPECT_EQ(out[0], test::pattern_byte(0));
    // A seek lands at the same movie offset, not the same file offset.
    EXPECT_EQ(reader.operations.read_buffered(&reader, 0, 2 * CHUNK, out.data(), 44), 44u);
    EXPECT_EQ(out[0], test::pattern_byte(2 * CHUNK));
    reader.operations.close(&reader);
    uint64_t at = 0;
    EXPECT_EQ(platform::file_tell(handle, &at), 1);  // still open
    platform::file_close(handle);

    platform::FileHandle closed = platform::NO_FILE;
    EXPECT_EQ(file_reader_open(&reader, &closed, OPEN_FILE_HANDLE), 0);
}

TEST_F(ReaderFixture, ServiceReadRefusesWhenLockedElsewhere) {
    open(4 * CHUNK, 2 * CHUNK);
    static int yields = 0;
    yields = 0;
    reader_.try_lock = [](Reader*) { return 0; };
    reader_.yield_hook = [](Reader*) { yields++; };
    EXPECT_EQ(op().service_read(&reader_), READER_LOCKED);
    EXPECT_EQ(yields, 1);
    reader_.try_lock = nullptr;
    EXPECT_EQ(op().service_read(&reader_), READER_LOCKED);
    EXPECT_EQ(reader_.bytes_read_total.load(), 0u);
}

TEST_F(ReaderFixture, ControlSuspendsAndResumesBackgroundReading) {
    open(4 * CHUNK, 2 * CHUNK);
    EXPECT_EQ(op().control(&reader_, 0), 0u);
    EXPECT_EQ(op().control(&reader_, READER_SUSPEND | READER_NOW), 1u);
    EXPECT_EQ(op().service_read(&reader_), 0);
    EXPECT_EQ(reader_node_query(&reader_.service_node, 2), 0u);  // nothing to ask for meanwhile
    EXPECT_EQ(op().control(&reader_, READER_RESUME | READER_NOW), 0u);
    EXPECT_EQ(reader_.bytes_read_total.load(), CHUNK);  // the read done at once
    EXPECT_EQ(op().control(&reader_, READER_RESUME), 0u);
}

// A clock that moves one millisecond every time it is read, so waits end by themselves.
struct SteppingClock {
    static inline std::atomic<uint64_t> microseconds{0};
    static uint64_t frequency() { return 1000000; }
    static uint64_t counter() { return microseconds.fetch_add(1000) + 1000; }
    static uint32_t tick() { return static_cast<uint32_t>(microseconds.load() / 1000); }
    static uint32_t multimedia() { return tick(); }
};

class ThrottleFixture : public ReaderFixture {
  protected:
    void SetUp() override {
        SteppingClock::microseconds = 10'000'000;
        platform::install_clock_sources(&sources_);
        reset_ms_timer();
    }
    void TearDown() override {
        ReaderFixture::TearDown();
        platform::install_clock_sources(nullptr);
        reset_ms_timer();
    }
    platform::ClockSources sources_{SteppingClock::frequency, SteppingClock::counter, SteppingClock::tick,
                                    SteppingClock::multimedia};
};

TEST_F(ThrottleFixture, ReadsTakeAsLongAsTheSimulatedRateAllows) {
    struct Case {
        int32_t credit;     // throttle_debt before the read
        uint32_t min_time;  // read_time_total afterwards
        uint32_t max_time;
    };
    // 500000 bytes at 1000000 bytes a second owe 500 ms; earlier credit is spent first.
    for (Case c : {Case{0, 500, 503}, Case{-300, 200, 203}, Case{-600, 0, 3}}) {
        SCOPED_TRACE(c.credit);
        open(600000, 0, 600000, 1000000);
        reader_.throttle_debt = c.credit;
        std::vector<uint8_t> out(500000);
        ASSERT_EQ(op().read_buffered(&reader_, 0, 0, out.data(), 500000), 500000u);
        EXPECT_GE(reader_.read_time_total.load(), c.min_time);
        EXPECT_LE(reader_.read_time_total.load(), c.max_time);
        EXPECT_LE(reader_.throttle_debt, 0);
        EXPECT_GE(reader_.read_call_time_total.load(), reader_.read_time_total.load());
    }
}

TEST_F(ThrottleFixture, ServiceReadsAreThrottledAndSplitByMovieActivity) {
    open(4 * CHUNK, 4 * CHUNK, 4 * CHUNK, CHUNK);  // one chunk a second
    EXPECT_EQ(op().service_read(&reader_), static_cast<int32_t>(CHUNK));
    uint32_t first = reader_.read_time_total.load();
    EXPECT_GE(first, 1000u);
    EXPECT_LE(first, 1003u);
    EXPECT_EQ(reader_.service_time_idle.load(), first);
    reader_.movie_busy = 1;
    EXPECT_EQ(op().service_read(&reader_), static_cast<int32_t>(CHUNK));
    EXPECT_EQ(reader_.service_time_busy.load(), reader_.read_time_total.load() - first);
    EXPECT_EQ(reader_.service_time_idle.load(), first);
}

}  // namespace
}  // namespace kivo
