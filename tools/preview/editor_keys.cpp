// The editor's keys: the cursor, the marks, typed values and filters, and the edits they
// make.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/platform.h"
#include "sync/rows.h"
#include "tools/preview/editor.h"
#include "tools/trackc/trackc.h"

namespace {

// The callers of move clamp a page jump to 0 and lastRow, so from row 10 Page Up lands on row 0.
constexpr int32_t PAGE_ROWS = 16;
// These are the characters a typed value may hold. A leading * or + makes commit_typed change the
// block instead of setting a key.
constexpr const char *VALUE_CHARACTERS = "0123456789-.eE+*";

// A name without a '.' is its own prefix: find gives npos and substr then takes the whole name.
std::string prefix_of(const std::string &name) { return name.substr(0, name.find('.')); }

// A refusal still counts as handled, because the editor did take the key; edited stays false since
// nothing changed.
EditorReply refused(const std::string &why) {
    EditorReply reply;
    reply.handled = true;
    reply.refused = true;
    reply.message = why;
    return reply;
}

EditorReply done(const std::string &what, bool edited) {
    EditorReply reply;
    reply.handled = true;
    reply.edited = edited;
    reply.message = what;
    return reply;
}

// Needs a block with at least one track, since it reads front(). The callers get here only after
// an edit or a copy has accepted the block, and those refuse an empty one.
std::string block_text(const TrackEditor &editor, const EditBlock &block) {
    std::string tracks = editor.tracks[block.tracks.front()].name;
    if (block.tracks.size() > 1)
        tracks += ".." + editor.tracks[block.tracks.back()].name;
    std::string rows = trackc_row_text(block.firstRow);
    if (block.lastRow != block.firstRow) rows += "-" + trackc_row_text(block.lastRow);
    return tracks + " " + rows;
}

// Moves the cursor to a row (a seek) or a column, marking on the way with Shift.
EditorReply move(EditorState *state, int columns, int column, bool shift, int32_t row, int32_t to) {
    // The anchor is set only by the first move with Shift, from the cell the cursor is leaving.
    // Later moves with Shift keep it, so the block grows or shrinks around a fixed corner.
    if (shift && !state->marking) {
        state->marking = true;
        state->anchorColumn = state->column;
        state->anchorRow = row;
    } else if (!shift) {
        state->marking = false;
    }
    EditorReply reply;
    reply.handled = true;
    // With no columns the upper bound would be -1, below the lower one, which std::clamp does not
    // allow; the max keeps it at 0.
    state->column = std::clamp(column, 0, std::max(0, columns - 1));
    // The row is not kept in the state: the caller has to carry out the seek and pass the new row
    // with the next key. Up at row 0 asks for no seek.
    if (to != row) {
        reply.seek = true;
        reply.row = to;
    }
    return reply;
}

// Ends the typing before anything is checked, so a refused value or filter is gone from the state
// and has to be typed again.
EditorReply commit_typed(EditorState *state, TrackEditor *editor, int32_t row) {
    std::string typed = state->typed;
    bool filtering = state->filtering;
    state->filtering = state->entering = false;
    state->typed.clear();
    if (filtering) {
        std::string before = state->filter;
        state->filter = typed;
        // The new filter has to be in the state for editor_columns to use it, so it is tried in
        // place and the old one put back when no column is left. An empty filter is found in every
        // name and so brings all tracks back.
        if (editor_columns(*state, *editor).empty()) {
            state->filter = before;
            return refused("no track's name holds \"" + typed + "\"");
        }
        // Column numbers count within the filtered list, so the old cursor and anchor would point
        // at other tracks under the new filter.
        state->column = state->firstColumn = 0;
        state->marking = false;
        return done(typed.empty() ? "all tracks" : "tracks holding \"" + typed + "\"", false);
    }
    EditBlock block = editor_block(*state, *editor, row);
    std::string why;
    if (block.tracks.empty()) return refused("no track under the cursor");
    // A leading + is an offset and never a sign: "+5" adds 5 to the keys of the block, while "5"
    // and "-5" set a key.
    if (!typed.empty() && (typed[0] == '*' || typed[0] == '+')) {
        if (!editor_scale(editor, block, typed, &why)) return refused(why);
        return done(std::string(typed[0] == '*' ? "scaled " : "offset ") + block_text(*editor, block) + " by " +
                        typed.substr(1),
                    true);
    }
    int track = block.tracks.front();
    if (!editor_set_key(editor, track, row, typed, &why)) return refused(why);
    const EditTrack &edited = editor->tracks[track];
    // The message reads the value back from the key, so it shows the stored float rather than the
    // typed text. The index cannot be -1 here, as editor_set_key has just succeeded at this row.
    return done("key " + edited.name + " " + trackc_row_text(row) + " " +
                    editor_value_text(edited.keys[editor_key_at(edited, row)].value),
                true);
}

// What a character means depends on the mode: part of a filter, part of a value, or the start of
// either. While something is being typed, a character that does not fit is dropped but still
// handled, so it does not reach the rest of the preview.
EditorReply type_character(EditorState *state, TrackEditor *editor, char c) {
    EditorReply reply;
    if (state->filtering) {
        // The cast is needed because isalnum is undefined for a negative char.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') state->typed += c;
        reply.handled = true;
        return reply;
    }
    // strchr also finds the terminating null, so without the first test '\0' would pass as a value
    // character.
    bool valueCharacter = c != '\0' && std::strchr(VALUE_CHARACTERS, c) != nullptr;
    if (state->entering) {
        if (valueCharacter) state->typed += c;
        reply.handled = true;
        return reply;
    }
    // Only here can a filter or a value begin. An e or E cannot begin a value, as it is an
    // exponent that needs digits before it, but "5e-3" is taken once the 5 has started the entry.
    if (c == '/') {
        state->filtering = true;
        state->typed.clear();
        reply.handled = true;
    } else if (valueCharacter && c != 'e' && c != 'E') {
        // Refuses at the first character, so that nobody types a whole value that valid_block
        // would turn down.
        if (!editor->loaded) return refused("no tracks to edit: the sources did not read");
        state->entering = true;
        state->typed = std::string(1, c);
        reply.handled = true;
    }
    return reply;
}

} // namespace

// With tracks a.x, b.x and a.y the columns are 0, 2, 1: group a first, then b. The groups come
// from all tracks before the filter applies, so filtering removes columns without reordering the
// rest. The match is case-sensitive and may lie anywhere in the name.
std::vector<int> editor_columns(const EditorState &state, const TrackEditor &editor) {
    std::vector<std::string> groups;
    for (const EditTrack &track : editor.tracks)
        if (std::find(groups.begin(), groups.end(), prefix_of(track.name)) == groups.end())
            groups.push_back(prefix_of(track.name));
    std::vector<int> columns;
    for (const std::string &group : groups)
        for (size_t i = 0; i < editor.tracks.size(); i++)
            if (prefix_of(editor.tracks[i].name) == group &&
                editor.tracks[i].name.find(state.filter) != std::string::npos)
                columns.push_back(static_cast<int>(i));
    return columns;
}

// Returns a block without tracks when there are no columns; the edits refuse such a block in
// valid_block. With the cursor at column 4, row 8 and the anchor at column 2, row 12, the block is
// columns 2 to 4, rows 8 to 12. Its tracks follow the column order, not ascending indices.
EditBlock editor_block(const EditorState &state, const TrackEditor &editor, int32_t row) {
    std::vector<int> columns = editor_columns(state, editor);
    EditBlock block = {{}, row, row};
    if (columns.empty()) return block;
    int last = static_cast<int>(columns.size()) - 1;
    int from = std::clamp(state.column, 0, last), to = from;
    if (state.marking) {
        from = std::min(from, std::clamp(state.anchorColumn, 0, last));
        to = std::max(to, std::clamp(state.anchorColumn, 0, last));
        block.firstRow = std::min(row, state.anchorRow);
        block.lastRow = std::max(row, state.anchorRow);
    }
    block.tracks.assign(columns.begin() + from, columns.begin() + to + 1);
    return block;
}

EditorReply editor_press(EditorState *state, TrackEditor *editor, const EditorPress &press, int32_t row,
                         int32_t lastRow) {
    EditorReply reply;
    if (press.key == PLAT_VK_TAB && !press.ctrl && !press.alt && !state->entering && !state->filtering) {
        state->shown = !state->shown;
        reply.handled = true;
        return reply;
    }
    // Only asks for a save, which is left to the caller. Text being typed is neither committed nor
    // dropped.
    if (press.ctrl && press.key == 'S') {
        reply.handled = true;
        reply.request = EDITOR_SAVE;
        return reply;
    }
    if (!state->shown) return reply;
    if (press.key == 0) return type_character(state, editor, press.character);

    // Comes before the commands, so that an undo, a paste or a cursor move cannot happen in the
    // middle of an entry.
    if (state->entering || state->filtering) {
        reply.handled = true; // every other key waits until the typing is done
        if (press.key == PLAT_VK_RETURN) return commit_typed(state, editor, row);
        // Deleting the last character does not end the entry. Return on an empty value is then
        // refused by parse_value.
        if (press.key == PLAT_VK_BACK && !state->typed.empty()) state->typed.pop_back();
        if (press.key == PLAT_VK_ESCAPE) {
            state->entering = state->filtering = false;
            state->typed.clear();
        }
        return reply;
    }

    int columns = static_cast<int>(editor_columns(*state, *editor).size());
    // Taken before the edit and used for the message after it. It holds only track indices and
    // rows, so it stays valid when the edit changes the keys.
    EditBlock block = editor_block(*state, *editor, row);
    std::string why;
    if (press.ctrl) {
        switch (press.key) {
        case 'C':
            if (!editor_copy(editor, block, &why)) return refused(why);
            return done("copied " + block_text(*editor, block), false);
        case 'X':
            if (!editor_cut(editor, block, &why)) return refused(why);
            state->marking = false;
            return done("cut " + block_text(*editor, block), true);
        case 'V': {
            std::vector<int> all = editor_columns(*state, *editor);
            // Offers every column from the cursor to the right end; editor_paste uses as many as
            // the clip is wide. With 8 columns and the cursor at 5, three are left, so a clip four
            // wide is refused.
            std::vector<int> from(all.begin() + std::min<long>(state->column, static_cast<long>(all.size())), all.end());
            if (!editor_paste(editor, from, row, &why)) return refused(why);
            return done("pasted at " + trackc_row_text(row), true);
        }
        case 'Z':
            if (!editor_undo(editor, &why)) return refused(why);
            return done("undone", true);
        case 'Y':
            if (!editor_redo(editor, &why)) return refused(why);
            return done("redone", true);
        // Returns here so that an unknown Ctrl key does not fall through to the plain keys below,
        // where Ctrl-I would change the interpolation.
        default: return reply;
        }
    }
    if (press.alt && (press.key == PLAT_VK_UP || press.key == PLAT_VK_DOWN)) {
        int32_t by = press.key == PLAT_VK_UP ? -1 : 1;
        if (!editor_shift(editor, block, by, &why)) return refused(why);
        reply = done("moved " + block_text(*editor, block) + (by < 0 ? " up" : " down"), true);
        // The anchor and the cursor move by the same step as the keys, so the marks still cover
        // them and Alt with an arrow can be repeated.
        state->anchorRow += by;
        reply.seek = true;
        reply.row = row + by;
        return reply;
    }
    switch (press.key) {
    case PLAT_VK_LEFT: return move(state, columns, state->column - 1, press.shift, row, row);
    case PLAT_VK_RIGHT: return move(state, columns, state->column + 1, press.shift, row, row);
    case PLAT_VK_UP: return move(state, columns, state->column, press.shift, row, std::max(0, row - 1));
    case PLAT_VK_DOWN: return move(state, columns, state->column, press.shift, row, std::min(lastRow, row + 1));
    case PLAT_VK_PRIOR: return move(state, columns, state->column, press.shift, row, std::max(0, row - PAGE_ROWS));
    case PLAT_VK_NEXT:
        return move(state, columns, state->column, press.shift, row, std::min(lastRow, row + PAGE_ROWS));
    case PLAT_VK_HOME: return move(state, columns, state->column, press.shift, row, 0);
    case PLAT_VK_END: return move(state, columns, state->column, press.shift, row, lastRow);
    case PLAT_VK_DELETE:
        if (!editor_delete(editor, block, &why)) return refused(why);
        state->marking = false;
        return done("deleted " + block_text(*editor, block), true);
    case 'I': {
        if (!editor_cycle_interpolation(editor, block, &why)) return refused(why);
        const EditTrack &track = editor->tracks[block.tracks.front()];
        // Names the interpolation that the block's first cell has after the edit. Other keys may
        // have reached other kinds, as each steps on from its own; when the first cell holds no
        // key, the message just says "next".
        int key = editor_key_at(track, block.firstRow);
        std::string name = key >= 0 ? trackcInterpolationNames[track.keys[key].interpolation & 3] : "next";
        return done("interpolation of " + block_text(*editor, block) + ": " + name, true);
    }
    default:
        // Digits come as typed text; their key codes are the editor's too.
        if (press.key >= '0' && press.key <= '9') reply.handled = true;
        return reply;
    }
}
