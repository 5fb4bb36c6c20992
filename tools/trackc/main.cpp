// meridel-trackc: compiles the text source of sync tracks into the binary track files the
// demo reads, one file per track, and turns track files back into text.
//
//   meridel-trackc compile [-o DIR] [-p PREFIX] [--prune] SOURCE...
//       writes DIR/PREFIX_NAME.track for every track of the sources (DIR "data", PREFIX
//       "sync" unless given) and replaces them as one set: nothing is written when any
//       source has an error or any file cannot be written whole. Track files in DIR that
//       the sources do not declare are named and nothing is written, unless --prune is
//       given, which removes them once the new set is in place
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
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tools/files/output_file.h"
#include "tools/trackc/trackc.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: meridel-trackc compile [-o DIR] [-p PREFIX] [--prune] SOURCE...\n"
                         "       meridel-trackc decompile [-p PREFIX] [-o FILE] TRACKFILE...\n");
    return 2;
}

bool read_file(const std::string &path, std::vector<uint8_t> *bytes) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + got);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// Track files of this prefix in `dir` that none of `tracks` is named for.
std::vector<std::string> undeclared_track_files(const std::string &dir, const std::string &prefix,
                                                const std::vector<TrackcTrack> &tracks) {
    std::set<std::string> declared;
    for (const TrackcTrack &track : tracks) declared.insert(track.name);
    std::vector<std::string> stale;
    DIR *folder = opendir(dir.c_str());
    if (!folder) return stale;
    while (dirent *entry = readdir(folder)) {
        std::string name = trackc_name_from_file(prefix, entry->d_name);
        if (!name.empty() && entry->d_name[0] != '.' && !declared.count(name)) stale.push_back(dir + "/" + entry->d_name);
    }
    closedir(folder);
    std::sort(stale.begin(), stale.end());
    return stale;
}

int compile(const std::string &dir, const std::string &prefix, bool prune, const std::vector<std::string> &sources) {
    struct stat info;
    int code = stat(dir.c_str(), &info) != 0 ? errno : S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (code) {
        std::fprintf(stderr, "meridel-trackc: cannot write into %s: %s\n", dir.c_str(), std::strerror(code));
        return 1;
    }
    std::vector<TrackcTrack> tracks;
    std::vector<std::string> errors;
    for (const std::string &source : sources) {
        std::vector<uint8_t> bytes;
        if (!read_file(source, &bytes)) {
            errors.push_back(source + ": cannot be read");
            continue;
        }
        trackc_parse(std::string(bytes.begin(), bytes.end()), source, &tracks, &errors);
    }
    trackc_check_unique(tracks, &errors);
    for (const std::string &error : errors) std::fprintf(stderr, "%s\n", error.c_str());
    if (!errors.empty()) return 1;
    std::vector<std::string> stale = undeclared_track_files(dir, prefix, tracks);
    if (!stale.empty() && !prune) {
        for (const std::string &path : stale) std::fprintf(stderr, "%s: no source declares this track\n", path.c_str());
        std::fprintf(stderr, "meridel-trackc: nothing written; remove those files, or pass --prune to have them "
                             "removed with the new set in place\n");
        return 1;
    }
    std::vector<OutputEntry> files;
    for (const TrackcTrack &track : tracks) {
        std::vector<uint8_t> bytes = trackc_encode(track);
        files.push_back({dir + "/" + trackc_file_name(prefix, track.name), std::string(bytes.begin(), bytes.end())});
    }
    std::string error;
    if (!output_write_set(files, &error)) {
        std::fprintf(stderr, "meridel-trackc: cannot write %s; no track file was changed\n", error.c_str());
        return 1;
    }
    int status = 0;
    for (const std::string &path : stale) {
        if (unlink(path.c_str()) != 0) {
            std::fprintf(stderr, "meridel-trackc: cannot remove %s: %s\n", path.c_str(), std::strerror(errno));
            status = 1;
        }
    }
    return status;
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
        } else if (!read_file(path, &bytes)) {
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
        // A full disk or a closed pipe shows only at the flush: a text cut short is a failure.
        errno = 0;
        bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) written = false;
        if (written) return 0;
        std::fprintf(stderr, "meridel-trackc: cannot write the standard output: %s\n",
                     std::strerror(errno ? errno : EIO));
        return 1;
    }
    std::string error;
    if (output_write_file(output, text.data(), text.size(), &error)) return 0;
    std::fprintf(stderr, "meridel-trackc: cannot write %s\n", error.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage();
    std::string command = argv[1];
    bool compiling = command == "compile";
    if (!compiling && command != "decompile") return usage();
    std::string output = compiling ? "data" : "", prefix = "sync";
    bool outputGiven = false, prune = false;
    std::vector<std::string> inputs;
    for (int i = 2; i < argc; i++) {
        if (compiling && std::strcmp(argv[i], "--prune") == 0) {
            prune = true;
        } else if ((std::strcmp(argv[i], "-o") == 0 || std::strcmp(argv[i], "-p") == 0) && i + 1 < argc) {
            if (argv[i][1] == 'o') outputGiven = true;
            (argv[i][1] == 'o' ? output : prefix) = argv[i + 1];
            i++;
        } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
            return usage();
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) return usage();
    if (outputGiven && output.empty()) {
        std::fprintf(stderr, "meridel-trackc: -o wants a %s, not an empty name\n", compiling ? "folder" : "file");
        return 2;
    }
    return compiling ? compile(output, prefix, prune, inputs) : decompile(output, prefix, inputs);
}
