// The track editor without a window: the edits and their refusals with undo and redo, the keys
// that drive them, and the source writer (no-edit round trips of the show's sources, one edit
// each on small sources, a save that fails half-way).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../capture/run_support.h"
#include "platform/platform.h"
#include "tools/preview/editor.h"
#include "tools/trackc/trackc.h"

namespace {

namespace fs = std::filesystem;

// "row value type" per key, "|" between tracks.
std::string keys_text(const TrackEditor &editor) {
    std::string text;
    for (const EditTrack &track : editor.tracks) {
        // The bar goes in before a track's keys once there is text, so an empty later track still
        // shows: START ends in a bar for track c, which has no keys.
        if (!text.empty()) text += " |";
        for (const EditKey &key : track.keys)
            text += " " + std::to_string(key.row) + ":" + editor_value_text(key.value) + ":" +
                    trackcInterpolationNames[key.interpolation];
    }
    return text;
}

TrackEditor small_editor() {
    // Track c is in the name list but in no source, so it loads empty. Track a uses pattern:row
    // with 64 rows to a pattern, so 1:00 is row 64 and 2:00 is row 128; track b gives plain rows.
    // Its first key names no interpolation and loads as step.
    TrackEditor editor;
    std::string error;
    const char *text = "track a\n    0:00  1  linear\n    1:00  2  step\n    2:00  4  smooth\n"
                       "track b\n    0     5\n    64    6  ramp\n";
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // be used in a function that returns one.
    EXPECT_TRUE(editor_load(&editor, {"a", "b", "c"}, {{"show.tracks", text}}, &error)) << error;
    return editor;
}

// Both ends of a block are inclusive, so equal first and last rows select a single row.
EditBlock cell(int track, int32_t row) { return {{track}, row, row}; }

struct EditCase {
    const char *name;
    std::function<bool(TrackEditor *, std::string *)> edit;
    const char *keys; // after the edit; the start's when refused
    const char *why;  // "" when done
};

// Written out by hand rather than taken from small_editor, so the refused cases also check what
// loading produced.
constexpr const char *START = " 0:1:linear 64:2:step 128:4:smooth | 0:5:step 64:6:ramp |";

// Each case makes one edit on a fresh editor and gives the full key text expected afterwards. A
// refusal must leave that text equal to START, so an edit that fails on one key may not have
// changed the others.
TEST(EditorModel, EditsAndRefusals) {
    // The limits are those of a float, about 3.4e38: 1e39 is refused when typed, and "*1e38" is
    // refused because of the key with value 4, although 1 and 2 would still fit. A shift is judged
    // by the rows the block covers, not just those its keys land on: rows 1 to 64 moved by -1
    // cover row 0, so the key there blocks the move even though a's key would go from 64 to 63.
    const EditCase cases[] = {
        {"new key takes the interpolation before it", [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 32, "1.5", w); },
         " 0:1:linear 32:1.5:linear 64:2:step 128:4:smooth | 0:5:step 64:6:ramp |", ""},
        {"replaced value keeps the type", [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 64, "-2.5e1", w); },
         " 0:1:linear 64:-25:step 128:4:smooth | 0:5:step 64:6:ramp |", ""},
        {"key before the first is step", [](TrackEditor *e, std::string *w) { return editor_set_key(e, 1, -3, "7", w); },
         " 0:1:linear 64:2:step 128:4:smooth | -3:7:step 0:5:step 64:6:ramp |", ""},
        {"first key of an empty track", [](TrackEditor *e, std::string *w) { return editor_set_key(e, 2, 10, "0.5", w); },
         " 0:1:linear 64:2:step 128:4:smooth | 0:5:step 64:6:ramp | 10:0.5:step", ""},
        {"not a number", [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 5, "1.2.3", w); }, START,
         "\"1.2.3\" is not a finite number"},
        {"infinite", [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 5, "inf", w); }, START,
         "\"inf\" is not a finite number"},
        {"beyond a float", [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 5, "1e39", w); }, START,
         "\"1e39\" is not a finite number"},
        {"empty", [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 5, "-", w); }, START,
         "\"-\" is not a finite number"},
        {"delete", [](TrackEditor *e, std::string *w) { return editor_delete(e, cell(0, 64), w); },
         " 0:1:linear 128:4:smooth | 0:5:step 64:6:ramp |", ""},
        {"delete where there is no key", [](TrackEditor *e, std::string *w) { return editor_delete(e, cell(0, 65), w); },
         START, "no key at 1:01 of a"},
        {"delete a block", [](TrackEditor *e, std::string *w) { return editor_delete(e, {{0, 1}, 1, 64}, w); },
         " 0:1:linear 128:4:smooth | 0:5:step |", ""},
        {"interpolation cycles, ramp back to step",
         [](TrackEditor *e, std::string *w) { return editor_cycle_interpolation(e, {{0, 1}, 64, 64}, w); },
         " 0:1:linear 64:2:linear 128:4:smooth | 0:5:step 64:6:step |", ""},
        {"cut and paste elsewhere",
         [](TrackEditor *e, std::string *w) {
             // Rows are kept relative to the top of the block, not to its first key: the key at 64
             // is 4 below 60, so pasting at 200 puts it at 204. The block is one track wide, so
             // only the first of the two target tracks gets a key.
             return editor_cut(e, {{0}, 60, 70}, w) && editor_paste(e, {1, 2}, 200, w);
         },
         " 0:1:linear 128:4:smooth | 0:5:step 64:6:ramp 204:2:step |", ""},
        {"copy two tracks, paste over keys",
         [](TrackEditor *e, std::string *w) {
             // The two copied tracks land side by side from the target's first track on: a's key
             // goes to b, where it replaces the ramp key at 64, and b's key goes to c. The copied
             // keys stay where they were.
             return editor_copy(e, {{0, 1}, 0, 10}, w) && editor_paste(e, {1, 2}, 64, w);
         },
         " 0:1:linear 64:2:step 128:4:smooth | 0:5:step 64:1:linear | 64:5:step", ""},
        {"paste wider than the tracks left",
         [](TrackEditor *e, std::string *w) { return editor_copy(e, {{0, 1}, 0, 10}, w) && editor_paste(e, {2}, 0, w); },
         START, "the copied block is 2 tracks wide; 1 from the cursor on"},
        {"paste before a copy", [](TrackEditor *e, std::string *w) { return editor_paste(e, {0}, 0, w); }, START,
         "nothing copied yet"},
        {"shift down", [](TrackEditor *e, std::string *w) { return editor_shift(e, {{0, 1}, 60, 130}, 1, w); },
         " 0:1:linear 65:2:step 129:4:smooth | 0:5:step 65:6:ramp |", ""},
        {"shift onto a key outside the block",
         [](TrackEditor *e, std::string *w) { return editor_shift(e, {{0, 1}, 1, 64}, -1, w); }, START,
         "the key at 0:00 of a is in the way"},
        {"scale", [](TrackEditor *e, std::string *w) { return editor_scale(e, {{0, 1}, 0, 64}, "*2", w); },
         " 0:2:linear 64:4:step 128:4:smooth | 0:10:step 64:12:ramp |", ""},
        {"offset down", [](TrackEditor *e, std::string *w) { return editor_scale(e, {{0}, 64, 200}, "+-0.5", w); },
         " 0:1:linear 64:1.5:step 128:3.5:smooth | 0:5:step 64:6:ramp |", ""},
        {"scale past a float", [](TrackEditor *e, std::string *w) { return editor_scale(e, {{0}, 0, 200}, "*1e38", w); },
         START, "the key at 2:00 of a would not be a finite number"},
        {"scale an empty block", [](TrackEditor *e, std::string *w) { return editor_scale(e, {{2}, 0, 200}, "*2", w); },
         START, "no keys in the block"},
        {"undo with nothing done", [](TrackEditor *e, std::string *w) { return editor_undo(e, w); }, START,
         "nothing to undo"},
    };
    for (const EditCase &c : cases) {
        TrackEditor editor = small_editor();
        std::string why;
        bool done = c.edit(&editor, &why);
        // An empty expected reason means the edit has to succeed, so one field carries both the
        // outcome and the message.
        EXPECT_EQ(done, c.why[0] == '\0') << c.name << ": " << why;
        EXPECT_EQ(keys_text(editor), c.keys) << c.name;
        // The message is compared only after a refusal; what a successful edit leaves in it is not
        // part of the test.
        if (!done) {
            EXPECT_EQ(why, c.why) << c.name;
        }
        // A refused edit must not mark a track as unsaved either.
        EXPECT_EQ(editor_unsaved(editor).empty(), !done) << c.name;
    }
}

TEST(EditorModel, UndoAndRedoToTheStart) {
    TrackEditor editor = small_editor();
    std::string why;
    // Entry i holds the keys after i successful edits, with the loaded state at 0, so both loops
    // below can compare by index.
    std::vector<std::string> states = {keys_text(editor)};
    ASSERT_TRUE(editor_set_key(&editor, 0, 10, "3", &why));
    states.push_back(keys_text(editor));
    // This cut and the paste after it each touch two tracks, yet each must come back with a single
    // undo.
    ASSERT_TRUE(editor_cut(&editor, {{0, 1}, 0, 64}, &why));
    states.push_back(keys_text(editor));
    ASSERT_TRUE(editor_paste(&editor, {1, 2}, 5, &why));
    states.push_back(keys_text(editor));
    // Track c has keys at 5 and 69 by now, none between 300 and 400. If this refusal were recorded
    // as a step, the undo loop would be one state out.
    ASSERT_FALSE(editor_scale(&editor, {{2}, 300, 400}, "*2", &why)); // refused: no step
    ASSERT_TRUE(editor_scale(&editor, {{1, 2}, 0, 300}, "+1", &why));
    states.push_back(keys_text(editor));
    for (size_t i = states.size() - 1; i > 0; i--) {
        ASSERT_TRUE(editor_undo(&editor, &why));
        EXPECT_EQ(keys_text(editor), states[i - 1]) << "undo to step " << i - 1;
    }
    EXPECT_FALSE(editor_undo(&editor, &why));
    // Being unsaved depends on the keys, not on whether edits were made: back at the loaded keys,
    // nothing is left to save.
    EXPECT_TRUE(editor_unsaved(editor).empty());
    for (size_t i = 1; i < states.size(); i++) {
        ASSERT_TRUE(editor_redo(&editor, &why));
        EXPECT_EQ(keys_text(editor), states[i]) << "redo to step " << i;
    }
    EXPECT_FALSE(editor_redo(&editor, &why));
    // A new edit after an undo drops what could be redone.
    ASSERT_TRUE(editor_undo(&editor, &why));
    // The undo just before left one step to redo, so the failing redo below shows that this edit
    // discarded it.
    ASSERT_TRUE(editor_set_key(&editor, 0, 1, "9", &why));
    EXPECT_FALSE(editor_redo(&editor, &why));
}

EditorPress key(uint32_t code, bool shift = false, bool ctrl = false, bool alt = false) {
    // A press carries either a key code or a character. This one has a code and no character;
    // type() sends the characters with code 0.
    return {code, '\0', shift, ctrl, alt};
}

// Typed text as the platform delivers it: each character's key code (letters and digits
// have one) followed by the character.
void type(EditorState *state, TrackEditor *editor, const std::string &text, int32_t row) {
    // For "1e1" this sends code '1', character '1', code 'E', character 'e', and so on, while '/'
    // or '+' arrive as a character alone. The editor therefore has to take a typed letter once
    // although it sees two presses. The cast to unsigned char is needed because isalpha and
    // isdigit are undefined for negative values other than EOF.
    for (char c : text) {
        uint32_t code = std::isalpha(static_cast<unsigned char>(c)) ? static_cast<uint32_t>(std::toupper(c))
                        : std::isdigit(static_cast<unsigned char>(c)) ? static_cast<uint32_t>(c)
                                                                       : 0;
        if (code) editor_press(state, editor, key(code), row, 1000);
        editor_press(state, editor, {0, c, false, false, false}, row, 1000);
    }
}

TEST(EditorKeys, TypingFilteringMarking) {
    TrackEditor editor;
    std::string error;
    // The order of the names fixes the track indices: cam.rot 0, tgt.x 1, cam.fov 2, light.x 3.
    // light.x is in no source and starts empty.
    ASSERT_TRUE(editor_load(&editor, {"cam.rot", "tgt.x", "cam.fov", "light.x"},
                            {{"s.tracks", "track cam.rot\n 0 1\ntrack tgt.x\n 0 2\ntrack cam.fov\n 0 3\n"}}, &error));
    EditorState state;
    EXPECT_FALSE(editor_press(&state, &editor, key('I'), 0, 1000).handled); // hidden: the preview's keys
    editor_press(&state, &editor, key(PLAT_VK_TAB), 0, 1000);
    ASSERT_TRUE(state.shown);
    // Grouped by prefix: cam.rot, cam.fov, tgt.x, light.x.
    EXPECT_EQ(editor_columns(state, editor), (std::vector<int>{0, 2, 1, 3}));
    // The cursor counts columns, not tracks: column 1 is track 2, which is why the message below
    // names cam.fov.
    editor_press(&state, &editor, key(PLAT_VK_RIGHT), 0, 1000);
    type(&state, &editor, "1e1", 16);
    EditorReply reply = editor_press(&state, &editor, key(PLAT_VK_RETURN), 16, 1000);
    EXPECT_TRUE(reply.edited);
    EXPECT_EQ(reply.message, "key cam.fov 0:16 10");
    type(&state, &editor, "abc", 16); // not a value: ignored
    EXPECT_FALSE(state.entering);
    // The sign alone opens an entry, so Return finds no number after it and the refusal quotes an
    // empty text.
    type(&state, &editor, "+", 16);
    reply = editor_press(&state, &editor, key(PLAT_VK_RETURN), 16, 1000);
    EXPECT_TRUE(reply.refused);
    EXPECT_EQ(reply.message, "\"\" is not a finite number");
    // The filter narrows the columns, the cursor on the first.
    type(&state, &editor, "/x", 0);
    editor_press(&state, &editor, key(PLAT_VK_RETURN), 0, 1000);
    EXPECT_EQ(editor_columns(state, editor), (std::vector<int>{1, 3}));
    // The cursor is an index into the filtered columns, so it goes back to 0 when the list
    // shrinks.
    EXPECT_EQ(state.column, 0);
    // A filter that matches no track is refused and the previous one stays in force, so the
    // columns cannot become empty this way. An empty filter, as typed next, shows the four tracks
    // again.
    type(&state, &editor, "/zz", 0);
    EXPECT_TRUE(editor_press(&state, &editor, key(PLAT_VK_RETURN), 0, 1000).refused);
    EXPECT_EQ(state.filter, "x");
    type(&state, &editor, "/", 0);
    editor_press(&state, &editor, key(PLAT_VK_RETURN), 0, 1000);
    EXPECT_EQ(editor_columns(state, editor).size(), 4u);
    // Shift marks from where the cursor was; a seek is asked for, not made.
    reply = editor_press(&state, &editor, key(PLAT_VK_DOWN, true), 0, 1000);
    // The editor does not hold the row. It returns the wanted one, and the caller passes the new
    // row with the next press, as the test does by going from 0 to 1.
    EXPECT_TRUE(reply.seek);
    EXPECT_EQ(reply.row, 1);
    editor_press(&state, &editor, key(PLAT_VK_RIGHT, true), 1, 1000);
    EditBlock block = editor_block(state, editor, 1);
    // Columns 0 and 1 are marked, and the block lists the track indices behind them, 0 and 2.
    EXPECT_EQ(block.tracks, (std::vector<int>{0, 2}));
    EXPECT_EQ(block.firstRow, 0);
    EXPECT_EQ(block.lastRow, 1);
    type(&state, &editor, "*3", 1);
    EXPECT_TRUE(editor_press(&state, &editor, key(PLAT_VK_RETURN), 1, 1000).edited);
    // Only keys inside rows 0 to 1 are tripled: cam.rot goes from 1 to 3 and cam.fov from 3 to 9,
    // while its key at 16 keeps 10. The text follows track order, so tgt.x stands between them
    // although it is not in the block.
    EXPECT_EQ(keys_text(editor), " 0:3:step | 0:2:step | 0:9:step 16:10:step |");
    EXPECT_EQ(editor_press(&state, &editor, key('Z', false, true), 1, 1000).message, "undone");
    EXPECT_EQ(keys_text(editor), " 0:1:step | 0:2:step | 0:3:step 16:10:step |");
    // The press only returns the request; writing the files is left to the caller.
    EXPECT_EQ(editor_press(&state, &editor, key('S', false, true), 1, 1000).request, EDITOR_SAVE);
    // The end of the show bounds the cursor.
    editor_press(&state, &editor, key(PLAT_VK_LEFT), 1, 1000);
    // 1000 is the last row as passed with each press, and End lands on it exactly. Moving without
    // shift also ends the marking, as checked next.
    EXPECT_EQ(editor_press(&state, &editor, key(PLAT_VK_END), 1, 1000).row, 1000);
    EXPECT_FALSE(state.marking);
}

// ---- The source writer -------------------------------------------------------------------

std::string read_whole(const std::string &path) {
    // Binary mode keeps CRLF line ends as they are, which the byte comparisons rely on.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::vector<std::string> track_names(const std::vector<EditSource> &sources) {
    std::vector<TrackcTrack> tracks;
    std::vector<std::string> errors;
    // The parser appends to the same list for each source, so the names come out in source order.
    for (const EditSource &source : sources) trackc_parse(source.text, source.path, &tracks, &errors);
    std::vector<std::string> names;
    for (const TrackcTrack &track : tracks) names.push_back(track.name);
    return names;
}

TEST(EditorSource, ShowSourcesWrittenWithoutEditsStayByteForByte) {
    std::vector<EditSource> sources;
    std::string error;
    // MERIDEL_SOURCE_DIR has to be set in the test's environment.
    ASSERT_TRUE(editor_read_sources(std::string(std::getenv("MERIDEL_SOURCE_DIR")) + "/content/tracks", &sources, &error));
    // Without a minimum, an empty folder would let the loop below pass without comparing anything.
    ASSERT_GE(sources.size(), 5u);
    TrackEditor editor;
    ASSERT_TRUE(editor_load(&editor, track_names(sources), sources, &error)) << error;
    for (const EditSource &source : sources) {
        std::vector<const EditTrack *> all;
        // The writer is given the tracks of the whole show for each source and must leave out
        // those declared in other files. The pointers refer to editor.tracks, which must not be
        // resized while they are in use.
        for (const EditTrack &track : editor.tracks) all.push_back(&track);
        std::string written;
        ASSERT_TRUE(source_write(source.text, source.path, all, {}, &written, &error)) << error;
        EXPECT_EQ(written, source.text) << source.path;
    }
}

struct SourceCase {
    const char *name;
    const char *text;
    std::function<bool(TrackEditor *, std::string *)> edit;
    const char *expected;
};

TEST(EditorSource, OneEditChangesOnlyItsLine) {
    // Expected texts are complete, so any other line that changes fails the case. Columns hold
    // because a wider value uses up padding: 0.125 takes one of the spaces after 0.12, and
    // "linear" fits into the ten blanks before "# x". A new key copies the layout of its
    // neighbour, including the row notation: row 68 is written 1:04 in a pattern:row track, while
    // 320 stays 320 among plain rows. It names its interpolation only if that neighbour does.
    const SourceCase cases[] = {
        {"value changed, comment after the key kept in its column",
         "track a\n    0:00    0.12       linear      # intro\n    3:63    0.27       step\n",
         [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 0, "0.125", w); },
         "track a\n    0:00    0.125      linear      # intro\n    3:63    0.27       step\n"},
        {"plain row numbers stay plain; a new key follows the one before it, in its columns",
         "# header\n\ntrack a\n  0   1   linear\n\n  300 2   # mid\n  900 3\n",
         [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 320, "2.5", w); },
         "# header\n\ntrack a\n  0   1   linear\n\n  300 2   # mid\n  320 2.5\n  900 3\n"},
        {"a new key in a pattern:row track",
         "track a\n    0:00  1  linear\n    2:00  2\n",
         [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 68, "-1", w); },
         "track a\n    0:00  1  linear\n    1:04  -1 linear\n    2:00  2\n"},
        {"a new first key goes before the first",
         "track a   # the first\n    1:00  1  step\n",
         [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 2, "4", w); },
         "track a   # the first\n    0:02  4  step\n    1:00  1  step\n"},
        {"the interpolation added where the key had none",
         "track a\n    0  1          # x\n    9  2\n",
         [](TrackEditor *e, std::string *w) { return editor_cycle_interpolation(e, {{0}, 0, 0}, w); },
         "track a\n    0  1 linear   # x\n    9  2\n"},
        {"a deleted key's comment stays on its own line",
         "track a\n    0  1  # keep me\n    9  2\n",
         [](TrackEditor *e, std::string *w) { return editor_delete(e, {{0}, 0, 0}, w); },
         "track a\n    # keep me\n    9  2\n"},
        {"the track's last key, CRLF lines",
         "track a\r\n    0:00  1  linear\r\n    1:00  2  step\r\n\r\n# end\r\n",
         [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 64, "3", w); },
         "track a\r\n    0:00  1  linear\r\n    1:00  3  step\r\n\r\n# end\r\n"},
        {"a key after the last, CRLF kept",
         "track a\r\n    0:00  1  linear\r\n    1:00  2  step\r\n\r\n# end\r\n",
         [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 70, "3", w); },
         "track a\r\n    0:00  1  linear\r\n    1:00  2  step\r\n    1:06  3  step\r\n\r\n# end\r\n"},
        {"a block moved keeps its lines and comments",
         "track a\n    0:00  1  # one\n    0:10  2  # two\n    1:00  3\n",
         [](TrackEditor *e, std::string *w) { return editor_shift(e, {{0}, 0, 10}, 1, w); },
         "track a\n    0:01  1  # one\n    0:11  2  # two\n    1:00  3\n"},
        {"a last line without its end",
         "track a\n    0  1\n    5  2",
         [](TrackEditor *e, std::string *w) { return editor_set_key(e, 0, 7, "3", w); },
         "track a\n    0  1\n    5  2\n    7  3\n"},
    };
    for (const SourceCase &c : cases) {
        TrackEditor editor;
        std::string why;
        ASSERT_TRUE(editor_load(&editor, {"a"}, {{"s.tracks", c.text}}, &why)) << c.name << ": " << why;
        ASSERT_TRUE(c.edit(&editor, &why)) << c.name << ": " << why;
        std::string written;
        // The writer starts from the original text and fits the edited keys into it, so it needs
        // the same text that was loaded.
        ASSERT_TRUE(source_write(c.text, "s.tracks", {&editor.tracks[0]}, {}, &written, &why)) << c.name << ": " << why;
        EXPECT_EQ(written, c.expected) << c.name;
    }
}

// Sources of unusual shape still take edits and read back as the edited keys (the writer
// checks that itself), and lines the edits do not touch stay.
TEST(EditorSource, UnusualSourcesTakeEdits) {
    // The text with the NUL byte is built with an explicit length of 30, as the constructor would
    // otherwise stop at the NUL.
    const std::string texts[] = {
        "track a\n\t0\t1\tlinear\t# tabs\n\t9\t2\n",
        "track a",                                   // no keys, no line end
        "track a\n0 1\n",                          // no indent
        std::string("track a\n    0 1 # a\0b\n    9 2\n", 30), // a NUL byte in a comment
        "track a\r\n    -5 1\r\n    0:01 2 ramp\r\n", // both notations in one track
        "\n\n# only comments before\ntrack b\n    0 3\ntrack a\n    3 1  \n",
        "track a\n    0 1\n    1 2\n    2 3\n    3 4\n    4 5\n    6 6 smooth#x\n",
    };
    for (const std::string &text : texts) {
        TrackEditor editor;
        std::string why;
        ASSERT_TRUE(editor_load(&editor, {"a"}, {{"s.tracks", text}}, &why)) << why;
        // Taken before the first edit, because afterwards the track has at least the key at 5.
        bool had = !editor.tracks[0].keys.empty();
        ASSERT_TRUE(editor_set_key(&editor, 0, 5, "7", &why)) << why;
        if (had) {
            // Starting at INT32_MIN makes the block reach negative rows, such as the key at -5,
            // and ending at the first key's row makes it hold that key alone. The existing first
            // keys lie before row 5, so the key just set is not the one deleted.
            ASSERT_TRUE(editor_delete(&editor, {{0}, INT32_MIN, editor.tracks[0].keys[0].row}, &why)) << why;
        }
        ASSERT_TRUE(editor_set_key(&editor, 0, 200, "-1e-3", &why)) << why;
        std::string written;
        ASSERT_TRUE(source_write(text, "s.tracks", {&editor.tracks[0]}, {}, &written, &why)) << why << "\n" << text;
        EXPECT_NE(written.find("track a"), std::string::npos);
        if (text.find("# only comments before") != std::string::npos) {
            // rfind with position 0 can only match at the start, so this checks that the blank
            // lines and the comment still open the file.
            EXPECT_EQ(written.rfind("\n\n# only", 0), 0u);
        }
        if (text.find('\0') != std::string::npos) {
            // The length of 5 keeps the NUL and the letter after it in the searched text.
            EXPECT_NE(written.find(std::string("# a\0b", 5)), std::string::npos);
        }
    }
}

// Gives each test two source files on disk and an editor loaded from them: track a in the first, b
// and c in the second, and d declared in neither. Track c is declared but has no keys.
class EditorSave : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = make_scratch();
        // Stops here because an empty scratch path would turn the names below into files in the
        // root folder.
        ASSERT_FALSE(scratch.empty());
        write(first(), "track a\n    0:00  1  linear  # one\n");
        write(second(), "# b and c\ntrack b\n    0  5\ntrack c\n");
        std::string error;
        ASSERT_TRUE(editor_read_sources(scratch, &sources, &error)) << error;
        ASSERT_TRUE(editor_load(&editor, {"a", "b", "c", "d"}, sources, &error)) << error;
    }
    void TearDown() override { remove_scratch(scratch); }
    void write(const std::string &path, const std::string &text) {
        // The stream closes when the method returns, so the text is on disk before a test reads it
        // back.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << text;
    }
    std::string first() const { return scratch + "/1.tracks"; }
    std::string second() const { return scratch + "/2.tracks"; }
    std::string scratch;
    std::vector<EditSource> sources;
    TrackEditor editor;
};

TEST_F(EditorSave, TracksOverSeveralFilesSavedAndReadBack) {
    std::string why;
    ASSERT_TRUE(editor_set_key(&editor, 0, 0, "2", &why));
    ASSERT_TRUE(editor_set_key(&editor, 2, 64, "7", &why));
    ASSERT_TRUE(editor_set_key(&editor, 3, 1, "8", &why)); // declared nowhere: after c
    std::vector<std::string> files;
    ASSERT_EQ(editor_save(&editor, false, &files, &why), EDIT_SAVED) << why;
    EXPECT_EQ(files, (std::vector<std::string>{first(), second()}));
    EXPECT_EQ(read_whole(first()), "track a\n    0:00  2  linear  # one\n");
    // Track c had no key line to copy a layout from, so its key gets the writer's own columns.
    // Track d is appended to the last file after a blank line, with its header.
    EXPECT_EQ(read_whole(second()), "# b and c\ntrack b\n    0  5\ntrack c\n    1:00    7    step\n\n"
                                    "track d\n    0:01       8              step\n");
    EXPECT_TRUE(editor_unsaved(editor).empty());
    EXPECT_EQ(editor_save(&editor, false, &files, &why), EDIT_NOTHING_TO_SAVE);
    // The saved text reads back to the editor's keys, and the next save starts from it.
    TrackEditor again;
    std::vector<EditSource> now;
    ASSERT_TRUE(editor_read_sources(scratch, &now, &why));
    ASSERT_TRUE(editor_load(&again, {"a", "b", "c", "d"}, now, &why)) << why;
    EXPECT_EQ(keys_text(again), keys_text(editor));
    // The undo history survives a save. Each of the three edits is taken back, which makes the
    // tracks differ from what was just saved, so there is something to save again.
    ASSERT_TRUE(editor_undo(&editor, &why));
    ASSERT_TRUE(editor_undo(&editor, &why));
    ASSERT_TRUE(editor_undo(&editor, &why));
    ASSERT_EQ(editor_save(&editor, false, &files, &why), EDIT_SAVED) << why;
    EXPECT_EQ(read_whole(first()), "track a\n    0:00  1  linear  # one\n");
    // Taking back d's only key removes the key line but leaves the header that the first save
    // added.
    EXPECT_EQ(read_whole(second()), "# b and c\ntrack b\n    0  5\ntrack c\n\ntrack d\n");
}

TEST_F(EditorSave, ChangedOnDiskIsNotOverwrittenUnlessAsked) {
    std::string why;
    ASSERT_TRUE(editor_set_key(&editor, 0, 0, "2", &why));
    write(first(), "track a\n    0:00  1  linear  # one, changed elsewhere\n");
    EXPECT_EQ(editor_changed_on_disk(editor), (std::vector<std::string>{first()}));
    std::vector<std::string> files;
    // With false, a source that differs from what was read stops the save. The path comes back as
    // the reason, the file is left alone and the edit stays unsaved.
    EXPECT_EQ(editor_save(&editor, false, &files, &why), EDIT_CHANGED_ON_DISK);
    EXPECT_EQ(why, first());
    EXPECT_EQ(read_whole(first()), "track a\n    0:00  1  linear  # one, changed elsewhere\n");
    EXPECT_EQ(editor_unsaved(editor).size(), 1u);
    EXPECT_EQ(editor_save(&editor, true, &files, &why), EDIT_SAVED) << why;
    // Overwriting does not merge: the result is the text read at the start plus the edit, so the
    // comment written by the other program is gone.
    EXPECT_EQ(read_whole(first()), "track a\n    0:00  2  linear  # one\n");
}

TEST_F(EditorSave, HalfWayFailureLeavesEveryFileAsItWas) {
    std::string why;
    ASSERT_TRUE(editor_set_key(&editor, 0, 0, "2", &why));
    ASSERT_TRUE(editor_set_key(&editor, 1, 1, "3", &why));
    std::string before1 = read_whole(first()), before2 = read_whole(second());
    std::vector<std::string> files;
    {
        // A file-size limit that the first file fits and the second does not.
        signal(SIGXFSZ, SIG_IGN);
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the
        // process, and that error's text is what the check on the message looks for.
        rlimit old = {};
        getrlimit(RLIMIT_FSIZE, &old);
        // The first file comes to 35 bytes after its edit and fits into 40. The second has 35
        // before its edit, and the line for the new key takes it past the limit. Only the soft
        // limit is lowered, so it can be raised again.
        rlimit small = {40, old.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        EditSaveResult result = editor_save(&editor, false, &files, &why);
        // The limit applies to the whole process, so it is put back before any check can write
        // output.
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(result, EDIT_SAVE_FAILED);
        EXPECT_NE(why.find("File too large"), std::string::npos) << why;
    }
    // The first file would have fitted, yet it must not carry its edit when the second fails: a
    // save changes both files or neither.
    EXPECT_EQ(read_whole(first()), before1);
    EXPECT_EQ(read_whole(second()), before2);
    EXPECT_EQ(editor_unsaved(editor).size(), 2u);
    // A folder where the second file goes.
    fs::remove(second());
    // A file cannot replace a directory, so this fails at a different point than the size limit
    // does. The save below passes true so that the altered path is not simply refused as changed
    // on disk.
    fs::create_directories(second() + "/inside");
    EXPECT_EQ(editor_save(&editor, true, &files, &why), EDIT_SAVE_FAILED);
    EXPECT_EQ(read_whole(first()), before1);
    EXPECT_TRUE(fs::is_directory(second() + "/inside"));
    EXPECT_EQ(editor_unsaved(editor).size(), 2u);
    // The edits can still be kept beside the sources.
    fs::remove_all(second());
    write(second(), before2);
    // Recovery writes the edited text to new files with ".unsaved" added to their names, and the
    // sources themselves stay as they were.
    ASSERT_TRUE(editor_write_recovery(editor, &files, &why)) << why;
    EXPECT_EQ(files, (std::vector<std::string>{first() + ".unsaved", second() + ".unsaved"}));
    EXPECT_EQ(read_whole(first() + ".unsaved"), "track a\n    0:00  2  linear  # one\n");
    EXPECT_EQ(read_whole(first()), before1);
}

} // namespace
