// The message queue of SDL's and the browser's platform (see message_queue.h), and the calls
// that work alike on both: posting the quit message, the default window procedure. Each
// platform dispatches to its own windows.
#include "platform/message_queue.h"

namespace {

constexpr int QUEUE_SIZE = 256;

// Written by the platform's event translation and the program's posts, on the main thread.
PlatMessage queue[QUEUE_SIZE];
int queueHead = 0, queueCount = 0;

} // namespace

void platQueuePush(PlatWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    if (queueCount == QUEUE_SIZE) return;
    queue[(queueHead + queueCount) % QUEUE_SIZE] = {window, message, wparam, lparam};
    queueCount++;
}

bool platQueueFull() { return queueCount == QUEUE_SIZE; }

bool platQueuePop(PlatMessage *message) {
    if (queueCount == 0) return false;
    *message = queue[queueHead];
    queueHead = (queueHead + 1) % QUEUE_SIZE;
    queueCount--;
    return true;
}

void platQueueForgetWindow(PlatWindow *window) {
    for (int i = 0; i < queueCount; i++) {
        PlatMessage &m = queue[(queueHead + i) % QUEUE_SIZE];
        if (m.window == window) m.window = nullptr, m.message = 0;
    }
}

void platPostQuitMessage(int exitCode) { platQueuePush(nullptr, PLAT_WM_QUIT, static_cast<uintptr_t>(exitCode), 0); }

intptr_t platDefWindowProc(PlatWindow *window, uint32_t message, uintptr_t, intptr_t) {
    if (message == PLAT_WM_CLOSE && window) platDestroyWindow(window);
    return 0;
}
