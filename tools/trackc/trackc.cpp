// The text form of sync tracks and the binary track files, both ways.
#include "tools/trackc/trackc.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "sync/rows.h"

// Converts sync tracks between source text, lists of keys in memory and packed little-endian
// bytes. Text is cut into lines and words, and the parser turns these into tracks while collecting
// messages, so one bad line does not stop the rest. The decoder instead stops at its first error.
// Both readers accept finite values, types 0 to 3 and strictly rising rows, while the two writers
// emit what they are given without checking it. Names get their duplicate check in a separate
// pass, which can therefore span several parsed sources.
const char *const trackcInterpolationNames[4] = {"step", "linear", "smooth", "ramp"};

namespace {

constexpr size_t COUNT_BYTES = 4;
// Row 4, value 4 and type 1, packed without padding, so sizeof(TrackcKey) cannot stand in for it.
constexpr size_t KEY_BYTES = 9;

std::string at(const std::string &file, int line) { return file + ":" + std::to_string(line) + ": "; }

std::vector<std::string> split_words(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) i++;
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) i++;
        // After trailing blanks nothing is left between start and i, so no empty word is added. A
        // carriage return counts as a blank too, so CRLF sources split the same way.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// "row" or "pattern:row" (row 0-63 within the pattern).
bool parse_row(const std::string &text, int32_t *row, std::string *why) {
    // c_str() would end at an embedded NUL and hide whatever follows it, so such text is refused
    // before the call.
    if (text.find('\0') == std::string::npos && sync_parse_row(text.c_str(), INT32_MIN, INT32_MAX, row)) return true;
    if (text.find(':') == std::string::npos)
        *why = "\"" + text + "\" is not a row (a whole number, or pattern:row as in 12:32)";
    else
        *why = "\"" + text + "\" is not a row: pattern:row takes a pattern from 0 to " +
               std::to_string(INT32_MAX / ROWS_PER_PATTERN) + " and a row from 0 to 63";
    return false;
}

bool parse_value(const std::string &text, float *value, std::string *why) {
    char *end = nullptr;
    *value = std::strtof(text.c_str(), &end);
    // The end pointer catches both no number at all and leftovers, as in "1.5x". The finite test
    // catches "nan", "inf" and overflow: "1e39" comes back from strtof as infinity.
    if (end == text.c_str() || *end != '\0' || !std::isfinite(*value)) {
        *why = "\"" + text + "\" is not a finite 32-bit float value";
        return false;
    }
    return true;
}

bool parse_interpolation(const std::string &text, int8_t *type) {
    // The index of the matching name is the type number stored in the binary file, so reordering
    // the table would change what files mean. The match is exact: "Linear" is refused.
    for (int8_t i = 0; i < 4; i++)
        if (text == trackcInterpolationNames[i]) {
            *type = i;
            return true;
        }
    return false;
}

// Blanks and '#' are excluded, so a name survives as one word in the text form, and so is '/', so
// it cannot add a directory to a file name.
bool valid_name(const std::string &name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

void put_int32(std::vector<uint8_t> *bytes, uint32_t value) {
    // Shifting gives the low byte first whatever the host's byte order: 258 becomes 2, 1, 0, 0.
    for (int i = 0; i < 4; i++) bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t get_int32(const uint8_t *bytes) {
    // Each byte is widened to unsigned before its shift, because a plain byte promotes to int and
    // 128 or more shifted by 24 would not fit there.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace

std::string trackc_row_text(int32_t row) {
    char text[32];
    // Negative rows take the other branch because / and % truncate toward zero: -1 would come out
    // as pattern 0, row -1.
    if (row >= 0) std::snprintf(text, sizeof text, "%d:%02d", row / ROWS_PER_PATTERN, row % ROWS_PER_PATTERN);
    else std::snprintf(text, sizeof text, "%d", row);
    return text;
}

std::string trackc_value_text(float value) {
    char text[48];
    // Nine significant digits are enough for any finite float, so the loop ends with an exact text
    // at the latest there. 0.1f stops at one digit, 0.25f at two.
    for (int digits = 1; digits <= 9; digits++) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        float back = std::strtof(text, nullptr);
        // Comparing bytes rather than values keeps -0 apart from 0, which == would treat as equal.
        if (std::memcmp(&back, &value, sizeof value) == 0) break;
    }
    return text;
}

bool trackc_parse(const std::string &text, const std::string &file, std::vector<TrackcTrack> *tracks,
                  std::vector<std::string> *errors) {
    // The caller's list may already hold messages from other sources, so only growth during this
    // call counts as failure. Tracks and keys accepted before or after an error stay in the
    // output.
    size_t errorsBefore = errors->size();
    TrackcTrack *track = nullptr;
    int lastKeyLine = 0;
    size_t start = 0;
    // The <= gives a last line without a newline its turn, and also visits the empty line after a
    // final newline, which is skipped but harmless to the count.
    for (int line = 1; start <= text.size(); line++) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(start, end - start);
        start = end + 1;
        size_t comment = content.find('#');
        // The cut comes before the split, so '#' starts a comment even inside a word: "1.5#x"
        // leaves "1.5".
        if (comment != std::string::npos) content.resize(comment);
        std::vector<std::string> words = split_words(content);
        if (words.empty()) continue;

        if (words[0] == "track") {
            if (words.size() != 2 || !valid_name(words[1])) {
                errors->push_back(at(file, line) + "\"track\" takes one name of letters, digits, '.', '_' and '-'");
                // Keys under a bad header must not fall into the previous track, so each is
                // reported until the next valid header.
                track = nullptr;
                continue;
            }
            tracks->push_back({words[1], {}, file, line, {}});
            // Growing the vector may move its elements, so the pointer is taken anew after each
            // push_back.
            track = &tracks->back();
            continue;
        }
        if (!track) {
            errors->push_back(at(file, line) + "a key outside a track: start one with \"track NAME\"");
            continue;
        }
        // The type starts as 0, so a key of two words is a step.
        TrackcKey key = {0, 0.0f, 0};
        std::string why;
        if (words.size() < 2 || words.size() > 3) {
            why = "a key is \"row value [step|linear|smooth|ramp]\"";
        } else if (parse_row(words[0], &key.row, &why) && parse_value(words[1], &key.value, &why)) {
            if (words.size() == 3 && !parse_interpolation(words[2], &key.interpolation))
                why = "\"" + words[2] + "\" is not an interpolation (step, linear, smooth or ramp)";
            else if (!track->keys.empty() && key.row <= track->keys.back().row)
                why = "row " + trackc_row_text(key.row) + " does not come after row " +
                      trackc_row_text(track->keys.back().row) + " (line " + std::to_string(lastKeyLine) + ")";
        }
        if (!why.empty()) {
            errors->push_back(at(file, line) + why);
            // A refused key is not stored, so the next one is compared with the last accepted row:
            // after 0 and 16, both 8 and 12 are reported against 16.
            continue;
        }
        track->keys.push_back(key);
        track->keyLines.push_back(line);
        lastKeyLine = line;
    }
    return errors->size() == errorsBefore;
}

bool trackc_check_unique(const std::vector<TrackcTrack> &tracks, std::vector<std::string> *errors) {
    std::map<std::string, const TrackcTrack *> seen;
    bool unique = true;
    for (const TrackcTrack &track : tracks) {
        // emplace leaves an existing entry alone, so a third declaration is also reported against
        // the first. The stored pointers hold because the vector does not change during the loop.
        auto [first, added] = seen.emplace(track.name, &track);
        if (added) continue;
        errors->push_back(at(track.file, track.line) + "track \"" + track.name + "\" was already declared at " +
                          first->second->file + ":" + std::to_string(first->second->line));
        unique = false;
    }
    return unique;
}

std::vector<uint8_t> trackc_encode(const TrackcTrack &track) {
    std::vector<uint8_t> bytes;
    put_int32(&bytes, static_cast<uint32_t>(track.keys.size()));
    for (const TrackcKey &key : track.keys) {
        uint32_t bits;
        std::memcpy(&bits, &key.value, sizeof bits);
        // The cast keeps the two's complement bits, so row -1 is written as four 255 bytes and
        // decodes back to -1.
        put_int32(&bytes, static_cast<uint32_t>(key.row));
        put_int32(&bytes, bits);
        bytes.push_back(static_cast<uint8_t>(key.interpolation));
    }
    return bytes;
}

bool trackc_decode(const std::vector<uint8_t> &bytes, const std::string &file, TrackcTrack *track,
                   std::string *error) {
    // The name is left as it was, since the bytes do not carry one. After a failure the track
    // holds the keys that came before the bad one.
    track->keys.clear();
    track->file = file;
    track->line = 0;
    if (bytes.size() < COUNT_BYTES) {
        *error = file + ": " + std::to_string(bytes.size()) + " bytes, too short for the key count";
        return false;
    }
    int32_t count = static_cast<int32_t>(get_int32(bytes.data()));
    // The sign is tested first, as a negative count would turn huge as size_t. The length must
    // match exactly: a count of 2 takes 4 + 18 = 22 bytes, and one byte more is refused.
    if (count < 0 || bytes.size() != COUNT_BYTES + KEY_BYTES * static_cast<size_t>(count)) {
        *error = file + ": " + std::to_string(bytes.size()) + " bytes, but a count of " + std::to_string(count) +
                 " keys takes " +
                 (count < 0 ? std::string("no file") : std::to_string(COUNT_BYTES + KEY_BYTES * count) + " bytes");
        return false;
    }
    for (int32_t i = 0; i < count; i++) {
        const uint8_t *raw = bytes.data() + COUNT_BYTES + KEY_BYTES * static_cast<size_t>(i);
        uint32_t bits = get_int32(raw + 4);
        TrackcKey key = {static_cast<int32_t>(get_int32(raw)), 0.0f, static_cast<int8_t>(raw[8])};
        std::memcpy(&key.value, &bits, sizeof bits);
        std::string where = file + ": key " + std::to_string(i) + " at row " + trackc_row_text(key.row) + ": ";
        // The type is signed, so bytes from 128 up arrive negative and need the lower bound.
        if (key.interpolation < 0 || key.interpolation > 3)
            *error = where + "interpolation type " + std::to_string(key.interpolation) + " is not 0-3";
        else if (!std::isfinite(key.value))
            *error = where + "the value is not finite";
        else if (!track->keys.empty() && key.row <= track->keys.back().row)
            *error = where + "the row does not come after " + trackc_row_text(track->keys.back().row);
        else {
            track->keys.push_back(key);
            continue;
        }
        return false;
    }
    return true;
}

std::string trackc_format(const std::vector<TrackcTrack> &tracks) {
    std::string text;
    for (const TrackcTrack &track : tracks) {
        if (!text.empty()) text += "\n";
        text += "track " + track.name + "\n";
        for (const TrackcKey &key : track.keys) {
            char line[128];
            // The widths are minimums, so longer text pushes the columns out but is not cut. The
            // mask keeps the index inside the four names for any type value.
            std::snprintf(line, sizeof line, "    %-10s %-14s %s\n", trackc_row_text(key.row).c_str(),
                          trackc_value_text(key.value).c_str(), trackcInterpolationNames[key.interpolation & 3]);
            text += line;
        }
    }
    return text;
}

std::string trackc_file_name(const std::string &prefix, const std::string &name) {
    return prefix + "_" + name + ".track";
}

std::string trackc_name_from_file(const std::string &prefix, const std::string &path) {
    size_t slash = path.find_last_of('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t prefixSlash = prefix.find_last_of('/');
    // Only the last part of the prefix is compared, as the path has lost its directories too. With
    // prefix "data/sync", "out/sync_cam.track" gives "cam".
    std::string head = (prefixSlash == std::string::npos ? prefix : prefix.substr(prefixSlash + 1)) + "_";
    std::string tail = ".track";
    // The length test runs first: it refuses an empty name, keeps head and tail from overlapping,
    // and stops the subtractions below from wrapping.
    if (base.size() <= head.size() + tail.size() || base.compare(0, head.size(), head) != 0 ||
        base.compare(base.size() - tail.size(), tail.size(), tail) != 0)
        return "";
    std::string name = base.substr(head.size(), base.size() - head.size() - tail.size());
    return valid_name(name) ? name : "";
}
