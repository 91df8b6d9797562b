#include "encoder/plane_encoder.h"

// The plane coder's driver: the block search over the bands, then the stream commit, in order.
#include <cmath>
#include <vector>

#include "encoder/plane_search.h"

namespace kivo::encoder {
namespace {

using plane::decide_bands;
using plane::PlaneJob;

// Decides every band of a plane, on up to params.threads threads, then writes the streams in order.
bool code_plane_once(const Plane& source, const PlaneEncodeParams& params, PlaneHistory& history,
                     BitWriter& out, BlockCounts* counts, std::string* error) {
    const int blocks_w = source.width / 8;
    const int blocks_h = source.height / 8;
    Plane recon;
    recon.resize(source.width, source.height);
    std::vector<int8_t> motion(static_cast<size_t>(blocks_w) * blocks_h * 2, 0);
    if (history.motion.size() != motion.size()) {
        history.motion.assign(motion.size(), 0);
    }
    std::vector<RowValues> rows(static_cast<size_t>(blocks_h));
    std::vector<int> row_runs(static_cast<size_t>(blocks_h), 0);
    const StreamCosts costs = history.costs;

    PlaneJob job;
    job.source = &source;
    job.params = &params;
    job.reference = &history.reconstruction;
    job.costs = &costs;
    job.previous_motion = &history.motion;
    job.recon = &recon;
    job.motion = &motion;
    job.rows = &rows;
    job.row_runs = &row_runs;
    job.blocks_w = blocks_w;
    job.run_capacity = stream_capacity(STREAM_RUN, source.width);
    job.lambda = params.lambda;
    job.sad_lambda = std::sqrt(params.lambda);

    const int bands = (source.height + 15) / 16;
    std::vector<BlockCounts> band_counts(static_cast<size_t>(bands));
    decide_bands(job, params.threads, band_counts);
    if (counts != nullptr) {
        for (const BlockCounts& c : band_counts) {
            counts->add(c);
        }
    }

    PlaneStreamOptions options;
    options.width = source.width;
    options.sign_magnitude_colours = params.sign_magnitude_colours;
    if (!write_plane_streams(out, options, rows, &history.costs, error)) {
        return false;
    }
    history.costs_measured = true;
    history.reconstruction = std::move(recon);
    history.motion = std::move(motion);
    return true;
}

}  // namespace

bool encode_plane(const Plane& source, const PlaneEncodeParams& params, PlaneHistory& history, BitWriter& out,
                  BlockCounts* counts, std::string* error) {
    if (source.width % 8 != 0 || source.height % 8 != 0 || source.width <= 0 || source.height <= 0) {
        if (error != nullptr) {
            *error = "plane size is not a multiple of 8";
        }
        return false;
    }
    PlaneEncodeParams effective = params;
    if (history.reconstruction.width != source.width || history.reconstruction.height != source.height) {
        effective.key = true;
    }
    if (!history.costs_measured) {
        // A first look with guessed costs measures the real ones for the decisions that count;
        // below slow, the fast search's look measures them well enough at a fraction of the time.
        PlaneHistory trial = history;
        PlaneEncodeParams first_look = effective;
        if (first_look.preset != SearchPreset::SLOW) {
            first_look.preset = SearchPreset::FAST;
        }
        BitWriter scratch;
        code_plane_once(source, first_look, trial, scratch, nullptr, nullptr);
        history.costs = trial.costs;
        history.costs_measured = true;
    }
    return code_plane_once(source, effective, history, out, counts, error);
}

}  // namespace kivo::encoder
