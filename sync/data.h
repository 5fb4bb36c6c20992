// The sync device: the set of named tracks opened over a path prefix, with find and add.
// Each track's file is read once, on its first lookup.
#pragma once

#include <cstdint>

#include "sync/track.h"

struct SyncDevice {
    char *prefix;        // path prefix of the track files, owned copy
    SyncTrack **tracks;  // in order of creation, owned
    int32_t trackCount;
};

// A new empty device, or null when memory runs out.
SyncDevice *sync_device_new(const char *prefix);
// The track of that name; on first use it is created and its file read.
SyncTrack *sync_track_lookup(SyncDevice *device, const char *name);
// Index of the first track with exactly that name, or -1.
int sync_find_track(SyncDevice *device, const char *name);
// Index of a new empty track. The name must not be present yet: checked, a violation aborts.
int sync_track_add(SyncDevice *device, const char *name);
// prefix + "_" + name + ".track" in one static buffer of 260 bytes, reused by the next call.
// A path that would not fit with its terminator gives "", which opens no file.
const char *sync_track_file_name(const char *prefix, const char *name);
