// Command line of the capture program.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "timing/music.h"
#include "tools/capture/capture.h"

namespace {

constexpr int32_t MAX_SIZE = 8192;
constexpr int32_t MAX_ROW = 1 << 20;

// A whole decimal number filling all of text, within [low, high].
bool parse_int(const char *text, int32_t low, int32_t high, int32_t *value) {
    if (!text || !*text) return false;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end != '\0' || v < low || v > high) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// Two whole numbers separated by sep, e.g. "1280x720" or "0:4224".
bool parse_pair(const char *text, char sep, int32_t low, int32_t high, int32_t *a, int32_t *b) {
    const char *mark = std::strchr(text, sep);
    if (!mark || mark - text > 15) return false;
    char first[16];
    std::memcpy(first, text, static_cast<size_t>(mark - text));
    first[mark - text] = '\0';
    return parse_int(first, low, high, a) && parse_int(mark + 1, low, high, b);
}

} // namespace

bool capture_parse_args(int argc, char **argv, CaptureOptions *options, char *error, int errorSize) {
    bool haveRows = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(arg, "--quiet") == 0) {
            options->quiet = true;
            continue;
        }
        if (std::strcmp(arg, "--size") && std::strcmp(arg, "--rows") && std::strcmp(arg, "--png") &&
            std::strcmp(arg, "--fps")) {
            std::snprintf(error, errorSize, "unknown argument: %s", arg);
            return false;
        }
        if (!value) {
            std::snprintf(error, errorSize, "%s needs a value", arg);
            return false;
        }
        i++;
        if (std::strcmp(arg, "--size") == 0) {
            if (!parse_pair(value, 'x', 16, MAX_SIZE, &options->width, &options->height)) {
                std::snprintf(error, errorSize, "--size wants WxH, 16 to %d each: %s", MAX_SIZE, value);
                return false;
            }
        } else if (std::strcmp(arg, "--rows") == 0) {
            if (!parse_pair(value, ':', 0, MAX_ROW, &options->firstRow, &options->lastRow) ||
                options->lastRow < options->firstRow) {
                std::snprintf(error, errorSize, "--rows wants FIRST:LAST with 0 <= FIRST <= LAST: %s", value);
                return false;
            }
            haveRows = true;
        } else if (std::strcmp(arg, "--png") == 0) {
            if (!*value) {
                std::snprintf(error, errorSize, "--png wants a file name prefix");
                return false;
            }
            options->pngPrefix = value;
        } else {
            char *end = nullptr;
            double fps = std::strtod(value, &end);
            if (*end != '\0' || !(fps >= 0.01 && fps <= 1000.0)) {
                std::snprintf(error, errorSize, "--fps wants a number from 0.01 to 1000: %s", value);
                return false;
            }
            options->fps = fps;
        }
    }
    if (!haveRows) {
        std::snprintf(error, errorSize, "--rows FIRST:LAST is required");
        return false;
    }
    return true;
}

int64_t capture_frame_count(const CaptureOptions &options) {
    double span = (options.lastRow - options.firstRow) * options.fps / ROWS_PER_SECOND;
    // A whisker of tolerance so that a last row that falls exactly on a frame keeps it.
    return static_cast<int64_t>(std::floor(span + 1e-9)) + 1;
}

double capture_frame_row(const CaptureOptions &options, int64_t k) {
    return options.firstRow + static_cast<double>(k) * ROWS_PER_SECOND / options.fps;
}
