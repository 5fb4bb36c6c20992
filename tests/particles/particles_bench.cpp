// Per-frame costs of the particle renderer's CPU work: the depth sort against std::stable_sort
// on the same pairs, and keys plus sprite corners for the show's 2048 particles.
// Run from a release build: build/tests/particles/particles_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/particles/particles.h"

namespace {

// The seed is fixed, so a given n yields the same pairs in both sort benchmarks. The second field
// is the pair's starting index.
std::vector<SortPair> randomPairs(int n) {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> key(-2, 50);
    std::vector<SortPair> pairs(n);
    for (int i = 0; i < n; i++) pairs[i] = {key(random), i};
    return pairs;
}

void BM_Radixsort(benchmark::State &state) {
    const int n = int(state.range(0));
    std::vector<SortPair> input = randomPairs(n);
    for (auto _ : state) {
        // The copy is timed too, because each iteration must start from the same unsorted pairs.
        // BM_StdStableSort pays the same cost, so the two figures stay comparable. Nothing here
        // checks n against the size of sortPairs.
        std::memcpy(sortPairs, input.data(), n * sizeof(SortPair));
        tackRadixsort(n);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Radixsort)->Arg(2048)->Arg(PARTICLE_CAPACITY)->Unit(benchmark::kMicrosecond);

void BM_StdStableSort(benchmark::State &state) {
    const int n = int(state.range(0));
    std::vector<SortPair> input = randomPairs(n);
    for (auto _ : state) {
        std::memcpy(sortPairs, input.data(), n * sizeof(SortPair));
        // Only the keys are compared, so stability is what keeps equal keys in index order.
        std::stable_sort(sortPairs, sortPairs + n, [](const SortPair &a, const SortPair &b) { return a.key < b.key; });
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdStableSort)->Arg(2048)->Arg(PARTICLE_CAPACITY)->Unit(benchmark::kMicrosecond);

// The show's tunnel: 2048 particles, per-particle sizes, random rotation, no sorting.
struct Tunnel {
    std::vector<Vec3> positions;
    std::vector<float> sizes;
    std::vector<int32_t> kept;
    std::vector<float> corners, texcoords, colors;
    Camera camera;
};

Tunnel makeTunnel() {
    Tunnel t;
    std::mt19937 random(2);
    std::uniform_real_distribution<float> u(0, 1);
    for (int i = 0; i < 2048; i++) {
        // The angle covers a full turn and the radius runs from 20 to 25, with z between -300 and
        // 100. The camera at z 120 looks towards the origin, so the whole tunnel lies ahead of it.
        float a = u(random) * 6.2831853f, r = 20 + 5 * u(random);
        t.positions.push_back({r * std::cos(a), r * std::sin(a), -400 * u(random) + 100});
        t.sizes.push_back(0.5f + u(random));
    }
    t.kept.resize(2048);
    // These three hold one run of sprites, at four corners of 3, 2 and 4 floats, and are
    // overwritten run after run.
    t.corners.resize(SPRITE_RUN * 12);
    t.texcoords.resize(SPRITE_RUN * 8);
    t.colors.resize(SPRITE_RUN * 16);
    t.camera = {};
    t.camera.pos = {0, 0, 120};
    t.camera.tgt = {0, 0, 0};
    return t;
}

void BM_ParticleKeys2048(benchmark::State &state) {
    Tunnel t = makeTunnel();
    for (auto _ : state) {
        int32_t kept = tackSelectParticles(t.positions.data(), nullptr, 2048, t.camera, TACK_PROTATE, t.kept.data());
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(BM_ParticleKeys2048)->Unit(benchmark::kMicrosecond);

void BM_SpriteCorners2048(benchmark::State &state) {
    Tunnel t = makeTunnel();
    // Selection happens once, outside the loop, so that only the corner work is timed.
    int32_t kept = tackSelectParticles(t.positions.data(), nullptr, 2048, t.camera, TACK_PROTATE, t.kept.data());
    // The source points into t's vectors, which must not be resized while it is in use.
    SpriteSource source = {t.positions.data(), nullptr, t.sizes.data(), nullptr, 1.0f, 1.0f, TACK_PROTATE,
                           {1, 0, 0}, {0, 1, 0}};
    for (auto _ : state) {
        for (int32_t start = 0; start < kept; start += SPRITE_RUN) {
            // The last run takes what remains, which may be fewer than SPRITE_RUN.
            int32_t m = std::min(SPRITE_RUN, kept - start);
            tackSpriteCorners(t.kept.data() + start, m, source, t.corners.data(), t.texcoords.data(),
                              t.colors.data());
        }
        benchmark::ClobberMemory();
    }
    // The time depends on how many particles passed selection, so that count is reported beside
    // it.
    state.counters["sprites"] = kept;
}
BENCHMARK(BM_SpriteCorners2048)->Unit(benchmark::kMicrosecond);

} // namespace
