// The preview's command line and the music's sections.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sync/rows.h"
#include "tools/capture/arguments.h"
#include "tools/preview/preview.h"

namespace {

// Within this many rows of a section's start, [ goes on to the section before.
constexpr double SECTION_BACK_GRACE = 8.0;

} // namespace

const char *const previewUsage =
    "usage: meridel-preview [--size WxH] [--row R|P:RR] [--paused] [--font FILE]\n"
    "  plays the show in a window with the music and reloads changed track sources\n"
    "  (content/tracks/*.tracks) and shaders (data/*.vs, data/*.fs) while it plays.\n"
    "  Run it from the repository root. Keys: Space pause, Page Up/Down 16 rows, Up/Down 1 row,\n"
    "  L loop the pattern, [ ] previous/next section, R reload all, O overlay, Tab track editor,\n"
    "  Escape quit.\n";

// Options are written as they are met, so those before a failing argument stay set when this
// returns false. Help also returns false, with error left untouched, so the caller has to look at
// help before it prints error.
bool parse_preview_options(int argc, char **argv, PreviewOptions *options, std::string *error, bool *help) {
    *help = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            *help = true;
            return false;
        }
        if (arg == "--paused") {
            options->paused = true;
            continue;
        }
        // Names are checked before the value is fetched, so a misspelled option at the end is
        // reported as unknown, not as lacking a value. A new option with a value needs its name
        // here and a branch before the last else, which takes what is left.
        bool takesValue = arg == "--size" || arg == "--row" || arg == "--font" || arg == "--print-track" ||
                          arg == "--stills";
        if (!takesValue) {
            *error = "unknown option: " + arg;
            return false;
        }
        if (i + 1 >= argc) {
            *error = arg + " wants a value";
            return false;
        }
        // Takes the next argument whatever it looks like: --font --paused sets the font to
        // --paused and does not pause.
        const char *value = argv[++i];
        if (arg == "--size") {
            if (!parse_size_arg(value, &options->width, &options->height)) {
                *error = std::string("--size wants WxH: ") + value;
                return false;
            }
        } else if (arg == "--row") {
            if (!sync_parse_row(value, 0, MAX_ROW, &options->row)) {
                *error = std::string("--row wants a row from 0, or PATTERN:ROW as in 12:32: ") + value;
                return false;
            }
        } else if (arg == "--font") {
            options->font = value;
        } else if (arg == "--print-track") {
            options->printTrack = value;
        } else {
            options->stills = value;
        }
    }
    return true;
}

// Appends in the file's order without emptying sections first; those read before a bad line stay
// there on failure.
bool load_sections(const char *path, std::vector<MusicSection> *sections, std::string *error) {
    std::ifstream file(path);
    if (!file) {
        *error = std::string(path) + ": cannot be read";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); number++) {
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string first, last, name;
        if (!(words >> first)) continue;
        char *end = nullptr;
        // strtol shows a number out of range in errno but does not clear it on success, so an old
        // value has to go first.
        errno = 0;
        long firstPattern = std::strtol(first.c_str(), &end, 10);
        bool ok = *end == '\0' && errno == 0 && static_cast<bool>(words >> last >> name);
        long lastPattern = ok ? std::strtol(last.c_str(), &end, 10) : 0;
        // This bound keeps the exclusive end computed below, (last + 1) * ROWS_PER_PATTERN, at or
        // under MAX_ROW.
        ok = ok && *end == '\0' && errno == 0 && firstPattern >= 0 && lastPattern >= firstPattern &&
             lastPattern < MAX_ROW / ROWS_PER_PATTERN;
        if (!ok) {
            *error = std::string(path) + ":" + std::to_string(number) + ": wants FIRST LAST NAME (patterns)";
            return false;
        }
        // The file's last pattern is inclusive, endRow is not: patterns 2 to 3 become rows 2 *
        // ROWS_PER_PATTERN up to, but without, 4 * ROWS_PER_PATTERN.
        sections->push_back({static_cast<int32_t>(firstPattern * ROWS_PER_PATTERN),
                             static_cast<int32_t>((lastPattern + 1) * ROWS_PER_PATTERN), name});
    }
    return true;
}

int section_at(const std::vector<MusicSection> &sections, double row) {
    for (size_t i = 0; i < sections.size(); i++)
        if (row >= sections[i].firstRow && row < sections[i].endRow) return static_cast<int>(i);
    return -1;
}

// Both directions walk the list from the front and stop early, so sections must be in ascending
// order of firstRow.
int32_t section_jump(const std::vector<MusicSection> &sections, double row, int direction) {
    int32_t here = static_cast<int32_t>(std::floor(row));
    if (direction > 0) {
        for (const MusicSection &section : sections)
            if (section.firstRow > here) return section.firstRow;
        return here;
    }
    int32_t target = here;
    for (const MusicSection &section : sections) {
        // With sections at 0, 64 and 128, row 140 goes back to 128, but row 130 is only 2 rows in
        // and goes to 64. A section at row 0 has none before it, so row 3 still goes to 0.
        if (section.firstRow > row) break;
        // The current section's start, unless the row is just past it: then the one before.
        if (row - section.firstRow >= SECTION_BACK_GRACE || section.firstRow == 0) target = section.firstRow;
        else break;
    }
    return target;
}
