// Option values shared by the capture and the benchmark.
#include "tools/capture/arguments.h"

#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Two whole numbers separated by sep, e.g. "1280x720" or "0:4224".
bool parse_pair(const char *text, char sep, int32_t low, int32_t high, int32_t *a, int32_t *b) {
    // Splits at the first separator. A second one lands in the right half and is refused there:
    // "1x2x3" leaves "2x3", which is no whole number.
    const char *mark = std::strchr(text, sep);
    // At most 15 characters plus the terminator fit in first.
    if (!mark || mark - text > 15) return false;
    char first[16];
    std::memcpy(first, text, static_cast<size_t>(mark - text));
    first[mark - text] = '\0';
    int32_t x, y;
    // Both halves go into locals first, so a bad second number does not leave the first one
    // stored.
    if (!parse_int_arg(first, low, high, &x) || !parse_int_arg(mark + 1, low, high, &y)) return false;
    *a = x;
    *b = y;
    return true;
}

} // namespace

bool parse_int_arg(const char *text, int32_t low, int32_t high, int32_t *value) {
    // strtol would skip leading blanks, so they are refused here. A sign is still accepted.
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return false;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Text without digits leaves end at its start, where the character is not the terminator.
    // "12a" stops at the "a" and fails the same way.
    if (*end != '\0' || v < low || v > high) return false;
    *value = static_cast<int32_t>(v);
    return true;
}

bool parse_size_arg(const char *text, int32_t *width, int32_t *height) {
    return parse_pair(text, 'x', 16, MAX_FRAME_SIZE, width, height);
}

bool parse_rows_arg(const char *text, int32_t *first, int32_t *last) {
    int32_t a, b;
    // Equal ends pass: "8:8" is a span of one row.
    if (!parse_pair(text, ':', 0, MAX_ROW, &a, &b) || b < a) return false;
    *first = a;
    *last = b;
    return true;
}

bool parse_fps_arg(const char *text, double *fps) {
    if (!text || !*text || std::isspace(static_cast<unsigned char>(*text))) return false;
    char *end = nullptr;
    double value = std::strtod(text, &end);
    // Written as a negated range so that NaN, which strtod accepts as "nan", fails: each
    // comparison with it is false. Infinity fails the upper bound.
    if (*end != '\0' || !(value >= 0.01 && value <= 1000.0)) return false;
    *fps = value;
    return true;
}

bool parse_aspect_arg(const char *text, AspectChoice *aspect) {
    static const struct {
        const char *name;
        AspectChoice value;
    } choices[] = {{"4:3", ASPECT_4_3}, {"16:10", ASPECT_16_10}, {"16:9", ASPECT_16_9}};
    // Names must match exactly; "8:6" is refused though its shape is 4:3.
    for (const auto &choice : choices)
        if (text && std::strcmp(text, choice.name) == 0) {
            *aspect = choice.value;
            return true;
        }
    return false;
}

// A new option needs a branch in parse_clock_arg as well as a name here.
bool is_clock_arg(const char *arg) {
    return std::strcmp(arg, "--rows") == 0 || std::strcmp(arg, "--fps") == 0 || std::strcmp(arg, "--size") == 0 ||
           std::strcmp(arg, "--aspect") == 0;
}

// Call it after is_clock_arg has said yes: the last branch takes any other name for --aspect.
bool parse_clock_arg(const char *arg, const char *value, const ClockArgs &to, char *error, int errorSize) {
    if (std::strcmp(arg, "--rows") == 0) {
        if (parse_rows_arg(value, to.firstRow, to.lastRow)) return true;
        std::snprintf(error, errorSize, "--rows wants FIRST:LAST with 0 <= FIRST <= LAST <= %d: %s", MAX_ROW, value);
    } else if (std::strcmp(arg, "--fps") == 0) {
        if (parse_fps_arg(value, to.fps)) return true;
        std::snprintf(error, errorSize, "--fps wants a number from 0.01 to 1000: %s", value);
    } else if (std::strcmp(arg, "--size") == 0) {
        if (parse_size_arg(value, to.width, to.height)) return true;
        std::snprintf(error, errorSize, "--size wants WxH, 16 to %d each: %s", MAX_FRAME_SIZE, value);
    } else {
        if (parse_aspect_arg(value, to.aspect)) return true;
        std::snprintf(error, errorSize, "--aspect wants 4:3, 16:10 or 16:9: %s", value);
    }
    return false;
}
