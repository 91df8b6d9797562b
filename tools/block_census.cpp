/*
 * Counts block types by decoding a movie held in memory, with observers attached to the decoder.
 * Each observer's context names a row of the census, and the callbacks add to that row while the
 * planes are decoded. Printing and JSON output then read the same tables, using type numbers as
 * indexes into the names.
 */
#include "tools/block_census.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "format/container.h"
#include "base/error_text.h"
#include "base/open_flags.h"
#include "video/decode_frame.h"
#include "video/decode_plane.h"
#include "video/frame_planes.h"

namespace kivo::tools {
namespace {

// Indexed by block type number, so the order must follow the BLOCK_ values; the subtypes use the
// same names.
constexpr const char* TYPE_NAMES[10] = {"skip",  "doubled", "motion", "runs",       "motion_residue",
                                        "intra", "fill",    "inter",  "two_colour", "raw"};
constexpr const char* KIND_NAMES[CENSUS_PLANE_KINDS] = {"luma", "chroma", "alpha"};
constexpr int DOUBLED_SUBTYPES[] = {BLOCK_RUNS, BLOCK_INTRA, BLOCK_FILL, BLOCK_TWO_COLOUR, BLOCK_RAW};

// Counts into one plane kind's rows of the census.
struct KindCounter {
    BlockCensus* census;
    CensusPlaneKind kind;
};

// A doubled block adds to two tables: its type row and the row of the subtype it carries.
void count_block(void* context, uint32_t type, uint32_t subtype) {
    const KindCounter& k = *static_cast<const KindCounter*>(context);
    k.census->types[k.kind][type] += 1;
    if (type == BLOCK_DOUBLED) k.census->doubled_subtypes[k.kind][subtype] += 1;
}

void count_untouched(void* context, uint32_t positions) {
    const KindCounter& k = *static_cast<const KindCounter*>(context);
    k.census->untouched[k.kind] += positions;
}

}  // namespace

// Counts are added to what census already holds, so the caller passes a fresh one for a single
// movie. If the container is rejected, census stays unchanged.
bool take_block_census(const uint8_t* movie, size_t size, BlockCensus& census, std::string* error) {
    MovieContainer container{};
    if (container_from_memory(&container, movie, size) == 0) {
        *error = error_text;
        return false;
    }
    const MovieHeader& h = container.header;
    // The frames are decoded for real, into one plane set: the decoder reports every block.
    FramePlanes planes{};
    // Must come before the byte counts below, which are worked out from the initialised planes.
    // The one set is kept across all frames, so each frame is decoded over the picture left by the
    // one before.
    frame_planes_init(&planes, h.width, h.height, 1, h.file_flags);
    PlaneSet& set = planes.sets[0];
    std::vector<uint8_t> luma(frame_planes_luma_bytes(planes)), alpha(luma.size());
    std::vector<uint8_t> first_chroma(frame_planes_chroma_bytes(planes)), second_chroma(first_chroma.size());
    // The set borrows the vectors' memory, so they must not be resized while frames are decoded.
    set.luma.pointer = luma.data();
    set.alpha.pointer = set.alpha.present ? alpha.data() : nullptr;
    set.first_chroma.pointer = first_chroma.data();
    set.second_chroma.pointer = second_chroma.data();
    const VideoScratchSizes sizes = video_scratch_sizes(h.width);

    // Observers point into this array, so it has to outlive the decode loop. Both chroma planes
    // report to one counter, and their blocks are summed.
    KindCounter counters[CENSUS_PLANE_KINDS] = {
        {&census, CENSUS_LUMA}, {&census, CENSUS_CHROMA}, {&census, CENSUS_ALPHA}};
    BlockObserver observers[CENSUS_PLANE_KINDS];
    for (int k = 0; k < CENSUS_PLANE_KINDS; ++k) observers[k] = {&counters[k], count_block, count_untouched};
    const FrameObservers frame_observers{&observers[CENSUS_LUMA], &observers[CENSUS_CHROMA],
                                         &observers[CENSUS_ALPHA]};
    // Every plane the file carries is walked: alpha whenever the header has it, chroma unless the
    // file is grayscale.
    uint32_t flags = header_version_flags(h) & OPEN_OLD_LAYOUT;
    if (h.file_flags & FILE_FLAG_ALPHA) flags |= OPEN_ALPHA;
    if (h.file_flags & FILE_FLAG_GRAYSCALE) flags |= OPEN_GRAYSCALE;

    std::vector<SoundPacket> packets(h.track_count);
    // Frame numbers start at 1 and include frame_count itself.
    for (uint32_t n = 1; n <= h.frame_count; ++n) {
        FrameLocation location{};
        frame_locate(container.frame_index, h.frame_count, n, &location);
        // The sum is taken in 64 bits, so a large offset plus a size cannot wrap round and pass as
        // inside the file.
        if (uint64_t{location.offset} + location.size > size) {
            break;  // a movie cut short: count what is there
        }
        FrameWalk walk{};
        // Counted before the walk, so a frame whose walk fails still adds to frames but adds no
        // blocks, and the loop goes on with the next one.
        census.frames += 1;
        if (frame_walk(movie + location.offset, location.size, h.track_count, packets.data(), &walk) == 0) {
            continue;
        }
        decode_video_frame_observed(&planes, &sizes, nullptr, 0, walk.video, walk.video + walk.video_size,
                                    flags, h.file_flags, &frame_observers);
    }
    // The header reference h points into container, so the release follows its last use.
    container_release(&container);
    return true;
}

void print_block_census(const BlockCensus& census) {
    std::printf("blocks (%u frames):\n", census.frames);
    for (int k = 0; k < CENSUS_PLANE_KINDS; ++k) {
        std::printf("  %s:", KIND_NAMES[k]);
        for (int t = 0; t < 10; ++t) {
            std::printf(" %s %llu%s", TYPE_NAMES[t], static_cast<unsigned long long>(census.types[k][t]),
                        t == 9 ? "" : ",");
        }
        std::printf("\n  %s doubled:", KIND_NAMES[k]);
        for (int s : DOUBLED_SUBTYPES) {
            std::printf(" %s %llu%s", TYPE_NAMES[s],
                        static_cast<unsigned long long>(census.doubled_subtypes[k][s]),
                        s == BLOCK_RAW ? "" : ",");
        }
        // The comma test above relies on BLOCK_RAW being last in DOUBLED_SUBTYPES.
        std::printf("; untouched %llu\n", static_cast<unsigned long long>(census.untouched[k]));
    }
}

nlohmann::ordered_json block_census_json(const BlockCensus& census) {
    nlohmann::ordered_json out;
    out["frames"] = census.frames;
    for (int k = 0; k < CENSUS_PLANE_KINDS; ++k) {
        nlohmann::ordered_json kind;
        for (int t = 0; t < 10; ++t) {
            kind[TYPE_NAMES[t]] = census.types[k][t];
        }
        nlohmann::ordered_json doubled;
        for (int s : DOUBLED_SUBTYPES) {
            doubled[TYPE_NAMES[s]] = census.doubled_subtypes[k][s];
        }
        // Kept under its own key because "doubled" already holds the plain count of doubled
        // blocks.
        kind["doubled_subtypes"] = doubled;
        kind["untouched"] = census.untouched[k];
        out[KIND_NAMES[k]] = kind;
    }
    return out;
}

}  // namespace kivo::tools
