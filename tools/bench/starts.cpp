// Loading as a viewer meets it. A process started right after another finds the memory that
// one gave back ready in the kernel; one started after the machine did something else may
// not, and which of the two a change helps shows only when both are measured, each in a
// fresh process.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/bench/bench.h"

extern char **environ;

namespace {

const char *const ASPECT_VALUES[] = {"4:3", "16:10", "16:9"};

double median(std::vector<double> values) { return values.empty() ? -1.0 : bench_quantile(values, 0.5); }

// One fresh start: the program with --load-only, its standard output read through a pipe.
// The loading time it printed, or -1 with a message in error.
double load_once(const char *program, const BenchOptions &options, char *error, int errorSize) {
    std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    std::string row = std::to_string(options.firstRow) + ":" + std::to_string(options.firstRow);
    const char *argv[] = {program, "--load-only", "--size", size.c_str(), "--aspect", ASPECT_VALUES[options.aspect],
                          "--rows", row.c_str(), nullptr};
    int out[2];
    if (pipe(out) != 0) {
        std::snprintf(error, errorSize, "cannot start %s: %s", program, std::strerror(errno));
        return -1.0;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    pid_t child = 0;
    int spawned = posix_spawn(&child, program, &actions, nullptr, const_cast<char **>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        std::snprintf(error, errorSize, "cannot start %s: %s", program, std::strerror(spawned));
        return -1.0;
    }
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) text.append(buffer, static_cast<size_t>(got));
        else if (errno != EINTR) break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    size_t at = text.find(LOAD_ONLY_PREFIX);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
        std::snprintf(error, errorSize, "a fresh start of %s did not load (%s %d)", program,
                      WIFEXITED(status) ? "exit code" : "signal",
                      WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
        return -1.0;
    }
    return std::strtod(text.c_str() + at + std::strlen(LOAD_ONLY_PREFIX), nullptr);
}

} // namespace

bool bench_measure_starts(const char *program, const BenchOptions &options, StartsResult *result, char *error,
                          int errorSize) {
    std::vector<double> cold, warm;
    for (int32_t run = 0; run < options.starts && !stopRequested; run++) {
        // sleep returns early on a stop request; the start after it is not made.
        for (unsigned left = static_cast<unsigned>(options.pauseSeconds); left > 0 && !stopRequested;)
            left = sleep(left);
        if (stopRequested) break;
        double first = load_once(program, options, error, errorSize);
        double second = first < 0 ? -1.0 : load_once(program, options, error, errorSize);
        // Ctrl-C reaches the start under way too: that is the stop, not a failed start.
        if (second < 0 && stopRequested) break;
        if (second < 0) return false;
        cold.push_back(first);
        warm.push_back(second);
    }
    result->coldMs = median(cold);
    result->warmMs = median(warm);
    result->runs = static_cast<int32_t>(cold.size());
    return true;
}
