// The demo's loading bar: what a loading step (base/loading.h) shows while the content loads.
#pragma once

#include <cstdint>

// The divisor of the bar's length: the step drawn when loadingSteps is 29 spans the band.
constexpr int LOADING_STEPS_FULL = 29;

extern int32_t loadingSteps;

// The loading hook: draws the bar for the next step and presents it; draws nothing after
// the black pause. A termination request that arrives while loading ends the program here,
// the longest stretch without a message loop.
void tackDrawLoadingBar();
