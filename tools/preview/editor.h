// The preview's track editor: the show's tracks as their sources declare them, the edits made
// to them (with undo and redo to the start), and the sources written back with only the lines
// of changed keys changed. The model and the source writer are plain code without a window;
// the keys (editor_keys.cpp) drive them and the view (editor_view.cpp) draws them. Needs the
// track compiler's library (tools/trackc) and the tools' file output (tools/files).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- Model -------------------------------------------------------------------------------

// One key as the editor holds it. A key read from a source remembers the row it had there
// (based, baseRow), so that the writer changes that key's line in place, whatever was done to
// the key since; a new key has no line yet.
struct EditKey {
    int32_t row;
    float value;
    int8_t interpolation; // 0 step, 1 linear, 2 smooth, 3 ramp
    bool based;
    int32_t baseRow;
};

// A source file of tracks: its path and its text as the disk holds it since the last load or
// save (what the editor changes, and what it compares the disk with).
struct EditSource {
    std::string path;
    std::string text;
};

struct EditTrack {
    std::string name;
    int source; // index into the editor's sources of the file that declares it, -1 for none
    std::vector<EditKey> keys;  // ascending rows
    std::vector<EditKey> saved; // the keys as the source holds them
};

// A block of rows and tracks: the tracks (indices into the editor's tracks, as the columns
// show them) and the rows from first to last, both included.
struct EditBlock {
    std::vector<int> tracks;
    int32_t firstRow, lastRow;
};

// Keys of one track before an edit, for undo and redo.
struct EditUndoTrack {
    int track;
    std::vector<EditKey> keys;
};

struct TrackEditor {
    bool loaded = false;
    std::vector<EditSource> sources;
    std::vector<EditTrack> tracks;
    std::vector<std::vector<EditUndoTrack>> undo, redo;
    // The copied block: one column per track, rows counted from the block's first row.
    std::vector<std::vector<EditKey>> clip;
    int32_t clipRows = 0;
};

// Reads the sources (already loaded into memory) and holds every track named in names, in
// that order; a name no source declares gets an empty track. False with the sources' first
// error in *error, leaving the editor empty.
bool editor_load(TrackEditor *editor, const std::vector<std::string> &names, const std::vector<EditSource> &sources,
                 std::string *error);
// Index of the key at row, or -1.
int editor_key_at(const EditTrack &track, int32_t row);

// The edits. Each one either changes the keys and can be undone, or is refused with the reason
// in *why and changes nothing. A value is refused unless it is a finite 32-bit float.
bool editor_set_key(TrackEditor *editor, int track, int32_t row, const std::string &text, std::string *why);
bool editor_delete(TrackEditor *editor, const EditBlock &block, std::string *why);
bool editor_cycle_interpolation(TrackEditor *editor, const EditBlock &block, std::string *why);
// Copies the block's keys (copying changes no keys and cannot be undone).
bool editor_copy(TrackEditor *editor, const EditBlock &block, std::string *why);
bool editor_cut(TrackEditor *editor, const EditBlock &block, std::string *why);
// Pastes the copied block with its first row at row, into the tracks given (the first copied
// column into the first of them); the keys in the rows it covers are replaced.
bool editor_paste(TrackEditor *editor, const std::vector<int> &tracks, int32_t row, std::string *why);
// Moves the keys of the block by rows (a row up is -1); refused where a key outside the
// block is in the way.
bool editor_shift(TrackEditor *editor, const EditBlock &block, int32_t rows, std::string *why);
// "*2" scales every key of the block, "+0.5" offsets it ("+-0.5" the other way).
bool editor_scale(TrackEditor *editor, const EditBlock &block, const std::string &text, std::string *why);
bool editor_undo(TrackEditor *editor, std::string *why);
bool editor_redo(TrackEditor *editor, std::string *why);

// Tracks whose keys differ from what their source holds.
std::vector<int> editor_unsaved(const TrackEditor &editor);

// ---- Sources -----------------------------------------------------------------------------

// The text of one source with the keys of the given tracks (those it declares) written into
// it: the line of a changed key is rewritten in place with its own row notation and its
// columns kept where they fit, a removed key's line goes (its comment stays on a line of its
// own), a new key gets a line after the key before it in the track's notation. Every other
// line, its end (LF or CRLF) included, stays as it was. append are tracks the source does not
// declare, added at its end. False with a message when the text does not parse or the result
// would not read back as the keys.
bool source_write(const std::string &text, const std::string &file, const std::vector<const EditTrack *> &tracks,
                  const std::vector<const EditTrack *> &append, std::string *written, std::string *error);

// The shortest text that reads back to the value, without an exponent where the plain form
// is about as short (10, not 1e+01).
std::string editor_value_text(float value);

enum EditSaveResult { EDIT_SAVED, EDIT_NOTHING_TO_SAVE, EDIT_CHANGED_ON_DISK, EDIT_SAVE_FAILED };

// Reads the sources of dir (its *.tracks files, sorted) into memory; false with a message.
bool editor_read_sources(const std::string &dir, std::vector<EditSource> *sources, std::string *error);
// Writes every source with unsaved tracks back, the set of files as one: each file is whole
// or as it was. A source that the disk holds otherwise than the editor read it is not written
// unless overwrite is set (EDIT_CHANGED_ON_DISK, naming the files in *message). On success the
// tracks are saved and *message names the files; a failure leaves the files and the editor
// as they were.
EditSaveResult editor_save(TrackEditor *editor, bool overwrite, std::vector<std::string> *files,
                           std::string *message);
// The sources of the editor that the disk holds otherwise (a change by another program).
std::vector<std::string> editor_changed_on_disk(const TrackEditor &editor);
// Writes the edited text of each source with unsaved tracks to PATH.unsaved beside it, for a
// quit that keeps the edits; the files written in *files.
bool editor_write_recovery(const TrackEditor &editor, std::vector<std::string> *files, std::string *error);

// ---- Keys --------------------------------------------------------------------------------

// A key pressed in the preview: its key code (0 for typed text) or the character typed, with
// the modifiers held.
struct EditorPress {
    uint32_t key;
    char character;
    bool shift, ctrl, alt;
};

// Where the editor's cursor and marks are; the cursor's row is the music's.
struct EditorState {
    bool shown = false;
    int column = 0;      // index into editor_columns
    int firstColumn = 0; // the first column in view (the view keeps the cursor's in view)
    std::string filter;  // the columns are the tracks whose names hold it
    bool filtering = false, entering = false;
    std::string typed; // the filter or the value being typed
    bool marking = false;
    int anchorColumn = 0;
    int32_t anchorRow = 0;
};

enum EditorRequest { EDITOR_NO_REQUEST, EDITOR_SAVE };

// What a key did: whether the editor took it, a row to seek to, whether the keys changed (the
// show's tracks take them up), a request for the preview, and a message with its tone.
struct EditorReply {
    bool handled = false;
    bool seek = false;
    int32_t row = 0;
    bool edited = false;
    EditorRequest request = EDITOR_NO_REQUEST;
    std::string message;
    bool refused = false;
};

// The tracks as the editor's columns show them: grouped by prefix (the part before the first
// '.') in the order the groups first come, narrowed to those whose names hold the filter.
std::vector<int> editor_columns(const EditorState &state, const TrackEditor &editor);
// The block the marks span, or the cursor's cell when nothing is marked.
EditBlock editor_block(const EditorState &state, const TrackEditor &editor, int32_t row);
// Takes one key while the editor is shown (Tab and Ctrl-S also while it is hidden). row is
// the cursor's (the music's) whole row, lastRow the show's last.
EditorReply editor_press(EditorState *state, TrackEditor *editor, const EditorPress &press, int32_t row,
                         int32_t lastRow);
