// Counts the heap blocks asked for by the code a test program links statically: the engine,
// the show and the test itself. Their references to malloc, calloc and realloc (and, where
// the program asks for it, operator new and new[]) are sent here at link time; see
// meridel_count_allocations in tests/CMakeLists.txt. The GL driver and the C and C++
// runtimes call the allocator directly, so their own blocks are not seen.
#pragma once

#include <cstdint>

// Blocks asked for while heapCounting is on; the tests set both as they need.
extern int64_t heapAllocations;
extern bool heapCounting;
// When set, asked about every block asked for while counting, with counting paused for the
// call: the block is counted only when it returns true. It may look at the stack.
extern bool (*heapAllocationCounts)();

// What every wrapper calls before it passes the request on.
void heapCountAllocation();
