// The message queue of the platforms that make their own messages from their events (SDL's
// and the browser's): what the program posts and what the events become, oldest first, and
// the calls that hand it out. Windows has the system's own queue instead.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Queues a message; a full queue drops the newest, like a full desktop queue.
void platQueuePush(PlatWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam);
bool platQueueFull();
// Takes the oldest message; false when none is queued.
bool platQueuePop(PlatMessage *message);
// Messages still queued for a window that goes have nobody to go to: they become empty ones.
void platQueueForgetWindow(PlatWindow *window);
