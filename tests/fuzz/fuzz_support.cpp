#include "fuzz_support.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include "engine/gl/extensions.h"
#include "engine/gl/core.h"
#include "platform/platform.h"
#include "shell/dialog.h"
#include "shell/report.h"
#include "shell/window.h"

std::jmp_buf fuzzFatalJump;
bool fuzzGuardActive = false;

namespace {

// A fatal report ends the input by jumping back to its guard; warnings are ignored.
int fuzzSink(TackReportKind kind, const char *) {
    if (kind == TACK_REPORT_FATAL && fuzzGuardActive) {
        fuzzGuardActive = false;
        std::longjmp(fuzzFatalJump, 1);
    }
    return 1;
}

} // namespace

void fuzzInstallReportSink() { tackSetReportSink(fuzzSink); }

const char *fuzzWriteInput(const uint8_t *data, size_t size, const char *suffix) {
    static std::string path;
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
    PlatWindow *window = platCreateHiddenGLWindow(64, 64);
    if (!window) return false;
    renderWidth = renderHeight = 64;
    letterboxScale = 1.0f;
    tackWindow = window;
    tackLoadAllProcs(64, 64);
    ready = true;
    return true;
}
