// The loading steps that the engine's builders announce, counted for the tests: one for
// each tackLoadingStep while the content loads (startupCounter 0), as the demo's loading bar
// counts them. Linking this counts them; no bar is drawn.
#pragma once

#include <cstdint>

extern int32_t loadingStepsSeen;
