/*
 * Installs a counting hook from a static object's constructor, so no test has to call anything.
 */
#include "support/loading_steps.h"

#include "base/loading.h"

int32_t loadingStepsSeen = 0;

namespace {

void countStep() {
    if (startupCounter == 0) loadingStepsSeen += 1;
}

struct CountLoadingSteps {
    CountLoadingSteps() { tackSetLoadingHook(countStep); }
};
CountLoadingSteps countLoadingSteps;

} // namespace
