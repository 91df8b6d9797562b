// A two-thread program with a race that the detector must report. The player's thread publishes a
// movie's frame count which the sound service thread reads; run as "atomic" both sides go through
// the engine's accessors and nothing is reported, run as "plain" the writer loses its atomic store.
// The reader starts only once the write is done, and the writer ends only once the read is done
// (relaxed flags, which order nothing for the detector): both accesses happen every run, while both
// threads live, so the report cannot be missed by chance.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/movie.h"
#include "engine/movie_internal.h"
#include "platform/thread.h"

namespace {

struct Shared {
    kivo::Movie* movie = nullptr;
    bool plain = false;
    std::atomic<uint32_t> written{0};
    std::atomic<uint32_t> read{0};
};

uint32_t player_side(void* argument) {
    auto* shared = static_cast<Shared*>(argument);
    if (shared->plain) {
        *static_cast<volatile uint32_t*>(&shared->movie->frames_played) = 1;
    } else {
        kivo::publish_word(&shared->movie->frames_played, 1);
    }
    shared->written.store(1, std::memory_order_relaxed);
    // The writer stays alive until the other side has read: a finished thread's accesses are
    // forgotten by the detector as soon as it can.
    while (shared->read.load(std::memory_order_relaxed) == 0) kivo::platform::yield_thread();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "plain") != 0 && std::strcmp(argv[1], "atomic") != 0)) {
        std::fprintf(stderr, "usage: race_probe plain|atomic\n");
        return 2;
    }
    auto movie = std::make_unique<kivo::Movie>();
    Shared shared;
    shared.movie = movie.get();
    shared.plain = std::strcmp(argv[1], "plain") == 0;
    kivo::platform::Thread* thread =
        kivo::platform::thread_create(player_side, &shared, kivo::platform::ThreadStart::running);
    if (!thread) {
        std::fprintf(stderr, "race_probe: no thread\n");
        return 2;
    }
    while (shared.written.load(std::memory_order_relaxed) == 0) kivo::platform::yield_thread();
    const uint32_t seen = kivo::observe_word(&movie->frames_played);
    shared.read.store(1, std::memory_order_relaxed);
    kivo::platform::thread_close(thread);
    return seen == 1 ? 0 : 3;
}
