#include <algorithm>
#include <new>

#include "base/open_flags.h"
#include "base/timer.h"
#include "input/reader.h"
#include "input/stream_source.h"
#include "platform/thread.h"

namespace kivo {
namespace {

// The least ring memory handed out: two chunks and the alignment slack.
constexpr uint32_t MIN_RING_MEMORY = 2 * READER_CHUNK_SIZE + READER_RING_ALIGNMENT;

void take_lock(Reader* r) {
    if (r->lock != nullptr) r->lock(r);
}

void release_lock(Reader* r) {
    if (r->unlock != nullptr) r->unlock(r);
}

// Bytes of the movie from `position` to its end (0 past the end).
uint32_t remaining_from(const Reader* r, uint32_t position) {
    return position < r->total_length ? r->total_length - position : 0;
}

void set_goal_to_rest(Reader* r) {
    r->buffer_goal.store(std::min(remaining_from(r, r->read_position), r->buffer_size));
}

// Slows a file read of `bytes` that started at `started` down to the simulated data rate. What
// the read took beyond its share stays as credit for the next one.
void throttle(Reader* r, uint32_t bytes, uint32_t started) {
    if (r->simulated_rate == 0) return;
    uint32_t now = ms_timer();
    auto owed = static_cast<uint32_t>(uint64_t{bytes} * 1000u / r->simulated_rate);
    int64_t debt = int64_t{r->throttle_debt} + owed - int64_t{now - started};
    debt = std::clamp<int64_t>(debt, INT32_MIN, INT32_MAX);
    uint32_t last = now;
    while (debt > 0) {
        uint32_t elapsed;
        do {
            platform::sleep_ms(0);
            elapsed = ms_timer() - last;
        } while (elapsed < static_cast<uint64_t>(debt));
        debt -= elapsed;
        last += elapsed;
    }
    r->throttle_debt = static_cast<int32_t>(debt);
}

unsigned char* ring_advance(const Reader* r, unsigned char* at, uint32_t bytes) {
    at += bytes;
    if (at >= r->ring_end) at -= r->buffer_size;
    return at;
}

uint32_t read_unbuffered(Reader* r, uint32_t position, void* destination, uint32_t count) {
    take_lock(r);
    if (position != READER_CURRENT_POSITION && position != r->file_position) {
        if (!platform::file_seek(r->file, r->base_offset + position)) {
            // Reading on from the wrong place would hand out the wrong bytes.
            r->end_of_data.store(1);
            release_lock(r);
            return 0;
        }
        r->file_position = position;
    }
    uint32_t got = platform::file_read(r->file, destination, count);
    if (got < count) r->end_of_data.store(1);
    r->file_position += got;
    r->read_position = r->file_position;
    set_goal_to_rest(r);
    release_lock(r);
    return got;
}

// Takes up to `count` buffered bytes from the ring (never waiting); returns how many.
uint32_t take_from_ring(Reader* r, unsigned char* out, uint32_t count) {
    uint32_t have = r->buffered.load(std::memory_order_acquire);
    uint32_t m = std::min(have, count);
    if (m == 0) return 0;
    auto to_end = static_cast<uint32_t>(r->ring_end - r->ring_read);
    uint32_t first = std::min(m, to_end);
    std::copy_n(r->ring_read, first, out);
    if (first < m) std::copy_n(r->ring_start, m - first, out + first);
    r->ring_read = ring_advance(r, r->ring_read, m);
    r->read_position += m;
    // The ring pointer moves before the counts, which is what lets the service thread refill.
    r->buffered.fetch_sub(m, std::memory_order_acq_rel);
    r->ring_free.fetch_add(m, std::memory_order_release);
    return m;
}

uint32_t read_buffered(Reader* r, uint32_t /*frame*/, uint32_t position, void* destination, uint32_t count) {
    // After the file's end only what the ring already holds is delivered: the file is not read
    // again, but the frames read before the end are whole and still play.
    const bool at_end = r->end_of_data.load() != 0;
    uint32_t t0 = ms_timer();
    auto* out = static_cast<unsigned char*>(destination);
    bool locked = false;
    uint32_t delivered = 0;

    if (position != READER_CURRENT_POSITION && position != r->read_position) {
        take_lock(r);
        locked = true;
        if (r->read_position < position && position <= r->file_position) {
            // Already in the ring, a little ahead: step over the bytes in between.
            uint32_t skip = position - r->read_position;
            r->read_position = position;
            r->ring_read = ring_advance(r, r->ring_read, skip);
            r->buffered.fetch_sub(skip, std::memory_order_acq_rel);
            r->ring_free.fetch_add(skip, std::memory_order_release);
        } else if (at_end) {
            // Behind what the ring holds, or beyond it: nothing more comes from the file.
            count = 0;
        } else {
            if (!platform::file_seek(r->file, r->base_offset + position)) {
                r->end_of_data.store(1);
                count = 0;
            }
            r->file_position = position;
            r->read_position = position;
            r->ring_free.store(r->buffer_size);
            r->buffered.store(0);
            r->ring_read = r->ring_start;
            r->ring_write = r->ring_start;
        }
    }

    for (;;) {
        delivered += take_from_ring(r, out + delivered, count - delivered);
        if (delivered == count) break;
        if (!locked) {
            // The service thread may have added data before the lock was ours.
            take_lock(r);
            locked = true;
            continue;
        }
        if (r->end_of_data.load()) break;
        // The ring is empty, so the file is exactly where delivery stands.
        uint32_t want = count - delivered;
        uint32_t started = ms_timer();
        uint32_t got = platform::file_read(r->file, out + delivered, want);
        if (got < want) r->end_of_data.store(1);
        r->file_position += got;
        r->read_position += got;
        r->bytes_read_total.fetch_add(got);
        throttle(r, got, started);
        r->read_time_total.fetch_add(ms_timer() - started);
        delivered += got;
        break;
    }

    r->read_call_time_total.fetch_add(ms_timer() - t0);
    set_goal_to_rest(r);
    uint32_t have = r->buffered.load();
    if (uint64_t{have} + READER_CHUNK_SIZE > r->buffer_goal.load()) r->buffer_goal.store(have);
    if (locked) release_lock(r);
    return delivered;
}

uint32_t buffer_memory_size(Reader* /*r*/, uint32_t wanted) {
    uint32_t size = wanted;
    if (size % READER_CHUNK_SIZE != 0) size += READER_CHUNK_SIZE - size % READER_CHUNK_SIZE;
    size += READER_RING_ALIGNMENT;
    return std::max(size, MIN_RING_MEMORY);
}

void attach_buffer(Reader* r, void* memory, uint32_t memory_size, uint32_t movie_length,
                   uint32_t simulated_rate) {
    take_lock(r);
    unsigned char* start = nullptr;
    uint32_t usable = 0;
    if (memory != nullptr) {
        auto address = reinterpret_cast<uintptr_t>(memory);
        uintptr_t aligned = (address + READER_RING_ALIGNMENT - 1) & ~uintptr_t{READER_RING_ALIGNMENT - 1};
        auto lost = static_cast<uint32_t>(aligned - address);
        start = static_cast<unsigned char*>(memory) + lost;
        // The ring must end inside the memory it was given, whatever that memory's alignment.
        usable = memory_size > lost ? memory_size - lost : 0;
        usable -= usable % READER_CHUNK_SIZE;
    }
    r->ring_start = start;
    r->ring_read = start;
    r->ring_write = start;
    r->buffer_size = usable;
    r->ring_free.store(usable);
    r->ring_end = start != nullptr ? start + usable : nullptr;
    r->buffered.store(0);
    r->total_length = movie_length;
    r->simulated_rate = simulated_rate;
    release_lock(r);
}

int32_t service_read(Reader* r) {
    if (r->end_of_data.load() || r->suspended.load()) return 0;
    if (r->try_lock == nullptr || !r->try_lock(r)) {
        if (r->yield_hook != nullptr) r->yield_hook(r);
        return READER_LOCKED;
    }
    if (r->end_of_data.load()) {
        release_lock(r);
        return 0;
    }
    uint32_t busy_at_entry = r->movie_busy.load();
    uint32_t left = remaining_from(r, r->file_position);
    if (r->ring_free.load(std::memory_order_acquire) < READER_CHUNK_SIZE || left == 0) {
        r->buffer_goal.store(r->buffered.load());
        release_lock(r);
        return 0;
    }
    uint32_t n = std::min(READER_CHUNK_SIZE, left);
    uint32_t skip = r->file_position % READER_CHUNK_SIZE;
    if (skip > n || n == left) skip = 0;
    if (skip != 0) {
        // Only after an unaligned start or a seek, so the ring is empty and the player is not
        // touching ring_read; delivery moves to where this slot's bytes begin, and every later
        // slot holds a chunk aligned to the movie.
        r->ring_read += skip;
    }

    uint32_t started = ms_timer();
    r->service_read_active.store(1);
    uint32_t want = n - skip;
    uint32_t got = platform::file_read(r->file, r->ring_write + skip, want);
    r->service_read_active.store(0);
    if (got < want) r->end_of_data.store(1);

    if (got > 0) {
        r->bytes_read_total.fetch_add(got);
        r->file_position += got;
        r->ring_write += READER_CHUNK_SIZE;
        if (r->ring_write >= r->ring_end) r->ring_write = r->ring_start;
        r->ring_free.fetch_sub(got, std::memory_order_acq_rel);
        uint32_t now_buffered = r->buffered.fetch_add(got, std::memory_order_acq_rel) + got;
        if (now_buffered > r->buffered_max.load()) r->buffered_max.store(now_buffered);
        throttle(r, got, started);
        uint32_t elapsed = ms_timer() - started;
        r->read_time_total.fetch_add(elapsed);
        if (busy_at_entry == 0 && r->movie_busy.load() == 0) {
            r->service_time_idle.fetch_add(elapsed);
        } else {
            r->service_time_busy.fetch_add(elapsed);
        }
    }
    release_lock(r);
    return static_cast<int32_t>(got);
}

void close_reader(Reader* r) {
    take_lock(r);
    if (!r->handle_borrowed) platform::file_close(r->file);
    r->file = platform::NO_FILE;
    release_lock(r);
}

uint32_t control(Reader* r, uint32_t request) {
    if (request & READER_SUSPEND) {
        r->suspended.store(1);
        if (request & READER_NOW) {
            take_lock(r);
            release_lock(r);
        }
    } else if (request & READER_RESUME) {
        r->suspended.store(0);
        if (request & READER_NOW) service_read(r);
    }
    return r->suspended.load();
}

constexpr ReaderOperations kFileReaderOperations{
    read_unbuffered, read_buffered, buffer_memory_size, attach_buffer, service_read, close_reader, control,
};

}  // namespace

int file_reader_open(Reader* reader, const void* source, uint32_t open_flags) {
    if (reader == nullptr) return 0;
    ::new (static_cast<void*>(reader)) Reader();
    if (source == nullptr) return 0;
    if (open_flags & OPEN_FILE_HANDLE) {
        platform::FileHandle handle = *static_cast<const platform::FileHandle*>(source);
        uint64_t at = 0;
        if (!platform::file_tell(handle, &at)) return 0;
        reader->file = handle;
        reader->handle_borrowed = 1;
        reader->base_offset = at;
    } else {
        const char* name = static_cast<const char*>(source);
        platform::FileHandle held = platform::NO_FILE;
        const int from_stream = stream_source_load(name, &held);
        if (from_stream < 0) return 0;  // its message says why
        reader->file = from_stream > 0 ? held : platform::file_open_existing(name);
        if (reader->file == platform::NO_FILE) return 0;
    }
    reader->operations = kFileReaderOperations;
    return 1;
}

}  // namespace kivo
