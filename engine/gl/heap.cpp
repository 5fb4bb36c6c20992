// The heap for loading (see heap.h). Only glibc needs telling; the Windows process heap
// already keeps freed blocks for reuse.
#include "engine/gl/heap.h"

#include <cstdint>
#include <cstdlib> // also tells which C library this is

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

// Older C libraries' headers lack it (Linux 5.14's number).
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {
// The largest threshold glibc accepts, and enough free heap kept for the largest texture chain.
constexpr int MMAP_THRESHOLD = 32 * 1024 * 1024;
constexpr size_t RESERVED_BYTES = size_t(192) << 20;
// Freed blocks stay in the heap up to this much: above the reservation, so it is kept.
constexpr int TRIM_THRESHOLD = 256 << 20;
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
    // One call faults the whole reservation in, instead of a trap for each page as loading
    // first touches it. Small pages on purpose: 2 MiB pages (MADV_HUGEPAGE) were quick for a
    // process started right after another, but a start after the machine had done something
    // else waited for the kernel to find them and was slower than with no reservation at
    // all. Kernels before 5.14 refuse the call, and the pages fault in as they are touched.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + RESERVED_BYTES) & ~(page - 1);
    if (end > start) madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
    std::free(block);
}
#else
void tackTuneHeap() {}
void tackReserveLoadingHeap() {}
#endif
