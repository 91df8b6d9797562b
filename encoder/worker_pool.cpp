#include "encoder/worker_pool.h"

#include <algorithm>

namespace kivo::encoder {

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
        stopping_ = true;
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
        busy_ = static_cast<int>(helpers_.size());
        ++round_;
    }
    start_.notify_all();
    work(0);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [this] { return busy_ == 0; });
    work_ = nullptr;
}

void WorkerPool::serve(int worker) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        start_.wait(lock, [&] { return stopping_ || round_ != seen; });
        if (stopping_) {
            return;
        }
        seen = round_;
        const std::function<void(int)>& work = *work_;
        lock.unlock();
        work(worker);
        lock.lock();
        if (--busy_ == 0) {
            finished_.notify_one();
        }
    }
}

}  // namespace kivo::encoder
