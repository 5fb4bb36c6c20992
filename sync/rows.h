// Rows as the track sources and the tools write them: a whole row, or PATTERN:ROW with
// ROWS_PER_PATTERN rows to a pattern ("12:32" is row 800).
#pragma once

#include <cstdint>

constexpr int32_t ROWS_PER_PATTERN = 64;

// Reads all of text as a row within [lowest, highest]: decimal digits with an optional sign,
// or PATTERN:ROW (digits only, the row within the pattern 0 to 63). False for anything else,
// leaving *row as it was.
bool sync_parse_row(const char *text, int32_t lowest, int32_t highest, int32_t *row);
