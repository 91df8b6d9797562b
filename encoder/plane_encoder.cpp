#include "encoder/plane_encoder.h"

// The plane coder's driver: the block search over the bands of every plane of a frame at once, and
// each plane's stream commit, in order, as soon as its bands are decided.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "encoder/plane_search.h"
#include "encoder/worker_pool.h"

namespace kivo::encoder {
namespace {

using plane::decide_bands;
using plane::PlaneJob;

// One plane's decisions while its bands are being decided, and the hand-out of its bands.
struct PlaneDecisions {
    const PlaneTask* task = nullptr;
    StreamCosts costs;  // the plane's history's, fixed while its bands are decided
    PlaneJob job;
    std::vector<BlockCounts> band_counts;
    int bands = 0;
    // Each worker has a share of the bands, the same on every frame, so that the rows it reads as
    // the reference are mostly the ones it wrote itself and still holds in its cache. One that has
    // finished its share helps with the others'.
    struct alignas(64) Share {
        std::atomic<int> next{0};
        int end = 0;
    };
    std::unique_ptr<Share[]> shares;
    int share_count = 0;
    alignas(64) std::atomic<int> bands_left{0};

    void share_out(int workers) {
        share_count = workers;
        shares = std::make_unique<Share[]>(static_cast<size_t>(workers));
        for (int w = 0; w < workers; ++w) {
            shares[w].next.store(share_begin(bands, w, workers), std::memory_order_relaxed);
            shares[w].end = share_begin(bands, w + 1, workers);
        }
    }

    // The first band of a worker's share.
    static int share_begin(int bands, int worker, int workers) { return bands * worker / workers; }

    // The next band for the worker: its own share's first, then another's; -1 when none is left.
    int next_band(int worker) {
        for (int k = 0; k < share_count; ++k) {
            Share& share = shares[(worker + k) % share_count];
            if (share.next.load(std::memory_order_relaxed) < share.end) {
                const int band = share.next.fetch_add(1, std::memory_order_relaxed);
                if (band < share.end) {
                    return band;
                }
            }
        }
        return -1;
    }

    void prepare(const PlaneTask& t) {
        task = &t;
        const Plane& source = *t.source;
        PlaneHistory& history = *t.history;
        const int blocks_w = source.width / 8;
        const int blocks_h = source.height / 8;
        // Every block of the plane is committed, so what the reused buffers held does not matter.
        Plane& recon = history.next_reconstruction;
        if (recon.width != source.width || recon.height != source.height) {
            recon.resize(source.width, source.height);
        }
        const size_t motion_size = static_cast<size_t>(blocks_w) * blocks_h * 2;
        history.next_motion.assign(motion_size, 0);
        if (history.motion.size() != motion_size) {
            history.motion.assign(motion_size, 0);
        }
        history.rows.resize(static_cast<size_t>(blocks_h));
        for (RowValues& row : history.rows) {
            for (std::vector<int>& values : row.values) {
                values.clear();
            }
            row.direct.clear();
        }
        costs = history.costs;

        job.source = &source;
        job.params = &t.params;
        job.reference = &history.reconstruction;
        job.costs = &costs;
        job.previous_motion = &history.motion;
        job.recon = &recon;
        job.motion = &history.next_motion;
        job.rows = &history.rows;
        job.blocks_w = blocks_w;
        job.run_capacity = stream_capacity(STREAM_RUN, source.width);
        job.lambda = t.params.lambda;
        job.sad_lambda = std::sqrt(t.params.lambda);

        bands = (source.height + 15) / 16;
        band_counts.assign(static_cast<size_t>(bands), BlockCounts{});
        bands_left.store(bands, std::memory_order_relaxed);
    }

    // Once every band is decided: the streams, then the history for the next frame.
    bool write(std::string* error) {
        const PlaneTask& t = *task;
        PlaneStreamOptions options;
        options.width = t.source->width;
        options.sign_magnitude_colours = t.params.sign_magnitude_colours;
        PlaneHistory& history = *t.history;
        if (!write_plane_streams(*t.out, options, history.rows, &history.costs, error)) {
            return false;
        }
        if (t.counts != nullptr) {
            for (const BlockCounts& c : band_counts) {
                t.counts->add(c);
            }
        }
        // A key frame measures nothing of the types that use the previous frame: fast, which has
        // no first look to measure them on, keeps their guessed costs for the next frame.
        if (t.params.key && t.params.preset == SearchPreset::FAST && !t.params.medium_look) {
            const StreamCosts guessed = default_stream_costs();
            for (const int type : {BLOCK_SKIP, BLOCK_MOTION, BLOCK_MOTION_RESIDUE, BLOCK_INTER}) {
                history.costs.block_type[type] =
                    std::min(history.costs.block_type[type], guessed.block_type[type]);
            }
            history.costs.x_offset = guessed.x_offset;
            history.costs.y_offset = guessed.y_offset;
        }
        history.costs_measured = true;
        std::swap(history.reconstruction, history.next_reconstruction);
        std::swap(history.motion, history.next_motion);
        return true;
    }
};

// Writes the planes in order, each once its bands are decided, on whichever worker finishes the
// last band of the next plane to write; the others go on deciding meanwhile.
class PlaneWriter {
  public:
    PlaneWriter(std::vector<PlaneDecisions>& planes, std::string* error)
        : planes_(planes), decided_(planes.size(), false), error_(error) {}

    void decided(size_t plane) {
        std::unique_lock<std::mutex> lock(mutex_);
        decided_[plane] = true;
        if (writing_) {
            return;  // the worker writing now writes this one too when its turn comes
        }
        writing_ = true;
        while (next_ < planes_.size() && decided_[next_]) {
            const size_t p = next_;
            lock.unlock();
            const bool ok = !failed_ && planes_[p].write(error_);
            lock.lock();
            failed_ = failed_ || !ok;
            ++next_;
        }
        writing_ = false;
    }

    // After the workers are done.
    bool ok() const { return !failed_; }

  private:
    std::vector<PlaneDecisions>& planes_;
    std::mutex mutex_;
    std::vector<bool> decided_;
    size_t next_ = 0;
    bool writing_ = false;
    bool failed_ = false;
    std::string* error_;  // written by one writer at a time, and only the first failure's
};

// Rows first_row to end_row of the task's source, from its picture, edges repeated so that the
// padded blocks cost next to nothing.
void pad_rows(const PlaneTask& task, int first_row, int end_row) {
    Plane& source = *task.source;
    const int w = task.width;
    for (int y = first_row; y < end_row; ++y) {
        const uint8_t* src = task.pixels + static_cast<size_t>(std::min(y, task.height - 1)) * w;
        uint8_t* dst = source.row(y);
        std::memcpy(dst, src, static_cast<size_t>(w));
        std::memset(dst + w, src[w - 1], static_cast<size_t>(source.width - w));
    }
}

bool code_planes_once(const std::vector<PlaneTask>& tasks, WorkerPool& pool, std::string* error) {
    std::vector<PlaneDecisions> planes(tasks.size());
    for (size_t p = 0; p < tasks.size(); ++p) {
        planes[p].prepare(tasks[p]);
    }
    PlaneWriter writer(planes, error);
    // Every worker takes the planes in the order they are written, so the first planes are
    // finished, and written, while the later ones are still being decided.
    for (PlaneDecisions& plane : planes) {
        plane.share_out(pool.threads());
    }
    pool.run([&](int worker) {
        for (size_t p = 0; p < planes.size(); ++p) {
            PlaneDecisions& plane = planes[p];
            decide_bands(
                plane.job,
                [&](int finished) {
                    if (finished >= 0 && plane.bands_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                        writer.decided(p);
                    }
                    return plane.next_band(worker);
                },
                plane.band_counts);
        }
    });
    return writer.ok();
}

}  // namespace

bool encode_planes(std::vector<PlaneTask>& tasks, WorkerPool& pool, std::string* error) {
    for (PlaneTask& task : tasks) {
        const Plane& source = *task.source;
        if (source.width % 8 != 0 || source.height % 8 != 0 || source.width <= 0 || source.height <= 0 ||
            task.width <= 0 || task.height <= 0 || task.width > source.width || task.height > source.height) {
            if (error != nullptr) {
                *error = "plane size is not a multiple of 8";
            }
            return false;
        }
        const Plane& reference = task.history->reconstruction;
        if (reference.width != source.width || reference.height != source.height) {
            task.params.key = true;
        }
    }
    // Each worker copies the rows of its own share of the bands, which it then reads from its cache.
    pool.run([&](int worker) {
        const int workers = pool.threads();
        for (const PlaneTask& task : tasks) {
            const int bands = (task.source->height + 15) / 16;
            const int first_row = 16 * PlaneDecisions::share_begin(bands, worker, workers);
            const int end_row =
                std::min(task.source->height, 16 * PlaneDecisions::share_begin(bands, worker + 1, workers));
            pad_rows(task, first_row, end_row);
        }
    });
    // A first look with guessed costs measures the real ones for the decisions that count; below
    // slow, the fast search's look measures them well enough at a fraction of the time. Fast itself
    // takes the guessed costs for its first frame.
    std::vector<PlaneHistory> trials;
    std::vector<BitWriter> scratch;
    std::vector<PlaneTask> first_looks;
    std::vector<size_t> looked_at;
    for (size_t p = 0; p < tasks.size(); ++p) {
        if (!tasks[p].history->costs_measured && tasks[p].params.preset != SearchPreset::FAST) {
            looked_at.push_back(p);
        }
    }
    if (!looked_at.empty()) {
        trials.reserve(looked_at.size());
        scratch.resize(looked_at.size());
        for (size_t i = 0; i < looked_at.size(); ++i) {
            const PlaneTask& task = tasks[looked_at[i]];
            trials.push_back(*task.history);
            PlaneTask look = task;
            if (look.params.preset == SearchPreset::MEDIUM) {
                look.params.preset = SearchPreset::FAST;
                look.params.medium_look = true;
            }
            look.history = &trials[i];
            look.out = &scratch[i];
            look.counts = nullptr;
            first_looks.push_back(look);
        }
        code_planes_once(first_looks, pool, nullptr);
        for (size_t i = 0; i < looked_at.size(); ++i) {
            PlaneHistory& history = *tasks[looked_at[i]].history;
            history.costs = trials[i].costs;
            history.costs_measured = true;
        }
    }
    return code_planes_once(tasks, pool, error);
}

}  // namespace kivo::encoder
