/*
 * Decodes movie frames on background threads, either whole on worker 0 or with the chroma on a
 * second worker. decode_start posts job words to the workers' request queues and marks them in the
 * movie's job words; each worker decodes its part and posts a reply; decode_finish collects the
 * replies, clears the marks and completes the frame. A movie has one frame in flight at most, as
 * decode_start refuses while a job word is set. The queues are rings without a lock, so each needs
 * a single putting and a single getting thread at a time.
 */
#include "engine/decode_workers.h"

#include <atomic>
#include <cstring>

#include "base/memory.h"
#include "engine/movie.h"
#include "base/timer.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace kivo {
namespace {

struct Worker {
    platform::Thread* thread = nullptr;
    JobQueue requests{};
    JobQueue replies{};
    std::atomic<uint64_t> busy_counts{0};  // performance-counter counts spent on jobs
};

Worker workers[MAX_WORKERS];
std::atomic<uint32_t> running_mask{0};
// 0 means that worker 0 decodes whole frames; otherwise the index of the worker that takes the
// chroma.
int chroma_worker = 0;

// Words waiting in the ring. With write at 1 and read two short of the end, the unsigned
// difference wraps and the modulo gives 3, which holds only if JOB_QUEUE_WORDS is a power of two.
uint32_t held(const JobQueue* queue) {
    uint32_t write = std::atomic_ref<const uint32_t>(queue->write_position).load(std::memory_order_acquire);
    uint32_t read = std::atomic_ref<const uint32_t>(queue->read_position).load(std::memory_order_acquire);
    return (write - read) % JOB_QUEUE_WORDS;
}

bool worker_runs(int i) { return i >= 0 && i < MAX_WORKERS && (running_mask.load() & (1u << i)) != 0; }

// Spins first until start_worker has set this worker's bit, because replies are sent only while
// the bit is set.
uint32_t worker_thread(void* argument) {
    const int i = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    Worker& w = workers[i];
    while (!worker_runs(i)) platform::yield_thread();
    for (;;) {
        uintptr_t job = 0;
        if (queue_get(&w.requests, -1, &job, 1) == 0) continue;
        // The zero word is stop_workers' request to end; a job holds a movie's address and so is
        // not zero.
        if (job == 0) return 0;
        // The address shares its word with three low bits, so a Movie must be aligned to 8 bytes.
        // Bits 1 and 2 choose the part to decode.
        auto* movie = reinterpret_cast<Movie*>(job & ~uintptr_t{7});
        const uint64_t started = platform::counter_value();
        uintptr_t result =
            static_cast<uintptr_t>(decode_frame_part(movie, static_cast<uint32_t>((job >> 1) & 3)));
        w.busy_counts.fetch_add(platform::counter_value() - started, std::memory_order_relaxed);
        if (worker_runs(i)) {
            // Bit 0 survives in the reply because decode_finish picks job_b or job_a by it.
            uintptr_t reply[2] = {job & ~uintptr_t{6}, result};
            queue_put(&w.replies, reply, 2);
        }
    }
}

void reset_queue(JobQueue* queue) {
    queue->read_position = 0;
    queue->write_position = 0;
}

void close_worker(Worker& w) {
    platform::semaphore_close(w.requests.semaphore);
    platform::semaphore_close(w.replies.semaphore);
    w.requests.semaphore = nullptr;
    w.replies.semaphore = nullptr;
}

}  // namespace

// Puts all of data or nothing. Four words stay free, so a full ring never has equal positions,
// which would read as empty: with 6 words free, at most 2 fit. The test for fewer than 4 comes
// first to keep the unsigned subtraction from wrapping.
int queue_put(JobQueue* queue, const uintptr_t* data, uint32_t length) {
    uint32_t free = JOB_QUEUE_WORDS - held(queue);
    if (free < 4 || free - 4 < length) return 0;
    uint32_t write = queue->write_position;
    for (uint32_t k = 0; k < length; ++k) queue->ring[(write + k) % JOB_QUEUE_WORDS] = data[k];
    // The release store follows the ring writes, so a reader that sees the new position also sees
    // the words.
    std::atomic_ref<uint32_t>(queue->write_position)
        .store((write + length) % JOB_QUEUE_WORDS, std::memory_order_release);
    platform::semaphore_release(queue->semaphore, 1);
    return 1;
}

// Waits for one put, then takes up to length words of whatever the ring holds; 0 means a timeout
// or an empty ring. A negative timeout waits forever, 0 only polls, and others round up to
// milliseconds: 1500 becomes 2.
uint32_t queue_get(JobQueue* queue, int64_t timeout_us, uintptr_t* destination, uint32_t length) {
    if (queue->semaphore == nullptr) return 0;
    int64_t timeout_ms = timeout_us < 0 ? -1 : (timeout_us + 999) / 1000;
    uint32_t wait = timeout_ms < 0 ? platform::WAIT_FOREVER : static_cast<uint32_t>(timeout_ms);
    if (!platform::semaphore_wait(queue->semaphore, wait)) return 0;
    uint32_t n = held(queue);
    if (n > length) n = length;
    uint32_t read = queue->read_position;
    for (uint32_t k = 0; k < n; ++k) destination[k] = queue->ring[(read + k) % JOB_QUEUE_WORDS];
    std::atomic_ref<uint32_t>(queue->read_position)
        .store((read + n) % JOB_QUEUE_WORDS, std::memory_order_release);
    return n;
}

int start_worker(int i) {
    if (i < 0 || i >= MAX_WORKERS || worker_runs(i)) return 0;
    Worker& w = workers[i];
    w.requests.semaphore = platform::semaphore_create(0, JOB_QUEUE_MAX_COUNT);
    reset_queue(&w.requests);
    w.replies.semaphore = platform::semaphore_create(0, JOB_QUEUE_MAX_COUNT);
    reset_queue(&w.replies);
    if (w.requests.semaphore == nullptr || w.replies.semaphore == nullptr) {
        close_worker(w);
        return 0;
    }
    w.busy_counts.store(0);
    platform::begin_timer_resolution();
    w.thread = platform::thread_create(worker_thread, reinterpret_cast<void*>(intptr_t{i}),
                                       platform::ThreadStart::running);
    if (w.thread == nullptr) {
        close_worker(w);
        return 0;
    }
    // Set last, once queues and thread exist, since this bit lets others post jobs and releases
    // the thread from its first wait.
    running_mask.fetch_or(1u << i);
    return 1;
}

void stop_workers() {
    for (int i = 0; i < MAX_WORKERS; ++i) {
        if (!worker_runs(i)) continue;
        Worker& w = workers[i];
        // The end word queues behind jobs already posted, so the worker decodes those first.
        uintptr_t end = 0;
        while (queue_put(&w.requests, &end, 1) == 0) platform::sleep_ms(1);
        platform::thread_close(w.thread);
        w.thread = nullptr;
        running_mask.fetch_and(~(1u << i));
        close_worker(w);
    }
    chroma_worker = 0;
}

void start_decode_workers(int worker_count) {
    start_worker(0);
    chroma_worker = 0;
    // If the second thread does not start, worker 0 goes on taking whole frames.
    if (worker_count > 1 && start_worker(1)) chroma_worker = 1;
}

uint32_t worker_mask() { return running_mask.load(); }
int second_worker() { return chroma_worker; }

// Covers finished jobs since the worker's start. At 10,000,000 counts a second, 25,000,000 counts
// give 2 whole seconds plus 500,000,000 ns from the remainder.
uint64_t worker_busy_ns(int i) {
    if (i < 0 || i >= MAX_WORKERS) return 0;
    const uint64_t frequency = platform::counter_frequency();
    if (frequency == 0) return 0;
    const uint64_t counts = workers[i].busy_counts.load(std::memory_order_relaxed);
    // Split so that a long run at a fine counter does not overflow the product.
    return counts / frequency * 1000000000u + counts % frequency * 1000000000u / frequency;
}

int decode_start(Movie* movie) {
    if (movie == nullptr) return 0;
    if (movie->jobs.job_a != 0 || movie->jobs.job_b != 0) return 0;
    // The second change map is made on first need, when it is absent or merely the first one
    // again. If the allocation fails, decoding goes on with the maps as they were.
    if (movie->change_map_a != nullptr &&
        (movie->change_map_b == nullptr || movie->change_map_b == movie->change_map_a)) {
        auto* map = static_cast<uint8_t*>(alloc_counted(movie, size_t{movie->map_size} + 16));
        if (map != nullptr) {
            std::memset(map, 0, size_t{movie->map_size} + 16);
            movie->change_map_b = map;
        }
    }
    Movie* m = begin_frame(movie, ms_timer());
    if (m == nullptr) return 0;
    set_close_hook(decode_finish);
    auto base = reinterpret_cast<uintptr_t>(m);
    if (worker_runs(0)) {
        // Marking the job after posting it loses no completion: the worker answers through its
        // reply queue, and the mark is cleared only in decode_finish.
        uintptr_t job = base | (chroma_worker == 0 ? JOB_WHOLE_FRAME : JOB_LUMA);
        if (queue_put(&workers[0].requests, &job, 1))
            std::atomic_ref<uint32_t>(movie->jobs.job_a).store(JOB_POSTED);
    }
    if (chroma_worker != 0 && worker_runs(chroma_worker)) {
        uintptr_t job = base | JOB_CHROMA;
        if (queue_put(&workers[chroma_worker].requests, &job, 1)) {
            // The low byte carries the worker's index, from which decode_finish finds the reply
            // queue; job_a leaves it 0 for worker 0.
            std::atomic_ref<uint32_t>(movie->jobs.job_b)
                .store(JOB_POSTED | static_cast<uint32_t>(chroma_worker));
        }
    }
    return movie->jobs.job_a != 0 || movie->jobs.job_b != 0 ? 1 : 0;
}

// Returns 1 when nothing is outstanding, also for a null or idle movie, and 0 when a reply is
// still missing; the job words then stay set and the call can be repeated.
int decode_finish(Movie* movie) {
    if (movie == nullptr) return 1;
    if (movie->jobs.job_a == 0 && movie->jobs.job_b == 0) return 1;
    uint32_t* words[2] = {&movie->jobs.job_a, &movie->jobs.job_b};
    for (uint32_t* word : words) {
        bool first = true;
        while (*word & JOB_OUTSTANDING) {
            int i = static_cast<int>(*word & 0xFF);
            if (!worker_runs(i)) break;
            uintptr_t reply[2] = {0, 0};
            // Only the first get for a job word blocks; later ones poll. Movies share the workers,
            // so a reply may belong to another movie, and the mark is cleared on the owner named
            // in it.
            if (queue_get(&workers[i].replies, first ? -1 : 0, reply, 2) < 2) break;
            first = false;
            auto* owner = reinterpret_cast<Movie*>(reply[0] & ~uintptr_t{1});
            uint32_t* status = (reply[0] & 1) ? &owner->jobs.job_b : &owner->jobs.job_a;
            *status &= ~JOB_OUTSTANDING;
        }
    }
    if ((movie->jobs.job_a & JOB_OUTSTANDING) || (movie->jobs.job_b & JOB_OUTSTANDING)) return 0;
    // Reached only with both parts decoded, so the frame is completed once, on the calling thread.
    movie->jobs.job_a = 0;
    movie->jobs.job_b = 0;
    finish_decoded_frame(movie);
    return 1;
}

}  // namespace kivo
