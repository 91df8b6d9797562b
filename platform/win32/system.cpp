/*
 * Tells how many processors the process may run on and where its executable lies.
 */
#include "platform/system.h"

#include "platform/win32/system_headers.h"

#include <vector>

namespace kivo::platform {

int processor_count() {
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int n = 0;
        // Each pass clears the lowest set bit: a mask of binary 1011 takes three passes, so 3
        // processors.
        for (DWORD_PTR m = process; m != 0; m &= m - 1) n++;
        return n;
    }
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int>(info.dwNumberOfProcessors) : 1;
}

std::string executable_path() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::string();
        // A full buffer means a cut path; room doubles from 260 and the last try has 66560.
        if (n < buffer.size()) return std::string(buffer.data(), n);
        if (buffer.size() >= 65536) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace kivo::platform
