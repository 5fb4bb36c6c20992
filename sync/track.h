// One sync track: its keys, read once from a binary track file, the key search and sampling
// at a fractional row. Needs nothing but the C library.
#pragma once

#include <cstdint>

enum SyncInterpolation { SYNC_STEP = 0, SYNC_LINEAR = 1, SYNC_SMOOTH = 2, SYNC_RAMP = 3 };

struct SyncKey {
    int32_t row;
    float value;
    int32_t interpolation; // a type outside 0-3 from a file samples as step
};

struct SyncTrack {
    char *name;     // owned copy
    SyncKey *keys;  // strictly ascending rows
    int32_t keyCount;
};

// Reads the track file at path into an empty track: 0 when the file was read, 1 when it
// cannot be opened (the track stays empty). A damaged file never reads outside its keys:
// a count the file is too short to hold keeps the whole keys that are there, a negative
// count reads none, and a key whose row does not ascend past the previous kept key is
// dropped (so of repeated rows the first wins).
int sync_track_read(SyncTrack *track, const char *path);
// Gives the track new keys in place of its old ones, which are released: keys is a block
// from malloc that the track owns from now on (null with a count of 0 empties the track). A
// key whose row does not ascend past the previous kept key is dropped, as in reading. The
// track keeps its address, so every slot that holds it samples the new keys at once.
void sync_track_set_keys(SyncTrack *track, SyncKey *keys, int32_t keyCount);
// Index of the key at row, or the ones' complement (-i - 1) of the index i where it would go.
int sync_key_search(const SyncTrack *track, int32_t row);
float sync_track_sample(const SyncTrack *track, double row);
// 0.0 for a null track.
float sync_float(const SyncTrack *track, double row);
// floor of sync_float as a 32-bit integer (-0.5 gives -1); NaN gives 0, values beyond the
// 32-bit range give its ends.
int32_t sync_int(const SyncTrack *track, double row);
