// Keys of one track: reading, the key search and sampling.
#include "sync/track.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sync/check.h"

namespace {

// Bytes of the key count and of one key on disk: row, value, type.
constexpr long COUNT_BYTES = 4;
constexpr long KEY_BYTES = 9;

int32_t readInt32(const unsigned char *bytes) {
    uint32_t value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(value);
}

float readFloat32(const unsigned char *bytes) {
    uint32_t bits = static_cast<uint32_t>(readInt32(bytes));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Whole keys the rest of the file can hold after the count; 0 when its length is unknown.
int32_t keysInFile(FILE *file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    long length = std::ftell(file);
    if (std::fseek(file, COUNT_BYTES, SEEK_SET) != 0 || length < COUNT_BYTES) return 0;
    long keys = (length - COUNT_BYTES) / KEY_BYTES;
    return keys > INT32_MAX ? INT32_MAX : static_cast<int32_t>(keys);
}

} // namespace

int sync_track_read(SyncTrack *track, const char *path) {
    FILE *file = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!file) return 1;
    unsigned char countBytes[COUNT_BYTES];
    int32_t count = std::fread(countBytes, COUNT_BYTES, 1, file) == 1 ? readInt32(countBytes) : 0;
    // Trust the count only as far as the file's length backs it, so a damaged count can
    // neither ask for an absurd block nor leave keys unread.
    int32_t available = count > 0 ? keysInFile(file) : 0;
    if (count > available) count = available;
    if (count < 0) count = 0;
    SyncKey *keys = count > 0 ? static_cast<SyncKey *>(std::malloc(sizeof(SyncKey) * static_cast<size_t>(count)))
                              : nullptr;
    int32_t kept = 0;
    for (int32_t i = 0; keys && i < count; i++) {
        unsigned char raw[KEY_BYTES];
        if (std::fread(raw, KEY_BYTES, 1, file) != 1) break;
        SyncKey key = {readInt32(raw), readFloat32(raw + 4), static_cast<signed char>(raw[8])};
        // The search needs strictly ascending rows.
        if (kept > 0 && key.row <= keys[kept - 1].row) continue;
        keys[kept++] = key;
    }
    std::fclose(file);
    if (kept == 0) {
        std::free(keys);
        keys = nullptr;
    }
    track->keys = keys;
    track->keyCount = kept;
    return 0;
}

void sync_track_set_keys(SyncTrack *track, SyncKey *keys, int32_t keyCount) {
    int32_t kept = 0;
    for (int32_t i = 0; keys && i < keyCount; i++)
        if (kept == 0 || keys[i].row > keys[kept - 1].row) keys[kept++] = keys[i];
    if (kept == 0) {
        std::free(keys);
        keys = nullptr;
    }
    std::free(track->keys);
    track->keys = keys;
    track->keyCount = kept;
}

int sync_key_search(const SyncTrack *track, int32_t row) {
    int lo = 0, hi = track->keyCount;
    while (lo < hi) {
        int mi = (lo + hi) / 2;
        SYNC_CHECK(mi != hi);
        if (track->keys[mi].row < row) lo = mi + 1;
        else if (track->keys[mi].row > row) hi = mi;
        else return mi;
    }
    return -lo - 1;
}

float sync_track_sample(const SyncTrack *track, double row) {
    if (track->keyCount == 0) return 0.0f;
    double floored = std::floor(row);
    // Rows beyond the 32-bit range (and NaN) lie before the first or after the last key.
    if (!(floored >= -2147483648.0)) return track->keys[0].value;
    if (floored > 2147483647.0) return track->keys[track->keyCount - 1].value;
    int i = sync_key_search(track, static_cast<int32_t>(floored));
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
    default: return k0.value; // step, and any type a file should not hold
    }
}

float sync_float(const SyncTrack *track, double row) { return track ? sync_track_sample(track, row) : 0.0f; }

int32_t sync_int(const SyncTrack *track, double row) {
    double value = std::floor(static_cast<double>(sync_float(track, row)));
    if (std::isnan(value)) return 0;
    if (value < -2147483648.0) return INT32_MIN;
    if (value > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(value);
}
