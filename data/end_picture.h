#pragma once
// The player's built-in end picture: a complete one-frame movie (224 x 252, version "i", 10/1
// frames per second) made at build time by the content generator, opened from memory.
#include <cstddef>

namespace kivo::data {

const unsigned char* end_picture_data();
size_t end_picture_size();

}  // namespace kivo::data
