#pragma once
// Inside the Windows back end only: the system's headers, less the macros that clash with the
// platform's own names (key modifiers, the error icon).
#include <windows.h>

#undef MOD_ALT
#undef MOD_CONTROL
#undef MOD_SHIFT
#undef ERROR
