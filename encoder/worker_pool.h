#pragma once
// Threads an encoder keeps for its whole life, so that a frame's work starts without creating any.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kivo::encoder {

class WorkerPool {
  public:
    // threads counts the caller of run(): a pool of 1 starts no thread of its own.
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return static_cast<int>(helpers_.size()) + 1; }

    // Calls work(worker) once on every worker, the caller as worker 0, and returns when every call
    // has returned. Not to be called from inside work.
    void run(const std::function<void(int)>& work);

  private:
    void serve(int worker);

    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable start_, finished_;
    const std::function<void(int)>* work_ = nullptr;  // the current round's, set before round_ moves
    std::atomic<uint64_t> round_{0};
    std::atomic<int> busy_{0};  // helpers still inside the current round's work
    std::atomic<bool> stopping_{false};
};

}  // namespace kivo::encoder
