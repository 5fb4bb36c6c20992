// The soundtrack synthesiser's view of the song: the section map, chord progressions and
// melodies read from content/music, and the timing that turns rows into samples.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sync/rows.h" // ROWS_PER_PATTERN

constexpr int SAMPLE_RATE = 44100;
constexpr int ROWS_PER_BEAT = 8;
constexpr int ROWS_PER_BAR = 32;
constexpr int STEPS_PER_BAR = 16; // sixteenth notes

struct Section {
    int first = 0, last = 0; // patterns, inclusive
    std::string name;
    double energy = 0;
    std::string progression;
    std::set<std::string> parts;
    std::string lead, whale; // melody names, or empty
};

struct Chord {
    int root = 0;                // pitch class, C = 0
    std::vector<int> intervals;  // semitones above the root
};

// One note of a melody, in sixteenth steps from the melody's start.
struct MelodyNote {
    int step, length, midi;
};

struct Song {
    std::string title, artist, album;
    double tempo = 124, length = 262, bitrate = 192, target_lufs = -14, ceiling_dbtp = -1.5;
    double top_lift_db = 0; // how far the master sets the top sections above the rest, see master()
    uint32_t seed = 1;
    std::vector<Section> sections;
    std::map<std::string, std::vector<Chord>> progressions;
    std::map<std::string, std::vector<MelodyNote>> melodies;
    std::map<std::string, int> melody_steps; // length of each melody in steps
};

// Reads both files; on failure prints what is wrong and returns false.
bool load_song(const std::string &sections_path, const std::string &song_path, Song &song);

// Seconds of one row at the song's tempo (15/248 s at 124 BPM).
inline double row_seconds(const Song &s) { return 60.0 / (s.tempo * ROWS_PER_BEAT); }
inline int64_t row_to_sample(const Song &s, double row) {
    return static_cast<int64_t>(row * row_seconds(s) * SAMPLE_RATE + 0.5);
}

// The chord playing at a bar of a section.
const Chord &chord_at(const Song &s, const Section &section, int bar_in_section);
double midi_to_hz(double midi);
