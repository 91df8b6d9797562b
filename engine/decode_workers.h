#pragma once
// Decode workers: frames decode on worker threads, split luma against chroma, alpha and sound when
// two workers run, while the previous frame is shown. Workers and the player's thread talk only
// through pairs of small queues.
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

struct JobQueue {
    platform::Semaphore* semaphore;
    uint32_t read_position;
    uint32_t write_position;
    uintptr_t ring[JOB_QUEUE_WORDS];
};

int queue_put(JobQueue* queue, const uintptr_t* data, uint32_t length);
// timeout in microseconds, -1 = no limit; rounded up to whole milliseconds.
uint32_t queue_get(JobQueue* queue, int64_t timeout_us, uintptr_t* destination, uint32_t length);

int start_worker(int i);
// Ends every running worker (the player never does; tests and tools do, so nothing outlives main).
void stop_workers();
// Starts worker 0 and, on a machine with more than one processor (or when asked), worker 1.
void start_decode_workers(int worker_count);
uint32_t worker_mask();
int second_worker();

int decode_start(Movie* movie);
int decode_finish(Movie* movie);

}  // namespace kivo
