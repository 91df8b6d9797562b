/*
 * Forks, applies the limits in the child, executes the program there, and collects its exit
 * status, error output and peak memory in the parent. The child's standard error goes to a file in
 * a temporary directory, which the parent reads once the child has ended; its standard output is
 * discarded.
 */
#include "support/limited_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "support/run_command.h"

namespace kivo::test_support {

bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

LimitedResult run_limited(const std::string& program, const std::vector<std::string>& arguments,
                          const LimitedRun& limits) {
    LimitedResult result;
    TemporaryDirectory scratch;
    const std::string err_path = scratch.file("err");
    // Everything the child needs is made before the fork: after it, only calls that are safe in
    // a child of a threaded process.
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer into the strings, so words must not change or go away before the exec.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_words;
    for (char** e = environ; *e != nullptr; ++e) env_words.emplace_back(*e);
    env_words.insert(env_words.end(), limits.environment.begin(), limits.environment.end());
    std::vector<char*> envp;
    for (std::string& e : env_words) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t child = fork();
    // A failed fork returns the defaults, exit code -1 and signal 0.
    if (child < 0) return result;
    if (child == 0) {
        const int in = open(limits.standard_input.c_str(), O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int out = open("/dev/null", O_WRONLY);
        // Setup failures exit with 126 and a failed exec with 127. _exit skips the exit handlers
        // and stdio buffers inherited from the parent.
        if (in < 0 || err < 0 || out < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (limits.address_space_limit != 0) {
            struct rlimit limit {};
            limit.rlim_cur = limit.rlim_max = limits.address_space_limit;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        alarm(limits.watchdog_seconds);  // kept across the exec
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0) {
        // A signal arriving in the parent can interrupt the wait, which is then simply repeated.
        if (errno != EINTR) return result;
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    // Linux reports ru_maxrss in kilobytes.
    result.peak_resident_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    result.err = read_whole_file(err_path);
    return result;
}

}  // namespace kivo::test_support
