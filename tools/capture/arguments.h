// Option values shared by the capture's and the benchmark's command lines. Each parser takes
// the whole text or nothing: false leaves the results untouched.
#pragma once

#include <cstdint>

#include "tools/capture/offscreen.h"

constexpr int32_t MAX_FRAME_SIZE = 8192;
constexpr int32_t MAX_ROW = 1 << 20;

// A whole decimal number filling all of text, within [low, high].
bool parse_int_arg(const char *text, int32_t low, int32_t high, int32_t *value);
// "WxH", 16 to MAX_FRAME_SIZE each.
bool parse_size_arg(const char *text, int32_t *width, int32_t *height);
// "FIRST:LAST", 0 <= FIRST <= LAST <= MAX_ROW.
bool parse_rows_arg(const char *text, int32_t *first, int32_t *last);
// A frame rate from 0.01 to 1000.
bool parse_fps_arg(const char *text, double *fps);
// "4:3", "16:10" or "16:9".
bool parse_aspect_arg(const char *text, AspectChoice *aspect);

// Where the options both programs take go: --rows, --fps, --size and --aspect.
struct ClockArgs {
    int32_t *firstRow, *lastRow;
    double *fps;
    int32_t *width, *height;
    AspectChoice *aspect;
};

// True for one of those four options (each takes a value).
bool is_clock_arg(const char *arg);
// Stores the value of one of them; false with "ARG wants ...: VALUE" in error when it does not
// parse, leaving the results untouched.
bool parse_clock_arg(const char *arg, const char *value, const ClockArgs &to, char *error, int errorSize);
