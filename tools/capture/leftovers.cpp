// What a stop signal that ends the capture at once must not leave behind: the temporaries it
// made and the encoder writing into them. The handler reads only the plain values below.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tools/capture/capture.h"

namespace {

// Written by the main thread with the stop signals held (leftovers_hold), read by the handler.
const char *volatile temporaries[LEFTOVER_COUNT] = {};
volatile pid_t encoderGroup = -1;

} // namespace

void leftovers_hold(sigset_t *saved) {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, saved);
}

void leftovers_release(const sigset_t *saved) { sigprocmask(SIG_SETMASK, saved, nullptr); }

void leftovers_set_temporary(LeftoverSlot slot, const char *path) { temporaries[slot] = path; }

void leftovers_set_encoder(pid_t pid) { encoderGroup = pid; }

void leftovers_clear_encoder(pid_t pid) {
    if (encoderGroup == pid) encoderGroup = -1;
}

void leftovers_remove() {
    const int saved = errno;
    // The encoder goes first: it would otherwise make its file anew after the unlink.
    pid_t pid = encoderGroup;
    if (pid > 0) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        encoderGroup = -1;
    }
    for (int slot = 0; slot < LEFTOVER_COUNT; slot++) {
        const char *path = temporaries[slot];
        if (path && *path) unlink(path);
        temporaries[slot] = nullptr;
    }
    errno = saved;
}
