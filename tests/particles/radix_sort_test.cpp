// The depth sort: numeric order of float keys including signed zeros, stability, capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/particles/particles.h"
#include "support/report_capture.h"

namespace {

// Gives the exact bits of a float, because == holds 0.0 and -0.0 to be equal and could not tell
// whether the right zero moved.
uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(Radixsort, OrdersNegativesZerosAndPositives) {
    const float keys[] = {3.0f, -0.5f, 0.0f, -2.0f, 0.5f, -0.0f};
    for (int i = 0; i < 6; i++) sortPairs[i] = {keys[i], i};
    tackRadixsort(6);
    // Each entry is an index into keys. The -0.0 at index 5 must come before the 0.0 at index 2
    // although it was stored later, so the sign of zero counts.
    const int order[] = {3, 1, 5, 2, 4, 0};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(sortPairs[i].number, order[i]) << i;
        EXPECT_EQ(bitsOf(sortPairs[i].key), bitsOf(keys[order[i]])) << "keys move with their numbers";
    }
}

TEST(Radixsort, EqualKeysKeepTheirStoredOrder) {
    const float keys[] = {1, 1, -1, 1, 0, -1, 1};
    // Numbers fall as the index rises, so a sort that broke ties by ascending number would fail.
    // The two -1 keys, at indexes 2 and 5, must come out as 98, 95.
    for (int i = 0; i < 7; i++) sortPairs[i] = {keys[i], 100 - i};
    tackRadixsort(7);
    const int numbers[] = {98, 95, 96, 100, 99, 97, 94};
    for (int i = 0; i < 7; i++) EXPECT_EQ(sortPairs[i].number, numbers[i]) << i;
}

TEST(Radixsort, MatchesAStableSortOnManyKeys) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> wide(-1e6f, 1e6f);
    std::uniform_int_distribution<int> few(-3, 3);
    const int n = 50000;
    std::vector<SortPair> expected(n);
    for (int i = 0; i < n; i++) {
        // Many duplicates, both zeros, a denormal and infinities among ordinary values.
        float key = i % 3 ? wide(random) : float(few(random));
        if (i % 1000 == 7) key = -0.0f;
        if (i % 1000 == 8) key = 1e-40f;
        if (i == 9) key = -INFINITY;
        if (i == 10) key = INFINITY;
        sortPairs[i] = expected[i] = {key, i};
    }
    std::stable_sort(expected.begin(), expected.end(), [](const SortPair &a, const SortPair &b) {
        // The < operator sees both zeros as equal and would leave them in stored order; this puts
        // -0.0 first, as the radix sort does. Two zeros of the same sign still compare equal and
        // stay stable.
        if (a.key == 0 && b.key == 0) return std::signbit(a.key) && !std::signbit(b.key);
        return a.key < b.key;
    });
    tackRadixsort(n);
    for (int i = 0; i < n; i++) ASSERT_EQ(sortPairs[i].number, expected[i].number) << i;
}

TEST(Radixsort, CapacityIsTheLimit) {
    ReportCapture capture;
    // Keys fall from PARTICLE_CAPACITY to 1, so the full array starts in reverse and the last pair
    // must end up first.
    for (int i = 0; i < PARTICLE_CAPACITY; i++) sortPairs[i] = {float(PARTICLE_CAPACITY - i), i};
    tackRadixsort(PARTICLE_CAPACITY);
    EXPECT_TRUE(capture.fatals().empty());
    EXPECT_EQ(sortPairs[0].number, PARTICLE_CAPACITY - 1);
    EXPECT_EQ(sortPairs[PARTICLE_CAPACITY - 1].number, 0);
    // Only the count goes over the limit; the test writes no pair beyond the capacity.
    tackRadixsort(PARTICLE_CAPACITY + 1);
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"dumbass"});
    EXPECT_EQ(sortPairs[0].number, PARTICLE_CAPACITY - 1) << "a refused sort leaves the pairs alone";
}

} // namespace
