#pragma once
// The reader: the object through which the movie core reads a movie. Its first words are a
// table of seven operations; the file reader (file_reader_open) is the one the library provides,
// and an application may supply its own that fills the same table and the fields the movie core
// reads (buffered, buffer_goal, end_of_data, the statistics).
//
// Every offset a reader handles is a movie offset: file offset = movie offset + base_offset.
//
// Threads: read_buffered runs on one player thread; service_read runs on the reading service
// thread or on a player thread holding the reader's lock. `buffered` and `ring_free` change by
// atomic additions from both sides; every other field changes only under the lock. Fields that
// other threads read while they change (flags and statistics) are atomic.
#include <atomic>
#include <cstdint>

#include "input/service_thread.h"
#include "platform/file.h"

namespace kivo {

struct Reader;

// "Where the file is" / "where the reader is" for the position arguments.
constexpr uint32_t READER_CURRENT_POSITION = 0xFFFFFFFFu;
// The ring is filled in slots of this size, each holding an aligned piece of the movie.
constexpr uint32_t READER_CHUNK_SIZE = 131072;
constexpr uint32_t READER_RING_ALIGNMENT = 4096;

// control() request bits.
constexpr uint32_t READER_SUSPEND = 0x00000001;
constexpr uint32_t READER_RESUME = 0x00000002;
// With READER_SUSPEND: wait until a running service_read has finished. With READER_RESUME: run
// one service_read at once.
constexpr uint32_t READER_NOW = 0x80000000;

// service_read's result when the reader was locked by someone else.
constexpr int32_t READER_LOCKED = -1;

// Slot order is part of the interface.
struct ReaderOperations {
    // 0: reads `count` bytes at `position` (READER_CURRENT_POSITION = where the file is) straight
    // into `destination`; only used before attach_buffer. Returns the bytes read.
    uint32_t (*read_unbuffered)(Reader* reader, uint32_t position, void* destination, uint32_t count);
    // 1: delivers `count` bytes from `position` (READER_CURRENT_POSITION = where the last read
    // ended), from the ring where it holds them and from the file for the rest. `frame` is the
    // 0-based frame the bytes belong to (the file reader ignores it). Returns the bytes delivered.
    uint32_t (*read_buffered)(Reader* reader, uint32_t frame, uint32_t position, void* destination,
                              uint32_t count);
    // 2: bytes of memory to give attach_buffer for a ring of at least `wanted` bytes.
    uint32_t (*buffer_memory_size)(Reader* reader, uint32_t wanted);
    // 3: gives the reader its ring (memory may be null, size 0: no ring), the movie's length in
    // bytes and the data rate to throttle to (bytes a second, 0 = none).
    void (*attach_buffer)(Reader* reader, void* memory, uint32_t memory_size, uint32_t movie_length,
                          uint32_t simulated_rate);
    // 4: reads one chunk into the ring. Bytes read, 0 when there was nothing to do, or
    // READER_LOCKED when the lock was taken by someone else.
    int32_t (*service_read)(Reader* reader);
    // 5: closes the file (a borrowed handle stays open).
    void (*close)(Reader* reader);
    // 6: READER_SUSPEND / READER_RESUME (with READER_NOW); returns `suspended` afterwards.
    uint32_t (*control)(Reader* reader, uint32_t request);
};

struct Reader {
    ReaderOperations operations{};
    // 1 once a file read returned fewer bytes than asked; nothing more is read.
    std::atomic<uint32_t> end_of_data{0};
    // 1 while service_read is inside its file read.
    std::atomic<uint32_t> service_read_active{0};
    // Bytes read from the file by read_buffered and service_read.
    std::atomic<uint32_t> bytes_read_total{0};
    // Written by the movie core: 1 while it steps or copies a frame.
    std::atomic<uint32_t> movie_busy{0};
    // Milliseconds in file reads (throttling included).
    std::atomic<uint32_t> read_time_total{0};
    // Milliseconds inside read_buffered.
    std::atomic<uint32_t> read_call_time_total{0};
    // Milliseconds of service reads with movie_busy 0 at their start and end, and of the others.
    std::atomic<uint32_t> service_time_idle{0};
    std::atomic<uint32_t> service_time_busy{0};
    // Usable ring size, a multiple of READER_CHUNK_SIZE.
    uint32_t buffer_size = 0;
    std::atomic<uint32_t> buffered_max{0};
    // How many bytes are worth holding now.
    std::atomic<uint32_t> buffer_goal{0};
    // Bytes in the ring not yet delivered.
    std::atomic<uint32_t> buffered{0};
    // 1 while background reading is suspended (control).
    std::atomic<uint32_t> suspended{0};
    platform::FileHandle file = platform::NO_FILE;
    // Movie offset of the next byte to read from the file, and of the next byte to deliver.
    uint32_t file_position = 0;
    uint32_t read_position = 0;
    unsigned char* ring_read = nullptr;
    // Bytes of the ring that may be filled.
    std::atomic<uint32_t> ring_free{0};
    unsigned char* ring_start = nullptr;
    unsigned char* ring_end = nullptr;
    // The next slot to fill.
    unsigned char* ring_write = nullptr;
    // 1 when the handle was the caller's (never closed here).
    uint32_t handle_borrowed = 0;
    // File offset of movie offset 0.
    uint64_t base_offset = 0;
    uint32_t total_length = 0;
    uint32_t simulated_rate = 0;
    // Milliseconds still owed by the throttle; negative is credit.
    int32_t throttle_debt = 0;
    // Filled by the movie core (reader_install_node_lock_hooks does it for the usual case). A
    // missing lock or unlock hook means no locking; a missing try_lock makes service_read refuse.
    void (*lock)(Reader* reader) = nullptr;
    int (*try_lock)(Reader* reader) = nullptr;
    void (*unlock)(Reader* reader) = nullptr;
    void (*yield_hook)(Reader* reader) = nullptr;
    // Registers the reader with the reading service thread; its mutex is the reader's lock.
    ServiceNode service_node;
    // Tick of the service thread's last service of this reader (reader_node_service).
    uint32_t service_tick = 0;
};

// Opens the file reader into `reader` (which it resets first). `source` is a file name, or with
// OPEN_FILE_HANDLE in `open_flags` the address of a platform::FileHandle that the reader borrows,
// taking the handle's current offset as base_offset. 1 on success; 0 leaves nothing open. Never
// sets an error text.
int file_reader_open(Reader* reader, const void* source, uint32_t open_flags);

// The signature of file_reader_open, for readers an application supplies.
using ReaderOpen = int (*)(Reader* reader, const void* source, uint32_t open_flags);

// Installs the lock hooks on the reader's own service node: `lock` waits without limit,
// `try_lock` takes it only if free, `unlock` releases it (all succeed at once while the node has
// no mutex), `yield_hook` gives up the time slice.
void reader_install_node_lock_hooks(Reader* reader);

// The reading service thread's callbacks for reader->service_node: the query asks for reading
// urgently while the ring is below half its goal, and otherwise once per tick; the service runs
// one service_read and remembers the tick.
uint32_t reader_node_query(ServiceNode* node, uint32_t tick);
void reader_node_service(ServiceNode* node, uint32_t tick);

}  // namespace kivo
