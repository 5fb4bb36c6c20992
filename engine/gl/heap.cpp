// The heap for loading (see heap.h). Only glibc needs telling; the Windows process heap
// already keeps freed blocks for reuse.
#include "engine/gl/heap.h"

#include <cstdint>
#include <cstdlib> // also tells which C library this is

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>

namespace {
// The largest threshold glibc accepts, and enough free heap kept for the largest texture chain.
constexpr int MMAP_THRESHOLD = 32 * 1024 * 1024;
constexpr size_t RESERVED_BYTES = size_t(192) << 20;
// Freed blocks stay in the heap up to this much: above the reservation, so it is kept.
constexpr int TRIM_THRESHOLD = 256 << 20;
constexpr uintptr_t LARGE_PAGE = uintptr_t(2) << 20;
bool reserved = false;
} // namespace

void tackTuneHeap() {
    mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
    mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD);
}

void tackReserveLoadingHeap() {
    if (reserved) return;
    reserved = true;
    // Also for a program that did not tune the heap at its start: the trim threshold keeps
    // the reservation once it is freed.
    tackTuneHeap();
    mallopt(M_MMAP_MAX, 0);
    void *block = std::malloc(RESERVED_BYTES);
    if (!block) return;
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + RESERVED_BYTES) & ~(LARGE_PAGE - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    std::free(block);
}
#else
void tackTuneHeap() {}
void tackReserveLoadingHeap() {}
#endif
