#include "platform/web_open.h"

#include <cerrno>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

namespace kivo::platform {

bool open_web_address(const char* address) {
    if (address == nullptr || *address == '\0') return false;
    // The opener may take its time (or wait for the browser): the caller's window must keep
    // answering meanwhile, so a thread of its own reaps it and leaves no zombie behind.
    char program[] = "xdg-open";
    char* arguments[] = {program, const_cast<char*>(address), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0) return false;
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) break;
        }
    }).detach();
    return true;
}

}  // namespace kivo::platform
