// meridel-preview: the show in a window with the music for authoring. It watches the track
// sources in content/tracks/ and the shaders in data/ and swaps what changed into the
// running show between two frames, keeping the row and the music; an overlay shows where
// the show is and what the last reload did. Its track editor (editor.h) edits the track
// sources and saves them back; it never writes the files the demo reads. Needs the engine,
// the show, the music clock, the track compiler's library (tools/trackc), the tools' file
// output (tools/files), FreeType and inotify.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/report.h"
#include "tools/trackc/trackc.h"

// ---- Options -----------------------------------------------------------------------------

struct PreviewOptions {
    int32_t width = 1280, height = 720;
    int32_t row = 0;
    bool paused = false;
    std::string font; // empty: the first of PREVIEW_FONTS that exists
    // Test hooks. printTrack: "value NAME ROW VALUE" on standard output at the start and after
    // every reload of the tracks. stills: a PNG of the picture (without the overlay) in that
    // folder at the start and after every reload, announced as "still PATH".
    std::string printTrack;
    std::string stills;
};

// Parses the command line; false with a message in error (or with help set for --help).
bool parse_preview_options(int argc, char **argv, PreviewOptions *options, std::string *error, bool *help);
extern const char *const previewUsage;

// ---- Sections of the music ---------------------------------------------------------------

struct MusicSection {
    int32_t firstRow, endRow; // endRow exclusive
    std::string name;
};

// Reads content/music/sections.txt ("FIRST LAST NAME ..." in patterns); false with "file:line:
// message" in error for a line it cannot read.
bool load_sections(const char *path, std::vector<MusicSection> *sections, std::string *error);
// Index of the section that holds row, or -1.
int section_at(const std::vector<MusicSection> &sections, double row);
// The row [ (direction -1) or ] (direction 1) moves to: the start of the next section; back,
// the start of the current one, or of the one before when row is within its first beat.
// The row itself (whole) when there is nowhere to go.
int32_t section_jump(const std::vector<MusicSection> &sections, double row, int direction);

// ---- Watching files ----------------------------------------------------------------------

struct FileWatch {
    int fd = -1;
    int tracksWatch = -1, dataWatch = -1;
    std::string tracksDir, dataDir;
};

// Watches two folders for files that are finished: closed after writing (a rewrite in place)
// or renamed into the folder (a temporary file moved over the old one). False when inotify
// or either folder is unavailable.
bool watch_open(FileWatch *watch, const char *tracksDir, const char *dataDir);
// The files finished since the last call, each once, as "folder/name"; never waits.
std::vector<std::string> watch_poll(FileWatch *watch);
// Waits until a watched file changes or the time has passed, whichever comes first.
void watch_wait(FileWatch *watch, int milliseconds);

// ---- Reloading ---------------------------------------------------------------------------

struct ReloadResult {
    std::vector<std::string> changed;  // track or program names that now hold new content
    std::vector<std::string> errors;   // "file:line: message", first one first
    std::vector<std::string> failed;   // programs that kept their old one, one per error
    std::vector<std::string> warnings; // things that do not stop the reload
};

// The engine's reports: on the terminal, where a fatal one ends the program with code 1;
// while a reload runs they are kept for its result instead.
int preview_report(TackReportKind kind, const char *text);

// Compiles every *.tracks file of dir with the track compiler. When none has an error, each
// track of the show that the sources declare gets its new keys in its slot, and each one they
// no longer declare is emptied (a warning names it); with an error every slot keeps what it
// has.
ReloadResult reload_tracks(const char *dir);
// Gives the show's track slot at index these keys, when it holds others (*changed); false when
// memory ran out (the slot keeps its keys).
bool set_show_track(int index, const std::vector<TrackcKey> &keys, bool *changed);
// Relinks every program of the show that reads one of files (all of them when files is empty).
// A program that fails keeps the one it had; the error is the first line of the compile
// or link log, with the driver's line number turned into the file's.
ReloadResult reload_shaders(const std::vector<std::string> &files);
// The first line of a compile or link report of the program, as "file:line: message" when the
// driver's log names a line; withDefine for a variant, whose define the show puts in after the
// file's first line.
std::string shader_error_line(const std::string &report, const char *vsPath, const char *fsPath,
                              bool withDefine = false);

// ---- Overlay -----------------------------------------------------------------------------

// A font's printable ASCII glyphs rendered once at one pixel height: coverage bytes,
// placement and advance in pixels.
constexpr int FONT_FIRST_GLYPH = 32, FONT_LAST_GLYPH = 126;
struct FontGlyph {
    std::vector<uint8_t> coverage;
    int width = 0, rows = 0, left = 0, top = 0, advance = 0;
};
struct FontGlyphs {
    FontGlyph glyphs[FONT_LAST_GLYPH - FONT_FIRST_GLYPH + 1];
    int ascender = 0, lineHeight = 0;
};
// False when the font cannot be read at that height.
bool font_load(const char *fontPath, int pixelHeight, FontGlyphs *font);
// The glyph of c, '?' for a character outside the set.
const FontGlyph &font_glyph(const FontGlyphs &font, char c);

constexpr int OVERLAY_LINES = 4;
// Font files tried in order when none is given.
extern const char *const PREVIEW_FONTS[];

// Opens the font at a pixel height; false (and no overlay) when it cannot be read.
bool overlay_open(const char *fontPath, int pixelHeight);
// Sets one line of text with its colour; the line's texture is drawn again only when text or
// colour changed.
void overlay_set_line(int line, const std::string &text, uint32_t rgb);
// Draws the lines over the window's picture, top-left, on a dark band.
void overlay_draw(int windowWidth, int windowHeight);
// Saves all of the show's state and sets a plain one for drawing over the window: no program,
// texturing off on every unit, identity matrices (pixels: an orthographic one in window pixels,
// y down), no depth test, culling or blending. end_plain_draw puts the show's state back.
void begin_plain_draw(int windowWidth, int windowHeight, bool pixels);
void end_plain_draw();

// ---- Track editor view -------------------------------------------------------------------

struct TrackEditor;
struct EditorState;

// Opens the editor's font at a pixel height; false (the editor draws nothing) when it
// cannot be read.
bool editor_view_open(const char *fontPath, int pixelHeight);
// Draws the editor over the lower part of the window's picture: the grid of rows around row
// and the columns from the state's first one (moved so that the cursor's is in view), the
// curve of the cursor's track under it. Samples the show's track slots.
void editor_view_draw(EditorState *state, const TrackEditor &editor, double row, int windowWidth, int windowHeight);
