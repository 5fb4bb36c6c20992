// Reloading the show's tracks from their sources and its programs from their files.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/gl/shaders.h"
#include "show/content.h"
#include "sync/track.h"
#include "timing/show_tracks.h"
#include "tools/preview/editor.h"
#include "tools/preview/preview.h"
#include "tools/trackc/trackc.h"

namespace {

// While a reload runs, the engine's reports are kept here instead of ending the program.
bool capturingReports = false;
// Emptied before each program is linked, so it holds the reports of one program at a time.
std::vector<std::string> capturedReports;

int show_track_index(const std::string &name) {
    for (int i = 0; i < SHOW_TRACK_COUNT; i++)
        if (name == showTrackTable[i].name) return i;
    return -1;
}

// Values are compared by their bytes, so a difference in any bit counts as a change. The order of
// keys matters too.
bool same_keys(const SyncTrack *track, const std::vector<TrackcKey> &keys) {
    if (track->keyCount != static_cast<int32_t>(keys.size())) return false;
    for (size_t i = 0; i < keys.size(); i++) {
        const SyncKey &have = track->keys[i];
        if (have.row != keys[i].row || have.interpolation != keys[i].interpolation ||
            std::memcmp(&have.value, &keys[i].value, sizeof have.value) != 0)
            return false;
    }
    return true;
}

// Reads digits at text[*at]; false when there are none.
bool read_number(const std::string &text, size_t *at, long *value) {
    size_t start = *at;
    while (*at < text.size() && std::isdigit(static_cast<unsigned char>(text[*at]))) ++*at;
    // At most 9 digits are accepted, so the number fits even a 32-bit long.
    if (*at == start || *at - start > 9) return false;
    *value = std::strtol(text.c_str() + start, nullptr, 10);
    return true;
}

// The source line a driver's log line names: "0:13(5): error ..." or "0(13) : error ...".
// On success *rest is where the message starts.
bool log_line(const std::string &line, long *number, size_t *rest) {
    size_t at = 0;
    long file = 0, column = 0;
    if (!read_number(line, &at, &file) || at >= line.size()) return false;
    if (line[at] == ':') {
        ++at;
        // Comparing at the very end of the string is allowed and simply does not match, so a log
        // line cut short returns false. number may have been written by then, so it counts only
        // when the result is true.
        if (!read_number(line, &at, number) || line.compare(at, 1, "(") != 0) return false;
        ++at;
        if (!read_number(line, &at, &column) || line.compare(at, 2, "):") != 0) return false;
        at += 2;
    } else if (line[at] == '(') {
        ++at;
        if (!read_number(line, &at, number) || line.compare(at, 1, ")") != 0) return false;
        // This form may have spaces before the colon, as in "0(13) : error", where the message
        // starts at 8.
        ++at;
        while (at < line.size() && line[at] == ' ') ++at;
        if (line.compare(at, 1, ":") != 0) return false;
        ++at;
    } else {
        return false;
    }
    while (at < line.size() && line[at] == ' ') ++at;
    *rest = at;
    return true;
}

std::string first_line(const std::string &text) {
    size_t start = text.find_first_not_of("\n");
    if (start == std::string::npos) return "";
    // Without a further newline, find returns npos and the length is still large enough to take
    // the rest of the text.
    return text.substr(start, text.find('\n', start) - start);
}

} // namespace

int preview_report(TackReportKind kind, const char *text) {
    // While capturing, even a fatal report returns to the engine, which lets reload_shaders see
    // the failed link and go on. The text is copied, so it need not outlive the call.
    if (capturingReports) {
        capturedReports.push_back(text);
        return 1;
    }
    std::fprintf(stderr, "meridel-preview: %s: %s\n", kind == TACK_REPORT_FATAL ? "fatal" : "warning", text);
    if (kind == TACK_REPORT_FATAL) std::exit(1);
    return 0;
}

// Reads and checks the sources completely before it touches a slot, so a mistake in one file
// leaves the running show's tracks alone.
ReloadResult reload_tracks(const char *dir) {
    ReloadResult result;
    std::vector<EditSource> sources;
    std::string error;
    if (!editor_read_sources(dir, &sources, &error)) {
        result.errors.push_back(error);
        return result;
    }
    std::vector<TrackcTrack> tracks;
    // Parsing goes on after a file with errors, so one reload gathers the messages of the other
    // files as well.
    for (const EditSource &source : sources) trackc_parse(source.text, source.path, &tracks, &result.errors);
    // Needs the tracks of all sources together, because the same name can be declared in two
    // files.
    trackc_check_unique(tracks, &result.errors);
    if (!result.errors.empty()) return result;
    // A track of the show that no source declares any more plays as the demo plays a track
    // without a file: with no keys, at 0.
    std::vector<bool> declared(SHOW_TRACK_COUNT, false);
    for (const TrackcTrack &track : tracks)
        if (int index = show_track_index(track.name); index >= 0) declared[index] = true;
    for (int i = 0; i < SHOW_TRACK_COUNT; i++) {
        // Skipping slots that are already empty means the warning comes once, when the track loses
        // its keys, and not at each later reload.
        if (declared[i] || !showTracks[i] || showTracks[i]->keyCount == 0) continue;
        sync_track_set_keys(showTracks[i], nullptr, 0);
        result.changed.push_back(showTrackTable[i].name);
        result.warnings.push_back(std::string("track \"") + showTrackTable[i].name +
                                  "\" is declared by no source any more; it reads 0");
    }
    for (const TrackcTrack &track : tracks) {
        int index = show_track_index(track.name);
        if (index < 0) {
            result.warnings.push_back(track.file + ":" + std::to_string(track.line) + ": track \"" + track.name +
                                      "\" is not one of the show's tracks; nothing reads it");
            continue;
        }
        bool changed = false;
        if (!set_show_track(index, track.keys, &changed)) {
            result.errors.push_back("out of memory for the keys of " + track.name);
            return result;
        }
        // Saving a source without altering a track's keys does not list that track as changed.
        if (changed) result.changed.push_back(track.name);
    }
    return result;
}

// An index outside the table or a slot that is not there counts as success with nothing changed;
// false is kept for a failed allocation.
bool set_show_track(int index, const std::vector<TrackcKey> &keys, bool *changed) {
    *changed = false;
    SyncTrack *slot = index >= 0 && index < SHOW_TRACK_COUNT ? showTracks[index] : nullptr;
    if (!slot || same_keys(slot, keys)) return true;
    size_t count = keys.size();
    // No keys means no allocation: malloc of 0 bytes may return null, which the next line would
    // otherwise have to tell from running out of memory. The copy is handed to sync_track_set_keys
    // and not freed here.
    SyncKey *copy = count ? static_cast<SyncKey *>(std::malloc(sizeof(SyncKey) * count)) : nullptr;
    if (count && !copy) return false;
    for (size_t i = 0; i < count; i++) copy[i] = {keys[i].row, keys[i].value, keys[i].interpolation};
    sync_track_set_keys(slot, copy, static_cast<int32_t>(count));
    *changed = true;
    return true;
}

// Picks the report apart by its opening words. A compile report is expected as the heading, a
// stage such as [VS], a colon and the log; a report with neither heading gives its first line
// unchanged.
std::string shader_error_line(const std::string &report, const char *vsPath, const char *fsPath, bool withDefine) {
    const std::string compiling = "Error compiling shader ", linking = "Error linking shader ";
    if (report.rfind(compiling, 0) == 0) {
        size_t stage = report.find(" [", compiling.size());
        size_t log = report.find("]: ", compiling.size());
        if (stage == std::string::npos || log == std::string::npos) return first_line(report);
        // A stage other than VS is taken as the fragment shader.
        const char *path = report.compare(stage + 2, 2, "VS") == 0 ? vsPath : fsPath;
        std::string line = first_line(report.substr(log + 3));
        long number = 0;
        size_t rest = 0;
        // The engine puts one line (the empty prefix) before the file's text, and a variant's
        // define comes in after the file's first line.
        if (log_line(line, &number, &rest) && number > 1) {
            long fileLine = withDefine && number > 2 ? std::max(number - 2, 1L) : number - 1;
            return std::string(path) + ":" + std::to_string(fileLine) + ": " + line.substr(rest);
        }
        return std::string(path) + ": " + line;
    }
    if (report.rfind(linking, 0) == 0) {
        // The linker's log starts on the line after the heading. Both paths are named because a
        // link error concerns the two stages together.
        size_t newline = report.find('\n');
        std::string log = newline == std::string::npos ? "" : first_line(report.substr(newline + 1));
        return std::string(vsPath) + " + " + fsPath + ": link: " + (log.empty() ? "failed" : log);
    }
    return first_line(report);
}

// Handles the programs one by one, so a failure in one does not keep the others from being
// replaced.
ReloadResult reload_shaders(const std::vector<std::string> &files) {
    ReloadResult result;
    for (const ShowProgram &program : showPrograms) {
        // Paths are compared as text, so files must spell them just as the program table does. A
        // shader shared by several programs relinks each of them.
        bool wanted = files.empty() || std::find(files.begin(), files.end(), program.vsPath) != files.end() ||
                      std::find(files.begin(), files.end(), program.fsPath) != files.end();
        if (!wanted) continue;
        capturedReports.clear();
        // Capturing covers just the link; outside it a fatal report ends the program.
        capturingReports = true;
        ShaderProgram fresh = link_show_program(program);
        capturingReports = false;
        if (!fresh) {
            std::string report = capturedReports.empty() ? "failed" : capturedReports.front();
            result.errors.push_back(shader_error_line(report, program.vsPath, program.fsPath, program.define));
            // errors and failed get one entry each per failed program, so the same index in both
            // means the same program.
            result.failed.push_back(program.name);
            continue;
        }
        // A program that links may still carry warnings in its reports; they do not stop it.
        for (const std::string &report : capturedReports)
            result.warnings.push_back(shader_error_line(report, program.vsPath, program.fsPath, program.define));
        // The old program is deleted only once the new one has linked, and before the slot is
        // overwritten, which would lose its handle.
        tackDeleteProgram(*program.slot);
        *program.slot = fresh;
        result.changed.push_back(program.name);
    }
    return result;
}
