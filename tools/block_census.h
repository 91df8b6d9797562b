#pragma once
// kivo info --blocks: how many blocks of each type, and doubled blocks of each subtype, a movie's
// frames use, counted by walking the planes with the video decoder's own readers.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace kivo::tools {

enum CensusPlaneKind { CENSUS_LUMA = 0, CENSUS_CHROMA = 1, CENSUS_ALPHA = 2, CENSUS_PLANE_KINDS = 3 };

struct BlockCensus {
    // types[kind][t]: block positions of type t as the walk takes them; a doubled block counts once
    // (in its even row), its odd row's repeated type is not counted again.
    uint64_t types[CENSUS_PLANE_KINDS][10] = {};
    uint64_t doubled_subtypes[CENSUS_PLANE_KINDS][10] = {};
    // Positions left untouched: invalid types, exhausted streams, rejected motion sources.
    uint64_t untouched[CENSUS_PLANE_KINDS] = {};
    uint32_t frames = 0;
};

// Fails with the reason when the container does not validate.
bool take_block_census(const uint8_t* movie, size_t size, BlockCensus& census, std::string* error);

void print_block_census(const BlockCensus& census);
nlohmann::ordered_json block_census_json(const BlockCensus& census);

}  // namespace kivo::tools
