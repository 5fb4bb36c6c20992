// Sampling a track, the per-frame cost of every animated value: the player's key search and
// curve against the same curve found with std::upper_bound, at the show's sizes (a few keys)
// and far beyond. Run from a release build: build/tests/sync/sync_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "sync/track.h"

namespace {

// Keys every 16 rows cycling through the four curves.
std::vector<SyncKey> makeKeys(int count) {
    std::vector<SyncKey> keys(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) keys[i] = {i * 16, static_cast<float>((i * 37) % 11), i % 4};
    return keys;
}

float peerSample(const std::vector<SyncKey> &keys, double row) {
    if (keys.empty()) return 0.0f;
    int32_t r = static_cast<int32_t>(std::floor(row));
    auto next = std::upper_bound(keys.begin(), keys.end(), r, [](int32_t v, const SyncKey &k) { return v < k.row; });
    if (next == keys.begin()) return keys.front().value;
    if (next == keys.end()) return keys.back().value;
    const SyncKey &k0 = *(next - 1), &k1 = *next;
    double t = (row - k0.row) / (static_cast<double>(k1.row) - k0.row), delta = static_cast<double>(k1.value) - k0.value;
    switch (k0.interpolation) {
    case SYNC_LINEAR: return static_cast<float>(k0.value + t * delta);
    case SYNC_SMOOTH: return static_cast<float>(k0.value + t * t * (3 - 2 * t) * delta);
    case SYNC_RAMP: return static_cast<float>(k0.value + std::pow(t, 2.0) * delta);
    default: return k0.value;
    }
}

// Rows as the frames read them: forward in small fractional steps, past both ends.
template <typename Sample> void sampleRows(benchmark::State &state, int count, Sample sample) {
    double end = count * 16.0 + 8, row = -8;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sample(row));
        row += 0.731;
        if (row > end) row = -8;
    }
}

void BM_SyncSample(benchmark::State &state) {
    std::vector<SyncKey> keys = makeKeys(static_cast<int>(state.range(0)));
    SyncTrack track = {const_cast<char *>("bench"), keys.data(), static_cast<int32_t>(keys.size())};
    sampleRows(state, track.keyCount, [&](double row) { return sync_float(&track, row); });
}
BENCHMARK(BM_SyncSample)->Arg(8)->Arg(64)->Arg(4096);

void BM_UpperBoundSample(benchmark::State &state) {
    std::vector<SyncKey> keys = makeKeys(static_cast<int>(state.range(0)));
    sampleRows(state, static_cast<int>(keys.size()), [&](double row) { return peerSample(keys, row); });
}
BENCHMARK(BM_UpperBoundSample)->Arg(8)->Arg(64)->Arg(4096);

} // namespace
