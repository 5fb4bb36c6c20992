// Loading progress (see loading.h).
#include "base/loading.h"

// Written by the start-up sequence (and programs that start the show themselves).
int32_t startupCounter = 0;

namespace {
// Set by the program that loads; null shows nothing.
TackLoadingHook loadingHook = nullptr;
} // namespace

void tackSetLoadingHook(TackLoadingHook hook) { loadingHook = hook; }

void tackLoadingStep() {
    if (loadingHook) loadingHook();
}
