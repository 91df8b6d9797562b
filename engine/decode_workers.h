#pragma once
// Decode workers: frames decode on worker threads, split luma against chroma, alpha and sound when
// two workers run, while the previous frame is shown. Workers and the player's thread talk only
// through pairs of small queues.
//
// Threads: the workers are process-wide. Starting and stopping them, decode_start and
// decode_finish belong to the thread that steps the movies (the player's, or a tool's main
// thread). A queue has one writer and one reader thread: requests go from the stepping thread to a
// worker, replies back.
#include <cstdint>

#include "platform/sync.h"

namespace kivo {

struct Movie;

constexpr int MAX_WORKERS = 8;
constexpr uint32_t JOB_QUEUE_WORDS = 256;
constexpr int JOB_QUEUE_MAX_COUNT = 16;

// Job words: the movie's address with the part in its low bits.
constexpr uintptr_t JOB_WHOLE_FRAME = 6;
constexpr uintptr_t JOB_LUMA = 2;
constexpr uintptr_t JOB_CHROMA = 5;
// Status words of a movie's two jobs.
constexpr uint32_t JOB_POSTED = 0x300;
constexpr uint32_t JOB_OUTSTANDING = 0x100;

// A ring of job words with a semaphore counting the puts.
struct JobQueue {
    platform::Semaphore* semaphore;
    uint32_t read_position;
    uint32_t write_position;
    uintptr_t ring[JOB_QUEUE_WORDS];
};

// Puts length words as one entry. 1, or 0 when fewer than length + 4 words are free (nothing put).
int queue_put(JobQueue* queue, const uintptr_t* data, uint32_t length);
// Waits up to timeout_us microseconds (-1: no limit; rounded up to whole milliseconds) for an
// entry, then takes at most length words of what is there. The words taken; 0 on a time-out.
uint32_t queue_get(JobQueue* queue, int64_t timeout_us, uintptr_t* destination, uint32_t length);

// Starts worker i (0 to MAX_WORKERS - 1). 1 when it started, 0 when it runs already or cannot.
int start_worker(int i);
// Ends every running worker and waits for each (the player never does; tests and tools do, so
// nothing outlives main).
void stop_workers();
// Starts worker 0 and, when worker_count is more than 1, worker 1 (the chroma worker).
void start_decode_workers(int worker_count);
// Bit i set while worker i runs. Any thread.
uint32_t worker_mask();
// The worker that takes the chroma part, or 0 when worker 0 takes whole frames.
int second_worker();
// Nanoseconds worker i spent on jobs since it was started (kept after it stops): beside the wall
// time of a playback, this shows which worker bounds it. Any thread; 0 for a worker never started.
uint64_t worker_busy_ns(int i);

// Posts the loaded frame to the workers (installing decode_finish as the close hook). 1 when a job
// was posted; 0 when the frame needs no decode (already decoded, reading failed), a job is still
// outstanding or no worker runs.
int decode_start(Movie* movie);
// Waits for the frame's jobs, then flips the plane sets and change maps and finishes the frame.
// 1 when done, also when nothing was outstanding (then nothing is finished); 0 when a worker
// stopped before it replied.
int decode_finish(Movie* movie);

}  // namespace kivo
