// The editing model: keys set, removed, copied, moved and scaled, each edit kept for undo.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/preview/editor.h"
#include "tools/trackc/trackc.h"

namespace {

// Keeps undo bounded in a long session; far more edits than an evening's work.
constexpr size_t UNDO_LIMIT = 100000;

// The values are compared bit by bit, so 0 and -0 count as different although == would call them
// equal. The link to the source line is left out on purpose of this comparison;
// same_keys_and_lines adds it.
bool same_key(const EditKey &a, const EditKey &b) {
    return a.row == b.row && a.interpolation == b.interpolation && std::memcmp(&a.value, &b.value, sizeof a.value) == 0;
}

// Both lists are in ascending row order, so comparing them position by position is enough.
bool same_keys(const std::vector<EditKey> &a, const std::vector<EditKey> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (!same_key(a[i], b[i])) return false;
    return true;
}

// Used by run_edit, so that the undo step also brings back based and baseRow, which tell the
// writer the line a key belongs to.
bool same_keys_and_lines(const std::vector<EditKey> &a, const std::vector<EditKey> &b) {
    if (!same_keys(a, b)) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].based != b[i].based || a[i].baseRow != b[i].baseRow) return false;
    return true;
}

std::string where(const TrackEditor &editor, int track, int32_t row) {
    return trackc_row_text(row) + " of " + editor.tracks[track].name;
}

// The text is read as a double and then checked again as a float: "1e39" is a finite double but
// too large for a float, so it is refused. The test of *end refuses trailing characters as in
// "2x". *value is written only on success.
bool parse_value(const std::string &text, float *value, std::string *why) {
    char *end = nullptr;
    errno = 0;
    double wide = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str() || *end != '\0' || !std::isfinite(wide) ||
        !std::isfinite(static_cast<float>(wide))) {
        *why = "\"" + text + "\" is not a finite number";
        return false;
    }
    *value = static_cast<float>(wide);
    return true;
}

bool in_block(const EditBlock &block, int32_t row) { return row >= block.firstRow && row <= block.lastRow; }

// Runs an edit on the editor's tracks; keeps it for undo when it changed something, and
// puts every track back when it was refused.
template <typename Edit> bool run_edit(TrackEditor *editor, std::string *why, Edit edit) {
    // Takes a copy of every track's keys, so an edit may fail halfway through its tracks without
    // cleaning up: whatever it changed is found by comparison and put back. The edit itself must
    // set *why when it returns false.
    std::vector<std::vector<EditKey>> before;
    before.reserve(editor->tracks.size());
    for (const EditTrack &track : editor->tracks) before.push_back(track.keys);
    bool done = edit();
    std::vector<EditUndoTrack> changed;
    for (size_t i = 0; i < editor->tracks.size(); i++) {
        if (same_keys_and_lines(before[i], editor->tracks[i].keys)) continue;
        if (!done) editor->tracks[i].keys = before[i];
        else changed.push_back({static_cast<int>(i), std::move(before[i])});
    }
    if (!done) return false;
    // An edit without effect, such as "+0" or setting the value a key already has, is refused.
    // This keeps empty steps out of undo and leaves the redo steps alone.
    if (changed.empty()) {
        *why = "nothing changed";
        return false;
    }
    editor->undo.push_back(std::move(changed));
    // Over the limit, the oldest step goes, and that state can no longer be reached.
    if (editor->undo.size() > UNDO_LIMIT) editor->undo.erase(editor->undo.begin());
    // The redo steps hold whole key lists that followed from the state before this edit; applying
    // them now would overwrite it.
    editor->redo.clear();
    return true;
}

// Keys of a block's rows in one track: [first, last) indices.
std::pair<size_t, size_t> block_range(const std::vector<EditKey> &keys, int32_t firstRow, int32_t lastRow) {
    // Relies on ascending rows. For keys at rows 0, 4, 8 and 12 and a block from 4 to 8 the result
    // is {1, 3}. When no key lies in the block both indices are equal, and mark the place where
    // one would be inserted.
    auto first = std::lower_bound(keys.begin(), keys.end(), firstRow,
                                  [](const EditKey &key, int32_t row) { return key.row < row; });
    auto last = std::upper_bound(first, keys.end(), lastRow, [](int32_t row, const EditKey &key) { return row < key.row; });
    return {static_cast<size_t>(first - keys.begin()), static_cast<size_t>(last - keys.begin())};
}

// Has to pass before anything indexes the editor's tracks with the block's numbers, as
// block_key_count and the edits do without further checks.
bool valid_block(const TrackEditor &editor, const EditBlock &block, std::string *why) {
    if (!editor.loaded) {
        *why = "no tracks to edit: the sources did not read";
        return false;
    }
    if (block.tracks.empty() || block.firstRow > block.lastRow) {
        *why = "no block";
        return false;
    }
    for (int track : block.tracks)
        if (track < 0 || track >= static_cast<int>(editor.tracks.size())) {
            *why = "no such track";
            return false;
        }
    return true;
}

size_t block_key_count(const TrackEditor &editor, const EditBlock &block) {
    size_t count = 0;
    for (int track : block.tracks) {
        auto [first, last] = block_range(editor.tracks[track].keys, block.firstRow, block.lastRow);
        count += last - first;
    }
    return count;
}

// Returns true when it refuses, the other way round from valid_block, which must have passed
// first. It gives a more exact reason than the "nothing changed" that run_edit would report.
bool refuse_empty(const TrackEditor &editor, const EditBlock &block, std::string *why) {
    if (block_key_count(editor, block) > 0) return false;
    if (block.tracks.size() == 1 && block.firstRow == block.lastRow)
        *why = "no key at " + where(editor, block.tracks[0], block.firstRow);
    else *why = "no keys in the block";
    return true;
}

// The swap puts the stored keys into the tracks and leaves the current ones in the step, so the
// same step then serves the opposite direction. Steps hold whole key lists, so they must be taken
// strictly from the back. from must not be empty; both callers check that.
bool restore(TrackEditor *editor, std::vector<std::vector<EditUndoTrack>> *from,
             std::vector<std::vector<EditUndoTrack>> *to) {
    std::vector<EditUndoTrack> step = std::move(from->back());
    from->pop_back();
    for (EditUndoTrack &track : step) std::swap(editor->tracks[track.track].keys, track.keys);
    to->push_back(std::move(step));
    return true;
}

} // namespace

// Looks up a range of one row, so it is a binary search and needs the keys in ascending order.
int editor_key_at(const EditTrack &track, int32_t row) {
    auto [first, last] = block_range(track.keys, row, row);
    return first < last ? static_cast<int>(first) : -1;
}

bool editor_set_key(TrackEditor *editor, int track, int32_t row, const std::string &text, std::string *why) {
    if (!valid_block(*editor, {{track}, row, row}, why)) return false;
    float value = 0;
    if (!parse_value(text, &value, why)) return false;
    return run_edit(editor, why, [&] {
        std::vector<EditKey> &keys = editor->tracks[track].keys;
        auto at = std::lower_bound(keys.begin(), keys.end(), row,
                                   [](const EditKey &key, int32_t r) { return key.row < r; });
        // Only the value of an existing key changes; its interpolation and its link to the source
        // line stay.
        if (at != keys.end() && at->row == row) {
            at->value = value;
            return true;
        }
        // A new key goes on as the curve went before it.
        int8_t interpolation = at == keys.begin() ? 0 : (at - 1)->interpolation;
        // Inserting at the lower bound keeps the rows ascending. With a linear key at row 0 and
        // another at row 8, a key set at row 4 becomes linear too; one set before the first key is
        // a step.
        keys.insert(at, {row, value, interpolation, false, 0});
        return true;
    });
}

bool editor_delete(TrackEditor *editor, const EditBlock &block, std::string *why) {
    if (!valid_block(*editor, block, why) || refuse_empty(*editor, block, why)) return false;
    return run_edit(editor, why, [&] {
        for (int track : block.tracks) {
            std::vector<EditKey> &keys = editor->tracks[track].keys;
            auto [first, last] = block_range(keys, block.firstRow, block.lastRow);
            // The keys of a block are contiguous in each track, so one erase is enough. A track of
            // the block without keys there gives an empty range and is left as it is.
            keys.erase(keys.begin() + static_cast<long>(first), keys.begin() + static_cast<long>(last));
        }
        return true;
    });
}

bool editor_cycle_interpolation(TrackEditor *editor, const EditBlock &block, std::string *why) {
    if (!valid_block(*editor, block, why) || refuse_empty(*editor, block, why)) return false;
    return run_edit(editor, why, [&] {
        for (int track : block.tracks) {
            std::vector<EditKey> &keys = editor->tracks[track].keys;
            auto [first, last] = block_range(keys, block.firstRow, block.lastRow);
            // The mask wraps 3 (ramp) back to 0 (step). Each key steps on from its own kind, so a
            // mixed block stays mixed, and four presses bring it back to the start.
            for (size_t i = first; i < last; i++) keys[i].interpolation = static_cast<int8_t>((keys[i].interpolation + 1) & 3);
        }
        return true;
    });
}

bool editor_copy(TrackEditor *editor, const EditBlock &block, std::string *why) {
    if (!valid_block(*editor, block, why)) return false;
    // Cleared only after the block has been accepted, so a refused copy keeps the earlier clip.
    editor->clip.clear();
    for (int track : block.tracks) {
        const std::vector<EditKey> &keys = editor->tracks[track].keys;
        auto [first, last] = block_range(keys, block.firstRow, block.lastRow);
        std::vector<EditKey> column;
        // A key at row 20 in a block that starts at row 16 is kept as row 4. The copy is not
        // based, because the source line stays with the original key.
        for (size_t i = first; i < last; i++) column.push_back({keys[i].row - block.firstRow, keys[i].value,
                                                                keys[i].interpolation, false, 0});
        editor->clip.push_back(std::move(column));
    }
    // Counts the block's rows and not its keys: rows 16 to 31 give 16, even if only one holds a
    // key. A paste clears that whole span, so a copied empty block can be used to blank rows.
    editor->clipRows = block.lastRow - block.firstRow + 1;
    return true;
}

// Both checks come before the copy, so a refused cut leaves the clip as it was. Undoing a cut
// brings the keys back but does not touch the clip.
bool editor_cut(TrackEditor *editor, const EditBlock &block, std::string *why) {
    if (!valid_block(*editor, block, why) || refuse_empty(*editor, block, why)) return false;
    editor_copy(editor, block, why);
    return editor_delete(editor, block, why);
}

bool editor_paste(TrackEditor *editor, const std::vector<int> &tracks, int32_t row, std::string *why) {
    if (editor->clip.empty()) {
        *why = "nothing copied yet";
        return false;
    }
    if (tracks.size() < editor->clip.size()) {
        *why = "the copied block is " + std::to_string(editor->clip.size()) + " tracks wide; " +
               std::to_string(tracks.size()) + " from the cursor on";
        return false;
    }
    // Computed in 64 bits because the sum may exceed int32_t. A clip of 16 rows pasted at row 32
    // ends at row 47.
    int64_t lastRow = static_cast<int64_t>(row) + editor->clipRows - 1;
    if (lastRow > INT32_MAX) {
        *why = "the block would end past the last row";
        return false;
    }
    EditBlock target = {std::vector<int>(tracks.begin(), tracks.begin() + static_cast<long>(editor->clip.size())),
                        row, static_cast<int32_t>(lastRow)};
    if (!valid_block(*editor, target, why)) return false;
    return run_edit(editor, why, [&] {
        for (size_t column = 0; column < editor->clip.size(); column++) {
            std::vector<EditKey> &keys = editor->tracks[target.tracks[column]].keys;
            auto [first, last] = block_range(keys, target.firstRow, target.lastRow);
            // Copied out before the erase below, because the pasted keys still have to look up the
            // source lines of those they replace.
            std::vector<EditKey> replaced(keys.begin() + static_cast<long>(first), keys.begin() + static_cast<long>(last));
            std::vector<EditKey> pasted;
            for (EditKey key : editor->clip[column]) {
                key.row += row;
                // A key pasted over one of the source keeps that key's line.
                for (const EditKey &old : replaced)
                    if (old.row == key.row) {
                        key.based = old.based;
                        key.baseRow = old.baseRow;
                    }
                pasted.push_back(key);
            }
            // first is an index and so still valid after the erase, where an iterator might not
            // be. The clip's keys are ascending and fall within the erased rows, so the track
            // stays in order.
            keys.erase(keys.begin() + static_cast<long>(first), keys.begin() + static_cast<long>(last));
            keys.insert(keys.begin() + static_cast<long>(first), pasted.begin(), pasted.end());
        }
        return true;
    });
}

bool editor_shift(TrackEditor *editor, const EditBlock &block, int32_t rows, std::string *why) {
    if (!valid_block(*editor, block, why) || refuse_empty(*editor, block, why)) return false;
    // In 64 bits, so that a block near either end of the row range cannot overflow before the
    // test.
    int64_t first = static_cast<int64_t>(block.firstRow) + rows, last = static_cast<int64_t>(block.lastRow) + rows;
    if (first < INT32_MIN || last > INT32_MAX) {
        *why = "the keys would leave the rows a track can hold";
        return false;
    }
    return run_edit(editor, why, [&] {
        for (int track : block.tracks) {
            std::vector<EditKey> &keys = editor->tracks[track].keys;
            auto [from, to] = block_range(keys, block.firstRow, block.lastRow);
            // A track without keys in the block has nothing to move, so its other keys cannot be
            // in the way.
            if (from == to) continue;
            // The whole target span has to be free, not just the rows where keys land. Moving the
            // block 4 to 8 down by one covers 5 to 9, so a key at 9 refuses it even if the block's
            // only key is at 4. Keys inside the block move together and do not block one another.
            for (const EditKey &key : keys)
                if (!in_block(block, key.row) && key.row >= first && key.row <= last) {
                    *why = "the key at " + where(*editor, track, key.row) + " is in the way";
                    // Tracks earlier in the block may have moved already; run_edit puts them back.
                    return false;
                }
            // baseRow keeps the row from the source, so the writer can still find the line of a
            // moved key.
            for (size_t i = from; i < to; i++) keys[i].row += rows;
        }
        return true;
    });
}

bool editor_scale(TrackEditor *editor, const EditBlock &block, const std::string &text, std::string *why) {
    if (text.empty() || (text[0] != '*' && text[0] != '+')) {
        *why = "a block is scaled with *FACTOR or offset with +AMOUNT";
        return false;
    }
    float amount = 0;
    // Only the first character is cut off, so "+-0.5" leaves "-0.5" and offsets downwards. A lone
    // "*" or "+" leaves an empty text, which parse_value refuses.
    if (!valid_block(*editor, block, why) || !parse_value(text.substr(1), &amount, why) ||
        refuse_empty(*editor, block, why))
        return false;
    bool scale = text[0] == '*';
    return run_edit(editor, why, [&] {
        for (int track : block.tracks) {
            std::vector<EditKey> &keys = editor->tracks[track].keys;
            auto [first, last] = block_range(keys, block.firstRow, block.lastRow);
            for (size_t i = first; i < last; i++) {
                float value = scale ? keys[i].value * amount : keys[i].value + amount;
                // A finite key and a finite amount can still overflow: 3e38 scaled by 2 is beyond
                // a float. One such key refuses the edit for the whole block, and run_edit
                // restores the keys already scaled.
                if (!std::isfinite(value)) {
                    *why = "the key at " + where(*editor, track, keys[i].row) + " would not be a finite number";
                    return false;
                }
                keys[i].value = value;
            }
        }
        return true;
    });
}

bool editor_undo(TrackEditor *editor, std::string *why) {
    if (editor->undo.empty()) {
        *why = "nothing to undo";
        return false;
    }
    // Goes past run_edit on purpose: that would record the undo as a new edit and clear the redo
    // steps.
    return restore(editor, &editor->undo, &editor->redo);
}

bool editor_redo(TrackEditor *editor, std::string *why) {
    if (editor->redo.empty()) {
        *why = "nothing to redo";
        return false;
    }
    return restore(editor, &editor->redo, &editor->undo);
}

// Compares with the saved keys instead of keeping a flag, so a track undone or edited back to its
// saved keys is no longer listed.
std::vector<int> editor_unsaved(const TrackEditor &editor) {
    std::vector<int> tracks;
    for (size_t i = 0; i < editor.tracks.size(); i++)
        if (!same_keys(editor.tracks[i].keys, editor.tracks[i].saved)) tracks.push_back(static_cast<int>(i));
    return tracks;
}
