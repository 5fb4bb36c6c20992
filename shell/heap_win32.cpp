// The heap tuning for loading on Windows (see tackTuneHeap in app.h): the process heap
// already keeps freed blocks for reuse, so there is nothing to change.
#include "shell/app.h"

void tackTuneHeap() {}
