#include "platform/web_open.h"

#include "platform/win32/system_headers.h"
#include <shellapi.h>

#include <cstdint>

namespace kivo::platform {

bool open_web_address(const char* address) {
    if (address == nullptr || *address == '\0') return false;
    // The shell opens the address with the user's browser and returns at once; results above 32 are
    // success.
    HINSTANCE result = ShellExecuteA(nullptr, "open", address, nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<intptr_t>(result) > 32;
}

}  // namespace kivo::platform
