/*
 * Reports wide groups as available when the processor has AVX2 and a process-wide switch,
 * initially on, allows them.
 */
#include "convert/x86/wide_groups.h"

namespace kivo {
namespace {

constinit int g_allowed = 1;

}  // namespace

bool wide_groups_available() {
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    return g_allowed && has_avx2;
}

void allow_wide_groups(bool allow) { g_allowed = allow ? 1 : 0; }

}  // namespace kivo
