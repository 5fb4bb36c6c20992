// Reading the section map and the song description.
#include "song.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// A line without its comment, split into words. A comment starts with a '#' that begins a
// word, so sharps in note names (C#5) stay.
std::vector<std::string> words_of(std::string line) {
    // A '#' inside a word is kept: "C#5 - # tail" gives "C#5" and "-", while "Am #x" gives "Am"
    // alone. An empty or comment-only line yields an empty list, which load_song skips.
    for (size_t i = 0; i < line.size(); i++)
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            line.resize(i);
            break;
        }
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Reads a letter A to G and an optional '#' or 'b', and leaves `pos` just after them, so the
// caller can go on with the rest of the text. On failure it returns -1 and does not touch `pos`.
int pitch_class(const std::string &name, size_t &pos) {
    static const int letters[] = {9, 11, 0, 2, 4, 5, 7}; // A..G
    if (name.empty() || name[0] < 'A' || name[0] > 'G') return -1;
    int pc = letters[name[0] - 'A'];
    pos = 1;
    if (pos < name.size() && name[pos] == '#') pc++, pos++;
    else if (pos < name.size() && name[pos] == 'b') pc--, pos++;
    // Wraps the accidentals that leave the octave: Cb is 0 - 1, which becomes 11, and B# is 11 +
    // 1, which becomes 0.
    return (pc + 12) % 12;
}

// Splits the symbol into a root and a quality that must match a table key exactly. "Bbm7" gives
// root 10 and "m7"; a bare "C" leaves the empty key, the major triad. Intervals above 12, such as
// the 14 of the ninths, lie in the next octave.
bool parse_chord(const std::string &symbol, Chord &chord) {
    static const std::map<std::string, std::vector<int>> qualities = {
        {"", {0, 4, 7}},          {"m", {0, 3, 7}},          {"7", {0, 4, 7, 10}},
        {"maj7", {0, 4, 7, 11}},  {"m7", {0, 3, 7, 10}},     {"m9", {0, 3, 7, 10, 14}},
        {"maj9", {0, 4, 7, 11, 14}}, {"add9", {0, 4, 7, 14}}, {"madd9", {0, 3, 7, 14}},
        {"sus2", {0, 2, 7}},      {"sus4", {0, 5, 7}},       {"7sus4", {0, 5, 7, 10}},
        {"6", {0, 4, 7, 9}},      {"m6", {0, 3, 7, 9}},
    };
    size_t pos = 0;
    chord.root = pitch_class(symbol, pos);
    // Looking up before the root is checked is harmless: a failed root leaves `pos` at 0, so
    // substr stays in range even for an empty symbol.
    auto q = qualities.find(symbol.substr(pos));
    if (chord.root < 0 || q == qualities.end()) return false;
    chord.intervals = q->second;
    return true;
}

// "C#5" -> 73; -1 when the text is no note.
int parse_note(const std::string &text) {
    size_t pos = 0;
    int pc = pitch_class(text, pos);
    if (pc < 0 || pos >= text.size()) return -1;
    // The octave belongs to the written letter: Cb5 is B4, B#4 is C5.
    int octave = std::atoi(text.c_str() + pos);
    size_t letter_end = 0;
    int letter_pc = pitch_class(text.substr(0, 1), letter_end);
    // pitch_class has wrapped the accidental, so the raw difference may be off by an octave. For
    // Cb5 it is 11 - 0 = 11, folded to -1, giving 12 * 6 + 0 - 1 = 71. For B#4 it is 0 - 11 = -11,
    // folded to +1, giving 12 * 5 + 11 + 1 = 72.
    int shift = pc - letter_pc;
    if (shift > 6) shift -= 12;
    if (shift < -6) shift += 12;
    return 12 * (octave + 1) + letter_pc + shift;
}

bool fail(const std::string &path, int line, const std::string &what) {
    std::fprintf(stderr, "soundtrack: %s:%d: %s\n", path.c_str(), line, what.c_str());
    return false;
}

} // namespace

// The song file is read first because the section map is checked against its progressions and
// melodies. `song` is filled in place: keys that are absent keep their earlier values, and a
// failure leaves it partly filled.
bool load_song(const std::string &sections_path, const std::string &song_path, Song &song) {
    std::ifstream song_in(song_path);
    if (!song_in) return fail(song_path, 0, "cannot read the file");
    // Melody words are gathered over the whole file before they are parsed, so a melody may span
    // several lines and its step count runs on across them.
    std::map<std::string, std::vector<std::string>> melody_tokens;
    std::string line;
    for (int n = 1; std::getline(song_in, line); n++) {
        std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;
        const std::string &key = w[0];
        if (w.size() < 2) return fail(song_path, n, "missing value for " + key);
        if (key == "title") song.title = w[1];
        else if (key == "artist") song.artist = w[1];
        else if (key == "album") song.album = w[1];
        else if (key == "tempo") song.tempo = std::atof(w[1].c_str());
        else if (key == "length") song.length = std::atof(w[1].c_str());
        else if (key == "bitrate") song.bitrate = std::atof(w[1].c_str());
        else if (key == "target_lufs") song.target_lufs = std::atof(w[1].c_str());
        else if (key == "ceiling_dbtp") song.ceiling_dbtp = std::atof(w[1].c_str());
        else if (key == "top_lift_db") song.top_lift_db = std::atof(w[1].c_str());
        else if (key == "seed") song.seed = static_cast<uint32_t>(std::atol(w[1].c_str()));
        else if (key == "progression") {
            // A repeated name appends to the same progression. The emptiness check below looks at
            // the joined list, so a line with a name and no chords passes if an earlier line
            // supplied some. chord_at relies on this check, as it divides by the list's size.
            std::vector<Chord> &chords = song.progressions[w[1]];
            for (size_t i = 2; i < w.size(); i++) {
                Chord c;
                if (!parse_chord(w[i], c)) return fail(song_path, n, "unknown chord " + w[i]);
                chords.push_back(c);
            }
            if (chords.empty()) return fail(song_path, n, "empty progression " + w[1]);
        } else if (key == "melody") {
            std::vector<std::string> &tokens = melody_tokens[w[1]];
            tokens.insert(tokens.end(), w.begin() + 2, w.end());
        } else return fail(song_path, n, "unknown key " + key);
    }
    // row_seconds divides by the tempo.
    if (song.tempo <= 0) return fail(song_path, 0, "the tempo must be positive");
    for (const auto &[name, tokens] : melody_tokens) {
        std::vector<MelodyNote> &notes = song.melodies[name];
        for (size_t i = 0; i < tokens.size(); i++) {
            const std::string &t = tokens[i];
            if (t == "-") {
                // A '-' lengthens the previous note only if that note reaches right up to this
                // step. In "C4 - . -" the first dash makes the length 2; the second, at step 3,
                // finds the note ending at 2 and counts as a rest.
                if (!notes.empty() && notes.back().step + notes.back().length == static_cast<int>(i)) notes.back().length++;
            } else if (t != ".") {
                int midi = parse_note(t);
                if (midi < 0) return fail(song_path, 0, "melody " + name + ": bad note " + t);
                notes.push_back({static_cast<int>(i), 1, midi});
            }
        }
        // Counts rests too, so silence at the end of a melody is part of its length.
        song.melody_steps[name] = static_cast<int>(tokens.size());
    }

    std::ifstream map_in(sections_path);
    if (!map_in) return fail(sections_path, 0, "cannot read the file");
    for (int n = 1; std::getline(map_in, line); n++) {
        std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;
        if (w.size() < 5) return fail(sections_path, n, "a section needs first, last, name, energy and progression");
        Section s;
        s.first = std::atoi(w[0].c_str());
        s.last = std::atoi(w[1].c_str());
        s.name = w[2];
        s.energy = std::atof(w[3].c_str());
        s.progression = w[4];
        if (!song.progressions.count(s.progression)) return fail(sections_path, n, "unknown progression " + s.progression);
        // Both ends are inclusive: after a section 0 to 3 the next must start at 4. render_mix
        // depends on this order when it takes the first section whose end lies beyond the current
        // row.
        int expected_first = song.sections.empty() ? 0 : song.sections.back().last + 1;
        if (s.first != expected_first || s.last < s.first)
            return fail(sections_path, n, "sections must follow each other from pattern 0 without gaps");
        for (size_t i = 5; i < w.size(); i++) {
            const std::string &part = w[i];
            // rfind with position 0 can match only at the start, which makes it a prefix test.
            // Words without either prefix go into the set of parts, where duplicates collapse.
            if (part.rfind("lead=", 0) == 0) s.lead = part.substr(5);
            else if (part.rfind("whale=", 0) == 0) s.whale = part.substr(6);
            else s.parts.insert(part);
        }
        for (const std::string *m : {&s.lead, &s.whale})
            if (!m->empty() && !song.melodies.count(*m)) return fail(sections_path, n, "unknown melody " + *m);
        song.sections.push_back(s);
    }
    if (song.sections.empty()) return fail(sections_path, 0, "no sections");
    return true;
}

// The progression repeats for as long as the section lasts: with 4 chords, bar 5 plays chord 1.
// The bar must not be negative, and the returned reference lives only as long as the song's
// progression is left unchanged.
const Chord &chord_at(const Song &s, const Section &section, int bar_in_section) {
    const std::vector<Chord> &chords = s.progressions.at(section.progression);
    return chords[bar_in_section % chords.size()];
}

// Equal temperament from A4: 69 gives 440 Hz and 57 gives 220 Hz. The argument is a double, so
// pitches between semitones work as well.
double midi_to_hz(double midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }
