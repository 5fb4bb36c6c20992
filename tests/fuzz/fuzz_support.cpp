#include "fuzz_support.h"

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

#include <sanitizer/lsan_interface.h> // the window and context live as long as the process

#include "base/report.h"
#include "base/window.h"
#include "engine/gl/core.h"
#include "engine/gl/extensions.h"
#include "platform/platform.h"

std::jmp_buf fuzzFatalJump;
bool fuzzGuardActive = false;
int fuzzFatalCount = 0;

namespace {

// A fatal report ends the input by jumping back to its guard; warnings are ignored.
int fuzzSink(TackReportKind kind, const char *) {
    if (kind != TACK_REPORT_FATAL) return 1;
    fuzzFatalCount++;
    if (fuzzGuardActive) {
        fuzzGuardActive = false;
        std::longjmp(fuzzFatalJump, 1);
    }
    return 1;
}

} // namespace

void fuzzInstallReportSink() { tackSetReportSink(fuzzSink); }

const char *fuzzWriteInput(const uint8_t *data, size_t size, const char *suffix) {
    static std::map<std::string, std::string> paths;
    std::string &path = paths[suffix];
    path = "/tmp/meridel-fuzz-" + std::to_string(getpid()) + suffix;
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return path.c_str();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path.c_str();
}

bool fuzzGLContext() {
    static bool ready = false;
    if (ready) return true;
    // What the platform keeps for the window (some of it reachable only from the X and GL
    // libraries) is made once and never given back; it is no input's leak.
    __lsan_disable();
    PlatWindow *window = platCreateHiddenGLWindow(64, 64);
    __lsan_enable();
    if (!window) return false;
    renderWidth = renderHeight = 64;
    letterboxScale = 1.0f;
    tackWindow = window;
    tackLoadAllProcs(64, 64);
    ready = true;
    return true;
}
