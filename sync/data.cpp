// The sync device and its set of tracks.
#include "sync/data.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

} // namespace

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

int sync_track_add(SyncDevice *device, const char *name) {
    assert(sync_find_track(device, name) < 0);
    SyncTrack *track = static_cast<SyncTrack *>(std::malloc(sizeof(SyncTrack)));
    SyncTrack **grown =
        static_cast<SyncTrack **>(std::realloc(device->tracks, sizeof(SyncTrack *) * (device->trackCount + 1)));
    if (!track || !grown) {
        std::free(track);
        if (grown) device->tracks = grown;
        std::abort();
    }
    track->name = copyText(name);
    track->keys = nullptr;
    track->keyCount = 0;
    device->tracks = grown;
    device->tracks[device->trackCount++] = track;
    return device->trackCount - 1;
}

const char *sync_track_file_name(const char *prefix, const char *name) {
    // A name that would not fit yields an empty path, which opens no file.
    int written = std::snprintf(fileName, FILE_NAME_SIZE, "%s_%s.track", prefix, name);
    if (written < 0 || static_cast<size_t>(written) >= FILE_NAME_SIZE) fileName[0] = '\0';
    return fileName;
}

SyncTrack *sync_track_lookup(SyncDevice *device, const char *name) {
    int i = sync_find_track(device, name);
    if (i >= 0) return device->tracks[i];
    i = sync_track_add(device, name);
    sync_track_read(device->tracks[i], sync_track_file_name(device->prefix, name));
    return device->tracks[i];
}
