// The editor's sources: reading them into tracks, writing the edited keys back into their
// text line by line, and saving the set of files as one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/files/output_file.h"
#include "tools/preview/editor.h"
#include "tools/trackc/trackc.h"

namespace {

constexpr const char *RECOVERY_SUFFIX = ".unsaved";

bool read_whole(const std::string &path, std::string *text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    *text = bytes.str();
    return !file.bad();
}

// One line of a source: its text without the line end, and the end ("\n", "\r\n" or "" for a
// last line without one).
struct SourceLine {
    std::string text, end;
};

std::vector<SourceLine> split_lines(const std::string &text) {
    std::vector<SourceLine> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t newline = text.find('\n', start);
        SourceLine line;
        if (newline == std::string::npos) {
            line.text = text.substr(start);
            start = text.size();
        } else {
            line.text = text.substr(start, newline - start);
            line.end = "\n";
            start = newline + 1;
        }
        if (!line.end.empty() && !line.text.empty() && line.text.back() == '\r') {
            line.text.pop_back();
            line.end = "\r\n";
        }
        lines.push_back(line);
    }
    return lines;
}

// A word of a key line: where it starts and its text.
struct Word {
    size_t at;
    std::string text;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The words of a line before its comment, and where the comment starts (npos for none).
std::vector<Word> key_words(const std::string &line, size_t *comment) {
    *comment = line.find('#');
    size_t end = *comment == std::string::npos ? line.size() : *comment;
    std::vector<Word> words;
    size_t i = 0;
    while (i < end) {
        while (i < end && is_space(line[i])) i++;
        size_t start = i;
        while (i < end && !is_space(line[i])) i++;
        if (i > start) words.push_back({start, line.substr(start, i - start)});
    }
    return words;
}

bool same_value(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string row_in_notation(int32_t row, bool patterns) {
    return patterns ? trackc_row_text(row) : std::to_string(row);
}

// The line with its words replaced: each later word and the comment keep their column where
// the gap before them is spaces and room is left, else the gap as it was.
std::string replace_words(const std::string &line, const std::vector<Word> &words, const std::vector<std::string> &texts,
                          size_t comment) {
    std::string out = line.substr(0, words.empty() ? 0 : words[0].at);
    size_t oldEnd = words.empty() ? 0 : words[0].at;
    for (size_t i = 0; i <= texts.size(); i++) {
        bool isComment = i == texts.size();
        if (isComment && comment == std::string::npos) {
            out += line.substr(oldEnd); // trailing blanks
            break;
        }
        size_t start = isComment ? comment : i < words.size() ? words[i].at : oldEnd;
        if (i > 0) {
            std::string gap = line.substr(oldEnd, start - oldEnd);
            bool spaces = gap.find_first_not_of(' ') == std::string::npos;
            long want = static_cast<long>(start) - static_cast<long>(out.size());
            if (i >= words.size() && !isComment) gap = " "; // a word that was not there before
            else if (spaces && !gap.empty()) gap = std::string(static_cast<size_t>(std::max(1L, want)), ' ');
            out += gap;
        }
        if (isComment) {
            out += line.substr(comment);
            break;
        }
        out += texts[i];
        if (i < words.size()) oldEnd = words[i].at + words[i].text.size();
    }
    return out;
}

// The key line of old rewritten for key: only the words that changed, the row in the
// notation its word has.
std::string rewrite_key_line(const std::string &line, const TrackcKey &old, const EditKey &key) {
    size_t comment = 0;
    std::vector<Word> words = key_words(line, &comment);
    std::vector<std::string> texts;
    for (const Word &word : words) texts.push_back(word.text);
    if (texts.size() < 2) return line; // not a key line: the parser would not have taken it
    if (old.row != key.row) texts[0] = row_in_notation(key.row, texts[0].find(':') != std::string::npos);
    if (!same_value(old.value, key.value)) texts[1] = editor_value_text(key.value);
    const char *name = trackcInterpolationNames[key.interpolation & 3];
    if (texts.size() >= 3) {
        if (old.interpolation != key.interpolation) texts[2] = name;
    } else if (key.interpolation != 0) {
        texts.push_back(name);
    }
    return replace_words(line, words, texts, comment);
}

// A new key line laid out as the model line is (its indent and columns), or a plain one.
std::string new_key_line(const std::string *model, const EditKey &key, bool patterns) {
    std::string row = row_in_notation(key.row, patterns), value = editor_value_text(key.value);
    std::string interpolation = trackcInterpolationNames[key.interpolation & 3];
    std::vector<Word> words;
    size_t comment = std::string::npos;
    if (model) words = key_words(*model, &comment);
    if (words.size() < 2) return "    " + row + "    " + value + "    " + interpolation;
    std::string line = model->substr(0, words[0].at) + row;
    auto pad_to = [&](size_t column) { line += std::string(std::max<size_t>(1, column > line.size() ? column - line.size() : 1), ' '); };
    pad_to(words[1].at);
    line += value;
    if (words.size() >= 3 || key.interpolation != 0) {
        pad_to(words.size() >= 3 ? words[2].at : line.size() + 1);
        line += interpolation;
    }
    return line;
}

const char *dominant_end(const std::vector<SourceLine> &lines) {
    for (const SourceLine &line : lines)
        if (!line.end.empty()) return line.end == "\r\n" ? "\r\n" : "\n";
    return "\n";
}

bool same_track_keys(const std::vector<TrackcKey> &parsed, const std::vector<EditKey> &keys) {
    if (parsed.size() != keys.size()) return false;
    for (size_t i = 0; i < keys.size(); i++)
        if (parsed[i].row != keys[i].row || !same_value(parsed[i].value, keys[i].value) ||
            parsed[i].interpolation != keys[i].interpolation)
            return false;
    return true;
}

// Plans one track's changes onto the lines: replacements, removals and insertions.
struct LinePlan {
    std::vector<std::string> replaced; // per line; used where replace is set
    std::vector<bool> replace, removed;
    std::vector<std::vector<std::string>> before, after; // new lines around each line
};

void plan_track(const TrackcTrack &parsed, const EditTrack &track, const std::vector<SourceLine> &lines,
                LinePlan *plan) {
    size_t count = parsed.keys.size();
    // Which key of the source each key comes from (-1 for a new one).
    std::vector<int> origin(track.keys.size(), -1);
    int last = -1;
    bool ordered = true;
    for (size_t i = 0; i < track.keys.size(); i++) {
        if (!track.keys[i].based) continue;
        for (size_t k = 0; k < count; k++)
            if (parsed.keys[k].row == track.keys[i].baseRow) origin[i] = static_cast<int>(k);
        if (origin[i] >= 0 && origin[i] <= last) ordered = false;
        if (origin[i] >= 0) last = origin[i];
    }
    // Keys that came out of their order (not by the editor's own edits) are written afresh.
    if (!ordered) std::fill(origin.begin(), origin.end(), -1);
    std::vector<bool> kept(count, false);
    for (int k : origin)
        if (k >= 0) kept[static_cast<size_t>(k)] = true;

    int patternRows = 0;
    for (int line : parsed.keyLines) {
        size_t comment = 0;
        std::vector<Word> words = key_words(lines[static_cast<size_t>(line - 1)].text, &comment);
        if (!words.empty() && words[0].text.find(':') != std::string::npos) patternRows++;
    }
    bool patterns = count == 0 || patternRows * 2 >= static_cast<int>(count);

    for (size_t k = 0; k < count; k++) {
        if (kept[k]) continue;
        size_t index = static_cast<size_t>(parsed.keyLines[k] - 1);
        const std::string &text = lines[index].text;
        size_t comment = text.find('#');
        if (comment == std::string::npos) {
            plan->removed[index] = true;
        } else {
            // The key goes, what was said about it stays.
            size_t indent = text.find_first_not_of(" \t");
            plan->replaced[index] = text.substr(0, std::min(indent, comment)) + text.substr(comment);
            plan->replace[index] = true;
        }
    }
    // Each new key follows the line of the key before it, or, first, comes before the next key
    // that keeps its line; with neither, after the track's last line.
    size_t anchor = static_cast<size_t>(count ? parsed.keyLines[count - 1] - 1 : parsed.line - 1);
    bool anchorAfter = true;
    const std::string *model = count ? &lines[static_cast<size_t>(parsed.keyLines[0] - 1)].text : nullptr;
    for (size_t i = 0; i < track.keys.size(); i++) {
        const EditKey &key = track.keys[i];
        if (origin[i] >= 0) {
            const TrackcKey &old = parsed.keys[static_cast<size_t>(origin[i])];
            size_t index = static_cast<size_t>(parsed.keyLines[static_cast<size_t>(origin[i])] - 1);
            if (old.row != key.row || !same_value(old.value, key.value) || old.interpolation != key.interpolation) {
                plan->replaced[index] = rewrite_key_line(lines[index].text, old, key);
                plan->replace[index] = true;
            }
            anchor = index;
            anchorAfter = true;
            model = &lines[index].text;
            continue;
        }
        if (i == 0) {
            // The first key: before the first key that keeps its line, if any.
            for (size_t j = 0; j < track.keys.size(); j++)
                if (origin[j] >= 0) {
                    anchor = static_cast<size_t>(parsed.keyLines[static_cast<size_t>(origin[j])] - 1);
                    anchorAfter = false;
                    break;
                }
        }
        std::string line = new_key_line(model, key, patterns);
        if (anchorAfter) plan->after[anchor].push_back(line);
        else plan->before[anchor].push_back(line);
    }
}

} // namespace

std::string editor_value_text(float value) {
    std::string shortest = trackc_value_text(value);
    if (shortest.find('e') == std::string::npos) return shortest;
    // A value an author would type without an exponent (10, not 1e+01) is written so when that
    // is not much longer.
    char plain[64];
    for (int decimals = 0; decimals <= 12; decimals++) {
        std::snprintf(plain, sizeof plain, "%.*f", decimals, static_cast<double>(value));
        float back = std::strtof(plain, nullptr);
        if (std::memcmp(&back, &value, sizeof value) != 0) continue;
        return std::strlen(plain) <= shortest.size() + 2 ? std::string(plain) : shortest;
    }
    return shortest;
}

bool source_write(const std::string &text, const std::string &file, const std::vector<const EditTrack *> &tracks,
                  const std::vector<const EditTrack *> &append, std::string *written, std::string *error) {
    std::vector<TrackcTrack> parsed;
    std::vector<std::string> errors;
    if (!trackc_parse(text, file, &parsed, &errors)) {
        *error = errors[0];
        return false;
    }
    std::vector<SourceLine> lines = split_lines(text);
    LinePlan plan;
    plan.replaced.resize(lines.size());
    plan.replace.assign(lines.size(), false);
    plan.removed.assign(lines.size(), false);
    plan.before.resize(lines.size());
    plan.after.resize(lines.size());
    for (const TrackcTrack &declared : parsed)
        for (const EditTrack *track : tracks)
            if (track->name == declared.name && !same_track_keys(declared.keys, track->keys))
                plan_track(declared, *track, lines, &plan);

    const char *end = dominant_end(lines);
    std::string out;
    for (size_t i = 0; i < lines.size(); i++) {
        for (const std::string &line : plan.before[i]) out += line + end;
        if (!plan.removed[i]) {
            out += plan.replace[i] ? plan.replaced[i] : lines[i].text;
            // A last line without its end gets one when lines follow it.
            out += lines[i].end.empty() && !plan.after[i].empty() ? end : lines[i].end;
        }
        for (const std::string &line : plan.after[i]) out += line + end;
    }
    std::vector<TrackcTrack> added;
    for (const EditTrack *track : append) {
        TrackcTrack fresh = {track->name, {}, file, 0, {}};
        for (const EditKey &key : track->keys) fresh.keys.push_back({key.row, key.value, key.interpolation});
        added.push_back(fresh);
    }
    if (!added.empty()) {
        if (!out.empty() && out.back() != '\n') out += end;
        std::string block = (out.empty() ? "" : "\n") + trackc_format(added);
        for (char c : block) out += c == '\n' ? std::string(end) : std::string(1, c);
    }

    // What is written must read back as the keys it was written for, and leave the rest be.
    std::vector<TrackcTrack> back;
    errors.clear();
    if (!trackc_parse(out, file, &back, &errors)) {
        *error = file + ": the edited text would not read: " + errors[0];
        return false;
    }
    for (const TrackcTrack &track : back) {
        const EditTrack *want = nullptr;
        for (const EditTrack *candidate : tracks)
            if (candidate->name == track.name) want = candidate;
        for (const EditTrack *candidate : append)
            if (candidate->name == track.name) want = candidate;
        bool same = false;
        if (want) same = same_track_keys(track.keys, want->keys);
        else
            for (const TrackcTrack &old : parsed)
                if (old.name == track.name) same = old.keys.size() == track.keys.size();
        if (!same) {
            *error = file + ": the edited text would not read back as the edited keys of " + track.name;
            return false;
        }
    }
    *written = out;
    return true;
}

bool editor_load(TrackEditor *editor, const std::vector<std::string> &names, const std::vector<EditSource> &sources,
                 std::string *error) {
    std::vector<TrackcTrack> parsed;
    std::vector<int> sourceOf;
    std::vector<std::string> errors;
    for (size_t i = 0; i < sources.size(); i++) {
        trackc_parse(sources[i].text, sources[i].path, &parsed, &errors);
        sourceOf.resize(parsed.size(), static_cast<int>(i));
    }
    trackc_check_unique(parsed, &errors);
    *editor = TrackEditor();
    if (!errors.empty()) {
        *error = errors[0];
        return false;
    }
    editor->sources = sources;
    for (const std::string &name : names) {
        EditTrack track = {name, -1, {}, {}};
        for (size_t i = 0; i < parsed.size(); i++) {
            if (parsed[i].name != name) continue;
            track.source = sourceOf[i];
            for (const TrackcKey &key : parsed[i].keys)
                track.keys.push_back({key.row, key.value, key.interpolation, true, key.row});
        }
        track.saved = track.keys;
        editor->tracks.push_back(track);
    }
    editor->loaded = true;
    return true;
}

bool editor_read_sources(const std::string &dir, std::vector<EditSource> *sources, std::string *error) {
    std::vector<std::string> paths;
    std::error_code failure;
    for (const auto &entry : std::filesystem::directory_iterator(dir, failure))
        if (entry.path().extension() == ".tracks" && entry.is_regular_file(failure))
            paths.push_back(entry.path().string());
    if (failure) {
        *error = dir + ": cannot be read";
        return false;
    }
    std::sort(paths.begin(), paths.end());
    sources->clear();
    for (const std::string &path : paths) {
        std::string text;
        if (!read_whole(path, &text)) {
            *error = path + ": cannot be read";
            return false;
        }
        sources->push_back({path, text});
    }
    return true;
}

namespace {

// The edited text of every source with unsaved tracks, by source index. A track that no
// source declares goes into the source of the track before it (in the editor's order), or
// the first source.
bool edited_sources(const TrackEditor &editor, std::map<int, std::string> *texts, std::map<int, int> *homes,
                    std::string *error) {
    std::map<int, std::vector<const EditTrack *>> edited, appended;
    int home = editor.sources.empty() ? -1 : 0;
    for (int index : editor_unsaved(editor)) {
        const EditTrack &track = editor.tracks[static_cast<size_t>(index)];
        if (track.source >= 0) {
            edited[track.source].push_back(&track);
            continue;
        }
        for (int i = index - 1; i >= 0; i--)
            if (editor.tracks[static_cast<size_t>(i)].source >= 0) {
                home = editor.tracks[static_cast<size_t>(i)].source;
                break;
            }
        if (home < 0) {
            *error = "no source to write " + track.name + " into";
            return false;
        }
        appended[home].push_back(&track);
        (*homes)[index] = home;
    }
    for (size_t i = 0; i < editor.sources.size(); i++) {
        int index = static_cast<int>(i);
        if (!edited.count(index) && !appended.count(index)) continue;
        std::string text;
        if (!source_write(editor.sources[i].text, editor.sources[i].path, edited[index], appended[index], &text,
                          error))
            return false;
        (*texts)[index] = text;
    }
    return true;
}

// After a save every key has its line: the rows the keys had before the save (in the undo
// steps and the saved keys) are mapped onto the ones they have now.
void rebase(TrackEditor *editor, int track) {
    EditTrack &edited = editor->tracks[static_cast<size_t>(track)];
    std::map<int32_t, int32_t> moved; // the row in the old source -> the row in the new one
    for (const EditKey &key : edited.keys)
        if (key.based) moved[key.baseRow] = key.row;
    auto map_keys = [&](std::vector<EditKey> *keys) {
        for (EditKey &key : *keys) {
            auto found = key.based ? moved.find(key.baseRow) : moved.end();
            key.based = found != moved.end();
            key.baseRow = key.based ? found->second : 0;
        }
    };
    for (auto *steps : {&editor->undo, &editor->redo})
        for (std::vector<EditUndoTrack> &step : *steps)
            for (EditUndoTrack &keys : step)
                if (keys.track == track) map_keys(&keys.keys);
    for (EditKey &key : edited.keys) {
        key.based = true;
        key.baseRow = key.row;
    }
    edited.saved = edited.keys;
}

} // namespace

std::vector<std::string> editor_changed_on_disk(const TrackEditor &editor) {
    std::vector<std::string> changed;
    for (const EditSource &source : editor.sources) {
        std::string text;
        if (!read_whole(source.path, &text) || text != source.text) changed.push_back(source.path);
    }
    return changed;
}

EditSaveResult editor_save(TrackEditor *editor, bool overwrite, std::vector<std::string> *files,
                           std::string *message) {
    files->clear();
    std::map<int, std::string> texts;
    std::map<int, int> homes;
    if (editor_unsaved(*editor).empty()) {
        *message = "no unsaved edits";
        return EDIT_NOTHING_TO_SAVE;
    }
    if (!edited_sources(*editor, &texts, &homes, message)) return EDIT_SAVE_FAILED;
    std::vector<std::string> changed;
    std::vector<OutputEntry> entries;
    for (const auto &[index, text] : texts) {
        const EditSource &source = editor->sources[static_cast<size_t>(index)];
        std::string disk;
        if (!read_whole(source.path, &disk) || disk != source.text) changed.push_back(source.path);
        entries.push_back({source.path, text});
        files->push_back(source.path);
    }
    if (!changed.empty() && !overwrite) {
        *message = "";
        for (const std::string &path : changed) *message += (message->empty() ? "" : ", ") + path;
        *files = changed;
        return EDIT_CHANGED_ON_DISK;
    }
    if (!output_write_set(entries, message)) {
        files->clear();
        return EDIT_SAVE_FAILED;
    }
    for (const auto &[index, text] : texts) editor->sources[static_cast<size_t>(index)].text = text;
    for (int index : editor_unsaved(*editor)) {
        if (homes.count(index)) editor->tracks[static_cast<size_t>(index)].source = homes[index];
        rebase(editor, index);
    }
    *message = "";
    for (const std::string &path : *files) *message += (message->empty() ? "" : ", ") + path;
    return EDIT_SAVED;
}

bool editor_write_recovery(const TrackEditor &editor, std::vector<std::string> *files, std::string *error) {
    std::map<int, std::string> texts;
    std::map<int, int> homes;
    files->clear();
    if (!edited_sources(editor, &texts, &homes, error)) return false;
    for (const auto &[index, text] : texts) {
        std::string path = editor.sources[static_cast<size_t>(index)].path + RECOVERY_SUFFIX;
        if (!output_write_file(path, text.data(), text.size(), error)) return false;
        files->push_back(path);
    }
    return true;
}
