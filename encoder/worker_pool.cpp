#include "encoder/worker_pool.h"

#include <algorithm>
#include <chrono>

namespace kivo::encoder {
namespace {

// Waking a sleeping thread takes some 50 microseconds here, as long as a few bands of a small
// frame: a worker watches awake for a while before it sleeps, for the next round of the same frame
// and, on the caller, for the helpers' last bands. Long enough for those, short enough to burn
// little between frames.
constexpr auto AWAKE_WAIT = std::chrono::microseconds(200);

template <typename Ready>
bool wait_awake(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + AWAKE_WAIT;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

WorkerPool::WorkerPool(int threads) {
    const int helpers = std::max(1, threads) - 1;
    helpers_.reserve(static_cast<size_t>(helpers));
    for (int i = 1; i <= helpers; ++i) {
        helpers_.emplace_back([this, i] { serve(i); });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_.store(true, std::memory_order_release);
    }
    start_.notify_all();
    for (std::thread& helper : helpers_) {
        helper.join();
    }
}

void WorkerPool::run(const std::function<void(int)>& work) {
    if (helpers_.empty()) {
        work(0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        work_ = &work;
        busy_.store(static_cast<int>(helpers_.size()), std::memory_order_relaxed);
        round_.fetch_add(1, std::memory_order_release);
    }
    start_.notify_all();
    work(0);
    const auto done = [this] { return busy_.load(std::memory_order_acquire) == 0; };
    if (!wait_awake(done)) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_.wait(lock, done);
    }
}

void WorkerPool::serve(int worker) {
    uint64_t seen = 0;
    const auto news = [&] {
        return stopping_.load(std::memory_order_acquire) || round_.load(std::memory_order_acquire) != seen;
    };
    for (;;) {
        if (!wait_awake(news)) {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, news);
        }
        if (stopping_.load(std::memory_order_acquire)) {
            return;
        }
        seen = round_.load(std::memory_order_acquire);
        (*work_)(worker);
        if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Under the lock, so that a caller about to sleep has either seen the count or is asleep.
            std::lock_guard<std::mutex> lock(mutex_);
            finished_.notify_one();
        }
    }
}

}  // namespace kivo::encoder
