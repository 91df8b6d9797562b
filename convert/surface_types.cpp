/*
 * Looks surface types up by name and lists their names, both by walking the descriptor table, and
 * checks that table's order at compile time.
 */
#include "convert/surface_types.h"

namespace kivo {

// surface_descriptor() indexes the table by type, so a misplaced line would return another
// format's layout.
static_assert(
    [] {
        for (int t = 0; t < SURFACE_TYPE_COUNT; ++t)
            if (SURFACE_DESCRIPTORS[t].type != static_cast<uint32_t>(t)) return false;
        return true;
    }(),
    "the descriptors are in type order");

int surface_type_by_name(const std::string& name) {
    for (const SurfaceDescriptor& d : SURFACE_DESCRIPTORS)
        if (name == d.name) return static_cast<int>(d.type);
    return -1;
}

std::string surface_type_names(const char* separator) {
    std::string list;
    for (const SurfaceDescriptor& d : SURFACE_DESCRIPTORS) {
        if (!list.empty()) list += separator;
        list += d.name;
    }
    return list;
}

}  // namespace kivo
