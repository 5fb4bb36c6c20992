// The track compiler's core: the text source of sync tracks, the binary track files the
// player reads, and the conversions between them. The command (main.cpp) adds files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TrackcKey {
    int32_t row;
    float value;
    int8_t interpolation; // 0 step, 1 linear, 2 smooth, 3 ramp
};

struct TrackcTrack {
    std::string name;
    std::vector<TrackcKey> keys;
    std::string file; // where the track was declared, for messages
    int line;
    std::vector<int> keyLines; // the source line of each key (parsed tracks only)
};

// Parses one source text and appends its tracks. Every malformed line adds one message
// "file:line: what is wrong"; true when there were none.
bool trackc_parse(const std::string &text, const std::string &file, std::vector<TrackcTrack> *tracks,
                  std::vector<std::string> *errors);
// Messages for a name declared more than once across tracks; true when there were none.
bool trackc_check_unique(const std::vector<TrackcTrack> &tracks, std::vector<std::string> *errors);

// The binary track file: key count, then row, value and type per key, little-endian.
std::vector<uint8_t> trackc_encode(const TrackcTrack &track);
// Reads a binary track file strictly: a length that is not 4 + 9 x count, a type outside
// 0-3, rows that do not ascend or a value that is not finite is an error ("file: ...").
bool trackc_decode(const std::vector<uint8_t> &bytes, const std::string &file, TrackcTrack *track,
                   std::string *error);

// The source text of the tracks, in the form trackc_parse reads; values are written so
// that they read back to the same float.
std::string trackc_format(const std::vector<TrackcTrack> &tracks);

// prefix + "_" + name + ".track", as the player looks the track up.
std::string trackc_file_name(const std::string &prefix, const std::string &name);
// The track name in a file name made by trackc_file_name (directories dropped), or "".
std::string trackc_name_from_file(const std::string &prefix, const std::string &path);

// A row as the sources write it: pattern:row, or the plain number when negative.
std::string trackc_row_text(int32_t row);
// The shortest decimal that reads back to the same float.
std::string trackc_value_text(float value);

// Names of the interpolation types, indexed by type.
extern const char *const trackcInterpolationNames[4];
