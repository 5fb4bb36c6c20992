// The counter of alloc_count.h and its wrappers of the malloc family.
#include "support/alloc_count.h"

#include <cstddef>

int64_t heapAllocations = 0;
bool heapCounting = false;
bool (*heapAllocationCounts)() = nullptr;

void heapCountAllocation() {
    if (!heapCounting) return;
    if (!heapAllocationCounts) {
        heapAllocations++;
        return;
    }
    heapCounting = false; // what the filter does is not counted
    if (heapAllocationCounts()) heapAllocations++;
    heapCounting = true;
}

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);

void *__wrap_malloc(size_t size) {
    heapCountAllocation();
    return __real_malloc(size);
}
void *__wrap_calloc(size_t count, size_t size) {
    heapCountAllocation();
    return __real_calloc(count, size);
}
void *__wrap_realloc(void *block, size_t size) {
    heapCountAllocation();
    return __real_realloc(block, size);
}
}
