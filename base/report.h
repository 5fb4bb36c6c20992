// Error reporting: the fatal report (message box, then release of the window and exit with
// code 0) and the warning (message box, then return), each plain and formatted. The box is
// captioned "TACK". Tests replace the box with a sink of their own.
#pragma once

#include <cstddef>

constexpr size_t REPORT_BUFFER_SIZE = 8000;

enum TackReportKind { TACK_REPORT_FATAL = 0, TACK_REPORT_WARNING = 1 };

// Returns only when the developer override "FUCK_TACK" exists (or the sink says so).
void tackFatal(const char *text);
void tackFatalf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void tackWarn(const char *text);
void tackWarnf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// When a termination request (SIGINT, SIGTERM) has arrived, ends the program as a fatal
// report does: the window released, exit code 0. Every report looks for one after its box,
// and so do the stretches of start-up that wait or work outside the main loop, which takes
// the request as its quit message.
void tackEndIfQuitRequested();

// True when the environment variable "FUCK_TACK" exists, whatever its value.
bool tackDeveloperOverride();

// A sink receives every report instead of the message box. For a fatal report its result
// decides, together with the override, whether the report returns: non-zero returns.
// A sink may also leave by longjmp (the fuzz targets do). Null restores the message box.
typedef int (*TackReportSink)(TackReportKind kind, const char *text);
void tackSetReportSink(TackReportSink sink);
