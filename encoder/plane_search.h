#pragma once
// The plane coder's block search: for every 16 x 16 area of a band, the cheapest plain blocks or
// doubled block, committed into the band's rows of stream values and into the reconstruction.
#include <functional>
#include <vector>

#include "encoder/plane_encoder.h"
#include "encoder/value_stream_writer.h"

namespace kivo::encoder::plane {

// What every band of a plane shares while its blocks are decided: the inputs, fixed for the
// whole plane, and the outputs, of which each band writes only its own rows and blocks.
struct PlaneJob {
    const Plane* source = nullptr;
    const PlaneEncodeParams* params = nullptr;
    const Plane* reference = nullptr;
    const StreamCosts* costs = nullptr;
    const std::vector<int8_t>* previous_motion = nullptr;  // per block, last frame's choice
    Plane* recon = nullptr;
    std::vector<int8_t>* motion = nullptr;
    std::vector<RowValues>* rows = nullptr;
    std::vector<int>* row_runs = nullptr;  // each caller of decide_bands has its own
    int blocks_w = 0;
    int run_capacity = 0;
    double lambda = 1, sad_lambda = 1;
};

// Decides, one after another, the bands of job's plane (16 rows of pixels each) that next_band hands
// out, until it returns -1; it is called with the band just decided, -1 at the first call. Band n's
// block counts go to band_counts[n] (sized to the band count). A band's choices depend on job alone,
// not on the bands decided before it or beside it, so any number of callers may share a plane.
void decide_bands(const PlaneJob& job, const std::function<int(int)>& next_band,
                  std::vector<BlockCounts>& band_counts);

}  // namespace kivo::encoder::plane
