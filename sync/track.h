// One sync track: its keys, the key search and sampling at a fractional row.
#pragma once

#include <cstdint>

enum SyncInterpolation { SYNC_STEP = 0, SYNC_LINEAR = 1, SYNC_SMOOTH = 2, SYNC_RAMP = 3 };

struct SyncKey {
    int32_t row;
    float value;
    int32_t interpolation;
};

struct SyncTrack {
    char *name;     // owned copy
    SyncKey *keys;  // sorted by ascending row, rows unique
    int32_t keyCount;
};

// 0 when the file was read, 1 when it cannot be opened.
int sync_track_read(SyncTrack *track, const char *path);
// Index of the key at row, or the ones' complement of where it would be inserted.
int sync_key_search(const SyncTrack *track, int32_t row);
float sync_track_sample(const SyncTrack *track, double row);
// 0.0 for a null track.
float sync_float(const SyncTrack *track, double row);
// floor of sync_float as a 32-bit integer.
int32_t sync_int(const SyncTrack *track, double row);
