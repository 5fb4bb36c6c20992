// The particle depth sort: four stable counting passes over the bytes of an order-preserving
// unsigned image of each float key.
#include <cstring>

#include "base/report.h"
#include "engine/particles/particles.h"

SortPair sortPairs[PARTICLE_CAPACITY];

namespace {

// Written only by tackRadixsort.
SortPair sortScratch[PARTICLE_CAPACITY];
int32_t byteCounts[4][256];

// Negative floats have every bit inverted, the rest only the sign bit set, so that unsigned
// order matches numeric order (-0 just below +0).
inline uint32_t sortValue(float key) {
    uint32_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    return bits ^ ((bits & 0x80000000u) ? 0xFFFFFFFFu : 0x80000000u);
}

void scatter(const SortPair *from, SortPair *to, int32_t n, int shift, int32_t *start) {
    for (int32_t i = 0; i < n; i++) {
        uint32_t digit = (sortValue(from[i].key) >> shift) & 255u;
        to[start[digit]++] = from[i];
    }
}

} // namespace

void tackRadixsort(int32_t n) {
    if (n > PARTICLE_CAPACITY) {
        tackFatal("dumbass");
        return;
    }
    if (n < 0) n = 0;
    std::memset(byteCounts, 0, sizeof byteCounts);
    for (int32_t i = 0; i < n; i++) {
        uint32_t v = sortValue(sortPairs[i].key);
        byteCounts[0][v & 255u]++;
        byteCounts[1][(v >> 8) & 255u]++;
        byteCounts[2][(v >> 16) & 255u]++;
        byteCounts[3][v >> 24]++;
    }
    for (auto &table : byteCounts) {
        int32_t running = 0;
        for (int32_t &count : table) {
            int32_t c = count;
            count = running;
            running += c;
        }
    }
    scatter(sortPairs, sortScratch, n, 0, byteCounts[0]);
    scatter(sortScratch, sortPairs, n, 8, byteCounts[1]);
    scatter(sortPairs, sortScratch, n, 16, byteCounts[2]);
    scatter(sortScratch, sortPairs, n, 24, byteCounts[3]);
}
