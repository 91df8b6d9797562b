#pragma once
// Inside the platform layer only: a child window made inside a foreign X11 window, for embedding
// (the X headers stay in x11_embed.cpp, their macros clash with ordinary names).
#include <cstdint>

namespace kivo::platform {

// A mapped child covering the parent's area (or width x height when the parent's size cannot be
// read), made on a connection of its own returned in *display; 0 when not on X11 or on failure.
uint64_t x11_make_child(uint64_t parent, int width, int height, void** display);
// Destroys the child and closes its connection; a null connection is ignored.
void x11_destroy_child(uint64_t child, void* display);

}  // namespace kivo::platform
