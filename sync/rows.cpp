// Rows in their text forms.
#include "sync/rows.h"

#include <cstring>

namespace {

// Most digits a part may have: any more is out of every range the callers take.
constexpr int MOST_DIGITS = 12;

// Digits from text to end, at least one and at most MOST_DIGITS; false otherwise.
bool read_digits(const char *text, const char *end, long long *value) {
    if (end <= text || end - text > MOST_DIGITS) return false;
    long long number = 0;
    for (const char *c = text; c < end; c++) {
        if (*c < '0' || *c > '9') return false;
        number = number * 10 + (*c - '0');
    }
    *value = number;
    return true;
}

} // namespace

bool sync_parse_row(const char *text, int32_t lowest, int32_t highest, int32_t *row) {
    if (!text) return false;
    const char *end = text + std::strlen(text), *colon = std::strchr(text, ':');
    long long value = 0;
    if (!colon) {
        bool negative = *text == '-';
        if (!read_digits(text + (*text == '-' || *text == '+' ? 1 : 0), end, &value)) return false;
        if (negative) value = -value;
    } else {
        long long pattern = 0, inPattern = 0;
        if (!read_digits(text, colon, &pattern) || !read_digits(colon + 1, end, &inPattern) ||
            inPattern >= ROWS_PER_PATTERN)
            return false;
        value = pattern * ROWS_PER_PATTERN + inPattern;
    }
    if (value < lowest || value > highest) return false;
    *row = static_cast<int32_t>(value);
    return true;
}
