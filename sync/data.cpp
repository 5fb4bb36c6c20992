// The sync device and its set of tracks.
#include "sync/data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sync/check.h"

namespace {

constexpr size_t FILE_NAME_SIZE = 260;

// The file name of the last sync_track_file_name call.
char fileName[FILE_NAME_SIZE];

char *copyText(const char *text) {
    size_t length = std::strlen(text) + 1;
    char *copy = static_cast<char *>(std::malloc(length));
    if (copy) std::memcpy(copy, text, length);
    return copy;
}

// Appends at most limit characters of text at *length; false when the buffer is too short.
bool append(size_t *length, const char *text, size_t limit) {
    size_t size = strnlen(text, limit);
    if (size >= FILE_NAME_SIZE - *length) return false;
    std::memmove(fileName + *length, text, size);
    *length += size;
    fileName[*length] = '\0';
    return true;
}

} // namespace

void sync_check_failed(const char *condition, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, condition);
    std::abort();
}

SyncDevice *sync_device_new(const char *prefix) {
    SyncDevice *device = static_cast<SyncDevice *>(std::malloc(sizeof(SyncDevice)));
    if (!device) return nullptr;
    device->prefix = copyText(prefix);
    if (!device->prefix) {
        std::free(device);
        return nullptr;
    }
    device->tracks = nullptr;
    device->trackCount = 0;
    return device;
}

int sync_find_track(SyncDevice *device, const char *name) {
    for (int i = 0; i < device->trackCount; i++)
        if (std::strcmp(device->tracks[i]->name, name) == 0) return i;
    return -1;
}

int sync_track_add(SyncDevice *d, const char *name) {
    SYNC_CHECK(sync_find_track(d, name) < 0);
    SyncTrack *track = static_cast<SyncTrack *>(std::malloc(sizeof(SyncTrack)));
    char *copy = copyText(name);
    SyncTrack **grown = static_cast<SyncTrack **>(
        std::realloc(d->tracks, sizeof(SyncTrack *) * (static_cast<size_t>(d->trackCount) + 1)));
    if (grown) d->tracks = grown;
    // The device has no way to report this and tracks are only added at start-up.
    if (!track || !copy || !grown) std::abort();
    track->name = copy;
    track->keys = nullptr;
    track->keyCount = 0;
    d->tracks[d->trackCount++] = track;
    return d->trackCount - 1;
}

const char *sync_track_file_name(const char *prefix, const char *name) {
    // A path that would not fit is refused as an empty name, which opens no file, rather
    // than cut short into the name of some other file.
    size_t length = 0;
    if (!append(&length, prefix, FILE_NAME_SIZE) || !append(&length, "_", 1) ||
        !append(&length, name, FILE_NAME_SIZE) || !append(&length, ".track", 6))
        fileName[0] = '\0';
    return fileName;
}

SyncTrack *sync_track_lookup(SyncDevice *device, const char *name) {
    int i = sync_find_track(device, name);
    if (i >= 0) return device->tracks[i];
    i = sync_track_add(device, name);
    sync_track_read(device->tracks[i], sync_track_file_name(device->prefix, name));
    return device->tracks[i];
}
