// Whole-file output: temporaries beside their targets, synced, then renamed; outputs that are
// not regular files written in place.
#include "tools/files/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed before a chain counts as a loop, as the kernel's own limit.
constexpr int MAX_LINKS = 40;
// The mask assumed where the process's own cannot be read without changing it.
constexpr mode_t FALLBACK_UMASK = 022;

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string failure(const std::string &path, int code) { return path + ": " + std::strerror(code); }

// A file-size limit makes write() fail with EFBIG instead of ending the process, so it is
// reported and the temporary removed like any other failed write.
void report_file_size_limit() {
    static bool done = false;
    if (done) return;
    std::signal(SIGXFSZ, SIG_IGN);
    done = true;
}

// The renames reach the disk with the folder's entry.
void sync_folder(const std::string &folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// The process's file mode mask, read without setting it: umask() can only be read by setting
// it, which would give a file another thread creates meanwhile an unmasked mode.
mode_t current_umask() {
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FALLBACK_UMASK;
    char text[4096];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return FALLBACK_UMASK;
    text[n] = '\0';
    const char *line = std::strstr(text, "\nUmask:");
    if (!line) return FALLBACK_UMASK;
    char *end = nullptr;
    unsigned long mask = std::strtoul(line + 7, &end, 8);
    return end == line + 7 || mask > 0777 ? FALLBACK_UMASK : static_cast<mode_t>(mask);
}

// Where `path` leads: every symlink of a chain followed (a relative one from the folder that
// holds it). *exists is false for a target that is not there yet (a dangling link's target
// is made where the link points); then *info is untouched.
bool resolve(const std::string &path, std::string *target, struct stat *info, bool *exists, std::string *error) {
    std::string at = path;
    for (int links = 0; links <= MAX_LINKS; links++) {
        if (lstat(at.c_str(), info) != 0) {
            if (errno != ENOENT) {
                *error = failure(path, errno);
                return false;
            }
            *target = at;
            *exists = false;
            return true;
        }
        if (!S_ISLNK(info->st_mode)) {
            *target = at;
            *exists = true;
            return true;
        }
        char link[4096];
        ssize_t n = readlink(at.c_str(), link, sizeof link);
        if (n < 0 || n >= static_cast<ssize_t>(sizeof link)) {
            *error = failure(path, n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        std::string next(link, static_cast<size_t>(n));
        at = next[0] == '/' ? next : folder_of(at) + "/" + next;
    }
    *error = failure(path, ELOOP);
    return false;
}

enum Made { MADE_NONE, MADE_TEMPORARY, MADE_DIRECT };

// Finds the output's target; for a regular (or new) target creates the temporary
// "FOLDER/.NAME.XXXXXX[EXT]" beside it and returns its descriptor in *fd. A target that is
// not a regular file is left to be opened directly.
Made make_temporary(OutputFile *out, const std::string &path, bool keepExtension, int *fd, std::string *error) {
    report_file_size_limit();
    *out = OutputFile{};
    out->path = path;
    *fd = -1;
    std::string name = name_of(path);
    if (path.empty() || name.empty() || name == "." || name == "..") {
        *error = "\"" + path + "\": not a file name";
        return MADE_NONE;
    }
    // What the kernel reaches through the links first: a link of /proc/self/fd leads to a
    // pipe or a terminal that no path names.
    struct stat reached;
    bool there = stat(path.c_str(), &reached) == 0;
    if (!there && errno != ENOENT && errno != ELOOP) {
        *error = failure(path, errno);
        return MADE_NONE;
    }
    if (there && S_ISDIR(reached.st_mode)) {
        *error = failure(path, EISDIR);
        return MADE_NONE;
    }
    struct stat old;
    bool exists = false;
    if (!resolve(path, &out->target, &old, &exists, error)) return MADE_NONE;
    // Not a regular file, or one whose links name no path that leads to it (a deleted file
    // behind /proc/self/fd): written where the kernel finds it.
    if (there && (!S_ISREG(reached.st_mode) || !exists || !S_ISREG(old.st_mode))) {
        out->target = path;
        out->direct = true;
        return MADE_DIRECT;
    }
    name = name_of(out->target);
    if (name.empty() || name == "." || name == "..") {
        *error = "\"" + path + "\": not a file name";
        return MADE_NONE;
    }
    size_t dot = name.rfind('.');
    std::string extension = keepExtension && dot != std::string::npos && dot > 0 ? name.substr(dot) : "";
    std::string temporary = out->target.substr(0, out->target.size() - name.size()) + "." + name + ".XXXXXX" + extension;
    *fd = mkostemps(temporary.data(), static_cast<int>(extension.size()), O_CLOEXEC);
    if (*fd < 0) {
        *error = failure(path, errno);
        return MADE_NONE;
    }
    // mkostemps makes the file private; the output keeps the mode of the file it replaces, or
    // gets the one a plain create would give it.
    fchmod(*fd, exists ? old.st_mode & 07777 : 0666 & ~current_umask());
    out->temporary = temporary;
    return MADE_TEMPORARY;
}

} // namespace

const char *output_name(const OutputFile *out) {
    return out->direct ? out->target.c_str() : out->temporary.c_str();
}

bool output_open(OutputFile *out, const std::string &path, std::string *error) {
    int fd = -1;
    Made made = make_temporary(out, path, false, &fd, error);
    if (made == MADE_NONE) return false;
    if (made == MADE_DIRECT) {
        fd = open(out->target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            *error = failure(path, errno);
            out->direct = false;
            return false;
        }
    }
    out->file = fdopen(fd, "wb");
    if (!out->file) {
        *error = failure(path, errno);
        close(fd);
        if (!out->direct) unlink(out->temporary.c_str());
        out->temporary.clear();
        out->direct = false;
        return false;
    }
    return true;
}

bool output_reserve(OutputFile *out, const std::string &path, std::string *error) {
    int fd = -1;
    Made made = make_temporary(out, path, true, &fd, error);
    if (made == MADE_NONE) return false;
    if (fd >= 0) close(fd);
    return true;
}

bool output_write(OutputFile *out, const void *bytes, size_t size) {
    if (!out->file || out->error) return false;
    if (size == 0 || std::fwrite(bytes, 1, size, out->file) == size) return true;
    out->error = errno ? errno : EIO;
    return false;
}

bool output_close(OutputFile *out, std::string *error) {
    if (!out->file) {
        *error = out->path + ": not open";
        return false;
    }
    errno = 0;
    int code = out->error;
    if (!code && std::ferror(out->file)) code = errno ? errno : EIO;
    if (!code && std::fflush(out->file) != 0) code = errno;
    // Pipes, terminals and devices take no sync.
    if (!code && !out->direct && fsync(fileno(out->file)) != 0 && errno != EINVAL) code = errno;
    if (std::fclose(out->file) != 0 && !code) code = errno;
    out->file = nullptr;
    if (code) {
        if (!out->direct) unlink(out->temporary.c_str());
        out->temporary.clear();
        out->direct = false;
        *error = failure(out->path, code);
        return false;
    }
    return true;
}

bool output_commit(OutputFile *out, std::string *error) {
    if (out->file && !output_close(out, error)) return false;
    if (out->direct) {
        out->direct = false;
        return true;
    }
    if (out->temporary.empty()) {
        *error = out->path + ": no file was made";
        return false;
    }
    if (rename(out->temporary.c_str(), out->target.c_str()) != 0) {
        *error = failure(out->path, errno);
        unlink(out->temporary.c_str());
        out->temporary.clear();
        return false;
    }
    out->temporary.clear();
    sync_folder(folder_of(out->target));
    return true;
}

void output_discard(OutputFile *out) {
    if (out->file) std::fclose(out->file);
    out->file = nullptr;
    if (!out->direct && !out->temporary.empty()) unlink(out->temporary.c_str());
    out->temporary.clear();
    out->direct = false;
}

bool output_write_file(const std::string &path, const void *bytes, size_t size, std::string *error) {
    OutputFile out;
    if (!output_open(&out, path, error)) return false;
    output_write(&out, bytes, size);
    return output_commit(&out, error);
}

bool output_write_set(const std::vector<OutputEntry> &files, std::string *error) {
    std::vector<OutputFile> outs(files.size());
    auto discard_all = [&] {
        for (OutputFile &out : outs) output_discard(&out);
    };
    for (size_t i = 0; i < files.size(); i++) {
        // A file written in place could not be put back if another of the set failed.
        int fd = -1;
        Made made = make_temporary(&outs[i], files[i].path, false, &fd, error);
        if (made == MADE_DIRECT) *error = files[i].path + ": not a regular file, and a set is replaced whole";
        if (made != MADE_TEMPORARY) {
            outs[i] = OutputFile{};
            discard_all();
            return false;
        }
        outs[i].file = fdopen(fd, "wb");
        if (!outs[i].file) {
            *error = failure(files[i].path, errno);
            close(fd);
            discard_all();
            return false;
        }
        output_write(&outs[i], files[i].bytes.data(), files[i].bytes.size());
        if (!output_close(&outs[i], error)) {
            discard_all();
            return false;
        }
    }
    // Each file that is there keeps a second name until the set is in place, so that a rename
    // that fails half-way can put the files before it back.
    // A file that was not there is put back by removing it; one that cannot have a second
    // name (a file system without links) cannot be put back.
    std::vector<std::string> kept(outs.size());
    std::vector<bool> absent(outs.size(), false);
    for (size_t i = 0; i < outs.size(); i++) {
        std::string backup = outs[i].temporary + ".old";
        if (link(outs[i].target.c_str(), backup.c_str()) == 0) kept[i] = backup;
        else absent[i] = errno == ENOENT;
    }
    for (size_t i = 0; i < outs.size(); i++) {
        if (rename(outs[i].temporary.c_str(), outs[i].target.c_str()) == 0) {
            outs[i].temporary.clear();
            continue;
        }
        *error = failure(outs[i].path, errno);
        bool restored = true;
        for (size_t j = 0; j < i; j++) {
            if (!kept[j].empty()) restored = rename(kept[j].c_str(), outs[j].target.c_str()) == 0 && restored;
            else if (absent[j]) restored = unlink(outs[j].target.c_str()) == 0 && restored;
            else restored = false;
        }
        for (size_t j = i; j < outs.size(); j++)
            if (!kept[j].empty()) unlink(kept[j].c_str());
        if (!restored) *error += " (and the files before it could not all be put back)";
        discard_all();
        return false;
    }
    for (const std::string &backup : kept)
        if (!backup.empty()) unlink(backup.c_str());
    std::set<std::string> folders;
    for (const OutputFile &out : outs) folders.insert(folder_of(out.target));
    for (const std::string &folder : folders) sync_folder(folder);
    return true;
}
