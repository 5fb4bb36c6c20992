// Whole-file output: temporaries beside their places, synced, then renamed.
#include "tools/files/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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
void sync_folder(const std::string &path) {
    int fd = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Creates the temporary "FOLDER/.NAME.XXXXXX[EXT]" and returns its descriptor, or -1 with *error set.
int make_temporary(OutputFile *out, const std::string &path, bool keepExtension, std::string *error) {
    report_file_size_limit();
    out->path = path;
    out->error = 0;
    out->file = nullptr;
    out->temporary.clear();
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (path.empty() || name.empty() || name == "." || name == "..") {
        *error = "\"" + path + "\": not a file name";
        return -1;
    }
    size_t dot = name.rfind('.');
    std::string extension = keepExtension && dot != std::string::npos && dot > 0 ? name.substr(dot) : "";
    std::string temporary = path.substr(0, path.size() - name.size()) + "." + name + ".XXXXXX" + extension;
    int fd = mkostemps(temporary.data(), static_cast<int>(extension.size()), O_CLOEXEC);
    if (fd < 0) {
        *error = failure(path, errno);
        return -1;
    }
    // mkostemps makes the file private; the output keeps the mode of the file it replaces, or
    // gets the one a plain create would give it.
    struct stat old;
    if (stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        fchmod(fd, old.st_mode & 07777);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    out->temporary = temporary;
    return fd;
}

} // namespace

bool output_open(OutputFile *out, const std::string &path, std::string *error) {
    int fd = make_temporary(out, path, false, error);
    if (fd < 0) return false;
    out->file = fdopen(fd, "wb");
    if (!out->file) {
        *error = failure(path, errno);
        close(fd);
        unlink(out->temporary.c_str());
        out->temporary.clear();
        return false;
    }
    return true;
}

bool output_reserve(OutputFile *out, const std::string &path, std::string *error) {
    int fd = make_temporary(out, path, true, error);
    if (fd < 0) return false;
    close(fd);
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
    if (!code && fsync(fileno(out->file)) != 0 && errno != EINVAL) code = errno;
    if (std::fclose(out->file) != 0 && !code) code = errno;
    out->file = nullptr;
    if (code) {
        unlink(out->temporary.c_str());
        out->temporary.clear();
        *error = failure(out->path, code);
        return false;
    }
    return true;
}

bool output_commit(OutputFile *out, std::string *error) {
    if (out->file && !output_close(out, error)) return false;
    if (out->temporary.empty()) {
        *error = out->path + ": no file was made";
        return false;
    }
    if (rename(out->temporary.c_str(), out->path.c_str()) != 0) {
        *error = failure(out->path, errno);
        unlink(out->temporary.c_str());
        out->temporary.clear();
        return false;
    }
    out->temporary.clear();
    sync_folder(out->path);
    return true;
}

void output_discard(OutputFile *out) {
    if (out->file) std::fclose(out->file);
    out->file = nullptr;
    if (!out->temporary.empty()) unlink(out->temporary.c_str());
    out->temporary.clear();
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
        if (!output_open(&outs[i], files[i].path, error)) {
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
        if (link(outs[i].path.c_str(), backup.c_str()) == 0) kept[i] = backup;
        else absent[i] = errno == ENOENT;
    }
    for (size_t i = 0; i < outs.size(); i++) {
        if (rename(outs[i].temporary.c_str(), outs[i].path.c_str()) == 0) {
            outs[i].temporary.clear();
            continue;
        }
        *error = failure(outs[i].path, errno);
        bool restored = true;
        for (size_t j = 0; j < i; j++) {
            if (!kept[j].empty()) restored = rename(kept[j].c_str(), outs[j].path.c_str()) == 0 && restored;
            else if (absent[j]) restored = unlink(outs[j].path.c_str()) == 0 && restored;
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
    if (!outs.empty()) sync_folder(outs[0].path);
    return true;
}
