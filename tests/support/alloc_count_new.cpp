// The wrappers of operator new and new[] for the counter of alloc_count.h, under their names
// in the 64-bit Linux C++ ABI (operator new(unsigned long), operator new[](unsigned long)).
#include <cstddef>

#include "support/alloc_count.h"

extern "C" {
void *__real__Znwm(size_t size);
void *__real__Znam(size_t size);

void *__wrap__Znwm(size_t size) {
    heapCountAllocation();
    return __real__Znwm(size);
}
void *__wrap__Znam(size_t size) {
    heapCountAllocation();
    return __real__Znam(size);
}
}
