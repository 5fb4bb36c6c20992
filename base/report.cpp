// Error reporting through a modal box captioned "TACK".
#include "base/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/window.h"
#include "platform/audio.h"
#include "platform/platform.h"

namespace {

// One buffer per kind, so that a formatted warning never disturbs a fatal text.
char fatalBuffer[REPORT_BUFFER_SIZE];
char warnBuffer[REPORT_BUFFER_SIZE];

// Set by tests; null means the platform's message box.
TackReportSink reportSink = nullptr;

// Formats into a buffer; a text that would not fit is cut at the buffer's end.
void formatInto(char *buffer, const char *format, va_list args) {
    std::vsnprintf(buffer, REPORT_BUFFER_SIZE, format, args);
}

} // namespace

void tackEndIfQuitRequested() {
    if (!platQuitRequested()) return;
    // The sound stops before the window goes, as at the end of the show.
    platAudioClose();
    tackCloseWindow();
    std::exit(0);
}

bool tackDeveloperOverride() { return platGetEnv("FUCK_TACK") != nullptr; }

void tackSetReportSink(TackReportSink sink) { reportSink = sink; }

void tackFatal(const char *text) {
    int sinkReturns = 0;
    if (reportSink)
        sinkReturns = reportSink(TACK_REPORT_FATAL, text);
    else
        platMessageBox(text, "TACK", PLAT_BOX_ERROR);
    tackEndIfQuitRequested();
    if (sinkReturns || tackDeveloperOverride()) return;
    tackCloseWindow();
    std::exit(0);
}

void tackFatalf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    formatInto(fatalBuffer, format, args);
    va_end(args);
    tackFatal(fatalBuffer);
}

void tackWarn(const char *text) {
    if (reportSink)
        reportSink(TACK_REPORT_WARNING, text);
    else
        platMessageBox(text, "TACK", PLAT_BOX_WARNING);
    tackEndIfQuitRequested();
}

void tackWarnf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    formatInto(warnBuffer, format, args);
    va_end(args);
    tackWarn(warnBuffer);
}
