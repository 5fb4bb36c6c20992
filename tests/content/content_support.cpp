// Helpers of the content tests.
#include "content_support.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// Gives the content tests their source paths, temporary directories, file contents, tool runs and
// parsed section map. Each function stands alone, except that readSections reads through readFile,
// so a file that cannot be opened simply yields no sections.
extern char **environ;

std::string sourcePath(const std::string &relative) {
    const char *root = std::getenv("MERIDEL_SOURCE_DIR");
    return (root ? std::string(root) + "/" : std::string()) + relative;
}

int runTool(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // Unlike posix_spawnp this does not search PATH, so argv[0] must be a path. Only standard
    // output is discarded; errors still show in the test's log.
    int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A tool ended by a signal also gives -1, never a plausible exit code.
    if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string makeTempDir() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/meridel-content-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<SectionEntry> readSections(const std::string &path) {
    std::vector<SectionEntry> sections;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        SectionEntry s;
        // Blank and comment-only lines fail the extraction and are skipped, as is a line lacking
        // one of the four columns; further columns are ignored.
        if (words >> s.first >> s.last >> s.name >> s.energy) sections.push_back(s);
    }
    return sections;
}
