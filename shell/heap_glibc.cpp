// The heap tuning for loading on glibc (see tackTuneHeap in app.h).
#include <malloc.h>

#include "shell/app.h"

// The largest threshold glibc accepts, and enough free heap kept for the largest texture chain.
constexpr int HEAP_MMAP_THRESHOLD = 32 * 1024 * 1024;
constexpr int HEAP_TRIM_THRESHOLD = 256 * 1024 * 1024;

void tackTuneHeap() {
    mallopt(M_MMAP_THRESHOLD, HEAP_MMAP_THRESHOLD);
    mallopt(M_TRIM_THRESHOLD, HEAP_TRIM_THRESHOLD);
}
