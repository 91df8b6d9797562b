#include "platform/web_open.h"

#include <cerrno>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

extern char** environ;

namespace kivo::platform {

bool open_web_address(const char* address) {
    if (address == nullptr || *address == '\0') return false;
    // The opener returns quickly (it starts the browser itself); reaping it keeps no zombie around
    // for the rest of the run, and waiting is bounded by how long it takes to hand over.
    char program[] = "xdg-open";
    char* arguments[] = {program, const_cast<char*>(address), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) break;
    }
    return true;
}

}  // namespace kivo::platform
