// Keys of one track: reading, the key search and sampling.
#include "sync/track.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int sync_track_read(SyncTrack *track, const char *path) {
    FILE *file = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!file) return 1;
    int32_t count = 0;
    if (std::fread(&count, 4, 1, file) != 1) count = 0;
    // A count the file cannot hold reads only the keys that are there.
    std::fseek(file, 0, SEEK_END);
    long length = std::ftell(file);
    std::fseek(file, 4, SEEK_SET);
    long available = length > 4 ? (length - 4) / 9 : 0;
    if (count < 0) count = 0;
    if (count > available) count = static_cast<int32_t>(available);
    track->keys = count > 0 ? static_cast<SyncKey *>(std::malloc(sizeof(SyncKey) * count)) : nullptr;
    if (!track->keys) count = 0;
    int32_t kept = 0, lastRow = 0;
    for (int32_t i = 0; i < count; i++) {
        unsigned char raw[9];
        if (std::fread(raw, 9, 1, file) != 1) break;
        SyncKey key;
        std::memcpy(&key.row, raw, 4);
        std::memcpy(&key.value, raw + 4, 4);
        key.interpolation = static_cast<signed char>(raw[8]);
        // Keys must ascend; a row that does not is dropped so the search stays sound.
        if (kept > 0 && key.row <= lastRow) continue;
        track->keys[kept++] = key;
        lastRow = key.row;
    }
    track->keyCount = kept;
    std::fclose(file);
    return 0;
}

int sync_key_search(const SyncTrack *track, int32_t row) {
    int lo = 0, hi = track->keyCount;
    while (lo < hi) {
        int mi = (lo + hi) / 2;
        assert(mi != hi);
        if (track->keys[mi].row < row) lo = mi + 1;
        else if (track->keys[mi].row > row) hi = mi;
        else return mi;
    }
    return -lo - 1;
}

float sync_track_sample(const SyncTrack *track, double row) {
    if (track->keyCount == 0) return 0.0f;
    double floored = std::floor(row);
    // Rows beyond the 32-bit range sit before the first or after the last key.
    if (!(floored >= -2147483648.0)) return track->keys[0].value;
    if (!(floored <= 2147483647.0)) return track->keys[track->keyCount - 1].value;
    int32_t r = static_cast<int32_t>(floored);
    int i = sync_key_search(track, r);
    if (i < 0) {
        i = -i - 2;
        if (i < 0) return track->keys[0].value;
    }
    if (i > track->keyCount - 2) return track->keys[track->keyCount - 1].value;
    const SyncKey &k0 = track->keys[i];
    const SyncKey &k1 = track->keys[i + 1];
    double t = (row - k0.row) / (static_cast<double>(k1.row) - k0.row);
    double delta = static_cast<double>(k1.value) - k0.value;
    switch (k0.interpolation) {
    case SYNC_LINEAR: return static_cast<float>(k0.value + t * delta);
    case SYNC_SMOOTH: return static_cast<float>(k0.value + t * t * (3 - 2 * t) * delta);
    case SYNC_RAMP: return static_cast<float>(k0.value + std::pow(t, 2.0) * delta);
    default: return k0.value; // step, and any unknown type
    }
}

float sync_float(const SyncTrack *track, double row) { return track ? sync_track_sample(track, row) : 0.0f; }

int32_t sync_int(const SyncTrack *track, double row) {
    double value = std::floor(static_cast<double>(sync_float(track, row)));
    if (!(value >= -2147483648.0)) return INT32_MIN;
    if (!(value <= 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(value);
}
