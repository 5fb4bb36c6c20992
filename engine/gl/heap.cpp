// The heap for loading (see heap.h).
//
// The driver clears every texture it allocates, and a fresh page costs a fault into the
// kernel on first touch: for the 200 MB or so of textures and targets that loading makes,
// those faults were a third of the loading time. Here one large block is taken from the heap
// and given back at once, after asking the kernel to back its range with 2 MiB pages; with
// every later block served from the heap (none mapped on its own), the textures land in it.
#include "engine/gl/heap.h"

#include <cstdint>
#include <cstdlib> // also tells which C library this is

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>

namespace {
constexpr size_t RESERVED_BYTES = size_t(192) << 20;
// Freed blocks stay in the heap up to this much: above the reservation, so it is kept.
constexpr int TRIM_THRESHOLD = 256 << 20;
constexpr uintptr_t LARGE_PAGE = uintptr_t(2) << 20;
bool reserved = false;
} // namespace

void tackReserveLoadingHeap() {
    if (reserved) return;
    reserved = true;
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD);
    void *block = std::malloc(RESERVED_BYTES);
    if (!block) return;
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + RESERVED_BYTES) & ~(LARGE_PAGE - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
    std::free(block);
}
#else
void tackReserveLoadingHeap() {}
#endif
