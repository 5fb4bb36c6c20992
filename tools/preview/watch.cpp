// Watching the track and shader folders with inotify.
//
// Editors save in two ways: they rewrite the file in place, or they write a temporary file
// and rename it over the old one. Only two events mean a file is complete: IN_CLOSE_WRITE
// (the writer closed it) and IN_MOVED_TO (a finished file was renamed into the folder).
// IN_MODIFY comes with every write of a rewrite in place and would hand over half a file, so
// it is not watched.
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/preview/preview.h"

namespace {

constexpr uint32_t FINISHED = IN_CLOSE_WRITE | IN_MOVED_TO;
// Room for many events at once (each is a header and a name of up to NAME_MAX + 1 bytes).
constexpr size_t EVENT_BUFFER = 64 * 1024;

} // namespace

bool watch_open(FileWatch *watch, const char *tracksDir, const char *dataDir) {
    watch->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch->fd < 0) return false;
    watch->tracksDir = tracksDir;
    watch->dataDir = dataDir;
    watch->tracksWatch = inotify_add_watch(watch->fd, tracksDir, FINISHED | IN_ONLYDIR);
    watch->dataWatch = inotify_add_watch(watch->fd, dataDir, FINISHED | IN_ONLYDIR);
    return watch->tracksWatch >= 0 && watch->dataWatch >= 0;
}

std::vector<std::string> watch_poll(FileWatch *watch) {
    std::vector<std::string> files;
    if (watch->fd < 0) return files;
    alignas(inotify_event) static char buffer[EVENT_BUFFER];
    for (;;) {
        ssize_t got = read(watch->fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break; // EAGAIN: nothing more is pending
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const inotify_event *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (at > got || event->len == 0 || !(event->mask & FINISHED)) continue;
            const std::string *dir = event->wd == watch->tracksWatch ? &watch->tracksDir
                                     : event->wd == watch->dataWatch ? &watch->dataDir
                                                                     : nullptr;
            if (!dir) continue;
            // The name is padded with zero bytes up to len.
            std::string path = *dir + "/" + std::string(event->name, strnlen(event->name, event->len));
            if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
        }
    }
    return files;
}

void watch_wait(FileWatch *watch, int milliseconds) {
    if (watch->fd < 0) return;
    pollfd pending = {watch->fd, POLLIN, 0};
    poll(&pending, 1, milliseconds);
}
