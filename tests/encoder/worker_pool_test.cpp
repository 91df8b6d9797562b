// The encoder's worker pool: every round reaches every worker exactly once, and run() returns only
// after all of them are done, round after round (a lost wake-up hangs here, a late one fails).
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "encoder/worker_pool.h"

namespace kivo::encoder {
namespace {

TEST(EncoderWorkerPool, EveryRoundRunsOnEveryWorkerOnceAndEndsWithTheLast) {
    for (int threads : {1, 2, 5}) {
        WorkerPool pool(threads);
        ASSERT_EQ(pool.threads(), threads);
        std::vector<int> calls(static_cast<size_t>(threads), 0);  // each worker writes only its own
        std::atomic<int> running{0};
        constexpr int ROUNDS = 500;
        for (int round = 1; round <= ROUNDS; ++round) {
            pool.run([&](int worker) {
                running.fetch_add(1);
                ++calls[static_cast<size_t>(worker)];
                running.fetch_sub(1);
            });
            ASSERT_EQ(running.load(), 0) << "round " << round;
            for (int w = 0; w < threads; ++w) {
                ASSERT_EQ(calls[static_cast<size_t>(w)], round)
                    << "worker " << w << ", " << threads << " threads";
            }
        }
    }
    WorkerPool none(0);  // fewer than one: the caller alone
    int calls = 0;
    none.run([&](int worker) { calls += worker == 0 ? 1 : 100; });
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kivo::encoder
