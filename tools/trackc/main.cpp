// meridel-trackc: compiles the text source of sync tracks into the binary track files the
// demo reads, one file per track, and turns track files back into text.
//
//   meridel-trackc compile [-o DIR] [-p PREFIX] SOURCE...
//       writes DIR/PREFIX_NAME.track for every track of the sources (DIR "data", PREFIX
//       "sync" unless given); nothing is written when any source has an error
//   meridel-trackc decompile [-p PREFIX] [-o FILE] TRACKFILE...
//       prints the tracks as source text (to FILE instead of the standard output); a track
//       is named after its file, PREFIX_NAME.track
//
// The source text, line by line ('#' starts a comment that runs to the end of the line):
//
//   track cam.rot              starts a track; its keys follow until the next "track"
//   0:00    0.0     linear     a key: row, value, interpolation
//   4:32    1.5     smooth     a row is pattern:row (4:32 is row 4 x 64 + 32 = 288) ...
//   300     2                  ... or a plain row number; no interpolation means step
//
// Rows ascend strictly within a track; interpolations are step, linear, smooth and ramp;
// values are 32-bit floats. One file may hold any number of tracks, and several files may
// be compiled together; a name may be declared once. Errors name the file and the line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/trackc/trackc.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: meridel-trackc compile [-o DIR] [-p PREFIX] SOURCE...\n"
                         "       meridel-trackc decompile [-p PREFIX] [-o FILE] TRACKFILE...\n");
    return 2;
}

bool readFile(const std::string &path, std::vector<uint8_t> *bytes) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool writeFile(const std::string &path, const void *bytes, size_t size) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

int compile(const std::string &dir, const std::string &prefix, const std::vector<std::string> &sources) {
    std::vector<TrackcTrack> tracks;
    std::vector<std::string> errors;
    for (const std::string &source : sources) {
        std::vector<uint8_t> bytes;
        if (!readFile(source, &bytes)) {
            errors.push_back(source + ": cannot be read");
            continue;
        }
        trackc_parse(std::string(bytes.begin(), bytes.end()), source, &tracks, &errors);
    }
    trackc_check_unique(tracks, &errors);
    for (const std::string &error : errors) std::fprintf(stderr, "%s\n", error.c_str());
    if (!errors.empty()) return 1;
    for (const TrackcTrack &track : tracks) {
        std::string path = dir + "/" + trackc_file_name(prefix, track.name);
        std::vector<uint8_t> bytes = trackc_encode(track);
        if (!writeFile(path, bytes.data(), bytes.size())) {
            std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

int decompile(const std::string &output, const std::string &prefix, const std::vector<std::string> &files) {
    std::vector<TrackcTrack> tracks;
    int status = 0;
    for (const std::string &path : files) {
        TrackcTrack track;
        track.name = trackc_name_from_file(prefix, path);
        std::vector<uint8_t> bytes;
        std::string error;
        if (track.name.empty()) {
            std::fprintf(stderr, "%s: not named %s_NAME.track\n", path.c_str(), prefix.c_str());
            status = 1;
        } else if (!readFile(path, &bytes)) {
            std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
            status = 1;
        } else if (!trackc_decode(bytes, path, &track, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            status = 1;
        } else {
            tracks.push_back(track);
        }
    }
    if (status != 0) return status;
    std::string text = trackc_format(tracks);
    if (output.empty()) {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    if (writeFile(output, text.data(), text.size())) return 0;
    std::fprintf(stderr, "%s: cannot be written\n", output.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    bool compiling = command == "compile";
    if (!compiling && command != "decompile") return usage();
    std::string output = compiling ? "data" : "", prefix = "sync";
    std::vector<std::string> inputs;
    for (int i = 2; i < argc; i++) {
        if ((std::strcmp(argv[i], "-o") == 0 || std::strcmp(argv[i], "-p") == 0) && i + 1 < argc) {
            (argv[i][1] == 'o' ? output : prefix) = argv[i + 1];
            i++;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usage();
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) return usage();
    return compiling ? compile(output, prefix, inputs) : decompile(output, prefix, inputs);
}
