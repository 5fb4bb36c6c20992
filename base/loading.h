// Loading progress: every resource builder of the engine announces each finished resource
// with one loading step, and the program that loads decides what a step shows (the demo
// draws its loading bar). Without a hook a step shows nothing.
#pragma once

#include <cstdint>

// 0 while content loads, 1 after the black pause that follows; the show creates its content
// only while it is 0.
extern int32_t startupCounter;

// What a loading step does; set once by the program before it loads.
typedef void (*TackLoadingHook)();
void tackSetLoadingHook(TackLoadingHook hook);

// One finished resource: runs the hook, if any.
void tackLoadingStep();
