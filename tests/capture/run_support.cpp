// Running programs from the capture tests.
#include "run_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Starts programs without a shell, waits for them with a time limit and hands back their status
// and output. run_program joins the steps: start_program sends both output streams to files in the
// scratch folder, wait_program polls until the child ends, and only then are the files read, so
// they are complete. A failed start travels as pid -1 and comes out as status -1.
extern char **environ;

std::string make_scratch() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/capture-test-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern must be writable. A failure gives an empty
    // string, which remove_scratch ignores.
    char *dir = mkdtemp(pattern.data());
    return dir ? std::string(dir) : std::string();
}

void remove_scratch(const std::string &dir) {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
}

std::string built_program(const char *name) {
    const char *dir = std::getenv("MERIDEL_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

pid_t start_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const std::string &outPath, const std::string &errPath) {
    std::vector<std::string> args = argv, environment;
    for (char **e = environ; *e; e++) environment.push_back(*e);
    for (const std::string &entry : env) {
        // The name keeps its '=', so setting A=1 replaces A but leaves AB alone. An entry must
        // contain '=', as an empty name would match everything.
        std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(environment, [&](const std::string &e) { return e.rfind(name, 0) == 0; });
        environment.push_back(entry);
    }
    // Pointers are taken only once both vectors are full; growing them later could move the
    // strings.
    std::vector<char *> argp, envp;
    for (std::string &a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (std::string &e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int result = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

int wait_program(pid_t pid, int limitSeconds) {
    // waitpid would take -1 to mean any child.
    if (pid <= 0) return -1;
    int status = 0;
    for (long waited = 0;; waited++) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return -1;
        // Twenty polls of 50 ms make a second, so a limit of 600 allows 12000.
        if (waited >= limitSeconds * 20L) {
            kill(pid, SIGKILL);
            // Collects the killed child so that it does not stay a zombie.
            waitpid(pid, &status, 0);
            return -2;
        }
        usleep(50000);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string write_script(const std::string &dir, const char *name, const std::string &body) {
    std::string path = dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before it can be run.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
    return path;
}

std::string read_file(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

RunResult run_program(const std::vector<std::string> &argv, const std::string &scratch,
                      const std::vector<std::string> &env) {
    static int serial = 0;
    // The serial number keeps a later run in the same scratch folder from overwriting earlier
    // output.
    std::string base = scratch + "/run" + std::to_string(serial++);
    RunResult result;
    result.status = wait_program(start_program(argv, env, base + ".out", base + ".err"));
    result.out = read_file(base + ".out");
    result.err = read_file(base + ".err");
    return result;
}
