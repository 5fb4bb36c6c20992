// Reading and sampling a sync-track file of any content.
#include <cstdlib>

#include "fuzz_support.h"
#include "sync/track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = fuzzWriteInput(data, size, ".track");
    SyncTrack track = {nullptr, nullptr, 0};
    sync_track_read(&track, path);
    const double rows[] = {-1e12, -5.5, 0.0, 0.5, 63.999, 1000.25, 4224.0, 2147483647.5, 1e12};
    float sum = 0;
    for (double row : rows) sum += sync_track_sample(&track, row) + static_cast<float>(sync_int(&track, row));
    for (int i = 0; i < track.keyCount; i++) {
        int found = sync_key_search(&track, track.keys[i].row);
        if (found != i) __builtin_trap(); // kept keys ascend, so every key is found where it is
    }
    std::free(track.keys);
    return sum == 12345.0f ? 1 : 0;
}
