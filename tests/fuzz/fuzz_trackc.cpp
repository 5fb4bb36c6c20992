// The track compiler on any text and any binary track file. Text that parses must format to
// text that parses back to the same tracks, and every track must survive the binary file;
// a binary file that decodes must encode to the same bytes.
#include <cstring>
#include <string>
#include <vector>

#include "tools/trackc/trackc.h"

namespace {

bool sameKeys(const std::vector<TrackcKey> &a, const std::vector<TrackcKey> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].row != b[i].row || a[i].interpolation != b[i].interpolation ||
            std::memcmp(&a[i].value, &b[i].value, sizeof(float)) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<TrackcTrack> tracks;
    std::vector<std::string> errors;
    bool parsed = trackc_parse(text, "fuzz.tracks", &tracks, &errors);
    if (parsed != errors.empty()) __builtin_trap();
    for (const std::string &error : errors)
        if (error.compare(0, 12, "fuzz.tracks:") != 0) __builtin_trap();
    if (parsed && trackc_check_unique(tracks, &errors)) {
        std::vector<TrackcTrack> again;
        if (!trackc_parse(trackc_format(tracks), "formatted", &again, &errors)) __builtin_trap();
        if (again.size() != tracks.size()) __builtin_trap();
        for (size_t i = 0; i < tracks.size(); i++) {
            if (again[i].name != tracks[i].name || !sameKeys(again[i].keys, tracks[i].keys)) __builtin_trap();
            TrackcTrack decoded;
            std::string error;
            if (!trackc_decode(trackc_encode(tracks[i]), "x", &decoded, &error)) __builtin_trap();
            if (!sameKeys(decoded.keys, tracks[i].keys)) __builtin_trap();
        }
    }

    std::vector<uint8_t> bytes(data, data + size);
    TrackcTrack track;
    std::string error;
    if (trackc_decode(bytes, "fuzz.track", &track, &error)) {
        if (!error.empty() || trackc_encode(track) != bytes) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
