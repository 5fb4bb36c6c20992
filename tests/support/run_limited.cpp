// A child program under a file-size limit, its error output read back through a pipe.
#include "support/run_limited.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int runLimited(const std::vector<std::string> &argv, std::string *errors, long long fileSizeLimit, const char *output) {
    std::vector<char *> args;
    for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    errors->clear();
    int pipeFds[2];
    // Close-on-exec keeps both original pipe ends out of the program; the copy that dup2 puts on
    // descriptor 2 survives execve.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int out = output ? open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644) : open("/dev/null", O_WRONLY);
        if (out < 0 || dup2(out, 1) < 0 || dup2(pipeFds[1], 2) < 0) _exit(126);
        if (fileSizeLimit > 0) {
            rlimit limit = {static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        execve(args[0], args.data(), environ);
        // 127 means execve failed, 126 that the setup before it did. _exit skips the exit handlers
        // and buffered output copied from the parent.
        _exit(127);
    }
    // While the parent holds a write end open, the read loop below would never see end of file.
    close(pipeFds[1]);
    if (pid < 0) {
        close(pipeFds[0]);
        return -1;
    }
    // Draining the pipe before waiting keeps a talkative child from blocking on a full pipe.
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0) errors->append(buffer, static_cast<size_t>(got));
    close(pipeFds[0]);
    int status = 0;
    // A child killed by a signal also gives -1.
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
