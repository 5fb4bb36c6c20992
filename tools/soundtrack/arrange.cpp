// The arrangement: walks the section map bar by bar and writes the note events of every
// part that plays, with fills, risers and crashes at the section boundaries.
#include <algorithm>
#include <cmath>
#include <functional>

#include "synth.h"

namespace {

// Collects events given in rows and converts them: the start to a sample position, the length to
// seconds. A negative from_midi means no glide, and the note then starts at its own pitch. The
// song is held by reference and must outlive the writer.
struct Writer {
    const Song &song;
    std::vector<NoteEvent> events;
    void add(double row, VoiceKind kind, float midi, float velocity, double length_rows, float pan = 0,
             float from_midi = -1, double release = 0) {
        events.push_back({row_to_sample(song, row), kind, midi, velocity, length_rows * row_seconds(song), pan,
                          from_midi < 0 ? midi : from_midi, release});
    }
};

// Bass root: G1 up to F#2.
int bass_note(const Chord &c) { return 31 + (c.root - 7 + 12) % 12; }

// Pad voicing: every chord tone once, placed between F3 and E5.
std::vector<int> pad_notes(const Chord &c) {
    std::vector<int> notes;
    for (int interval : c.intervals) {
        // The remainder is taken twice because % keeps the sign of a negative number in C++. For
        // root 0 and interval 7, (7 - 53) % 12 is -10, plus 12 is 2, giving note 55. A chord 0, 4,
        // 7 on that root becomes 55, 60, 64.
        int n = 53 + ((c.root + interval - 53) % 12 + 12) % 12;
        notes.push_back(n);
    }
    std::sort(notes.begin(), notes.end());
    // Intervals an octave apart land on the same note, which would sound twice as loud. unique
    // only removes neighbours, so the sort has to come first.
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    return notes;
}

// Arpeggio table: the chord's tones over two octaves from the root near D4.
std::vector<int> arp_notes(const Chord &c) {
    std::vector<int> tones;
    // Roots from 8 up are dropped an octave so the table does not climb too high: root 7 gives 62
    // + 5 = 67, root 9 gives 62 + 7 - 12 = 57.
    int base = 62 + ((c.root - 2 + 12) % 12) - (c.root >= 8 ? 12 : 0);
    for (int octave = 0; octave < 2; octave++)
        for (int interval : c.intervals)
            if (interval < 12) tones.push_back(base + interval + 12 * octave);
    // The root two octaves up closes the table, so a triad yields seven tones, indices 0 to 6.
    tones.push_back(base + 24);
    std::sort(tones.begin(), tones.end());
    return tones;
}

bool has(const Section &s, const char *part) { return s.parts.count(part) > 0; }

// Repeats the named melody from the start of the section until its end. One melody step is two
// rows, so 64 steps fill 128 rows. at() throws when the song has no melody of that name.
void melody(Writer &w, const Section &s, const std::string &name, VoiceKind kind, float transpose, float velocity,
            float pan) {
    const std::vector<MelodyNote> &notes = w.song.melodies.at(name);
    const int steps = w.song.melody_steps.at(name);
    // With a length of zero the loop over base would never advance.
    if (steps <= 0) return;
    const double start = s.first * 64.0, end = (s.last + 1) * 64.0;
    float previous = -1;
    double previous_end = -1;
    for (double base = start; base < end; base += steps * 2.0)
        for (const MelodyNote &n : notes) {
            double row = base + n.step * 2.0;
            // Leaving the loop at the first note past the end relies on the notes being in step
            // order.
            if (row >= end) break;
            // The 0.4 rows taken off leave a small gap before the next note: two steps last 3.6
            // rows. A note is also cut where the section ends.
            double length = std::min(n.length * 2.0 - 0.4, end - row);
            // Notes that follow on without a rest glide from the one before.
            float from = (previous >= 0 && std::fabs(previous_end - row) < 0.01) ? previous : -1;
            // -1 must go through without the transposition: with 12 added it would become 11 and
            // be taken for a real pitch to glide from. previous is stored untransposed, and it
            // carries over from one repeat of the melody to the next.
            w.add(row, kind, n.midi + transpose, velocity, length, pan, from < 0 ? -1 : from + transpose);
            previous = static_cast<float>(n.midi);
            previous_end = row + n.length * 2.0;
        }
}

// One section's place in the rows and what shapes all of its parts.
struct Span {
    double start, end;     // rows
    double drums_end;      // drums stop here (half a pattern early with a tail break)
    double music_end;      // and the rest here (two patterns in when the final chord sounds)
    float e, drive;        // energy; the drums hit harder as it grows, so builds stay below the main parts
};

Span span_of(const Section &s) {
    Span sp;
    sp.start = s.first * 64.0;
    sp.end = (s.last + 1) * 64.0;
    sp.drums_end = has(s, "tail_break") ? sp.end - 32 : sp.end;
    sp.music_end = has(s, "final") ? std::min(sp.end, sp.start + 128.0) : sp.end;
    sp.e = static_cast<float>(s.energy);
    sp.drive = 0.55f + 0.45f * sp.e;
    return sp;
}

// What marks the section's edges: the crash on its downbeat, the drone under it, the riser,
// the falling sweep of a tail break and the snare roll into the next section.
void section_edges(Writer &w, const Section &s, const Section *previous, const Span &sp) {
    if (previous && s.energy >= 0.6) w.add(sp.start, CRASH, 0, 0.55f + 0.4f * sp.e, 2.0, 0);
    if (has(s, "drone")) w.add(sp.start, DRONE, 38, 0.8f, sp.music_end - sp.start, 0);
    if (has(s, "riser")) w.add(sp.end - 64, RISER, 0, 0.8f, 64, 0);
    if (has(s, "tail_break")) w.add(sp.end - 32, DOWNSWEEP, 0, 0.8f, 32, 0);
    if (has(s, "roll")) {
        // Eighths, then sixteenths, then thirty-seconds into the next section.
        for (double r = sp.end - 64; r < sp.end;) {
            double step = r < sp.end - 32 ? 4 : r < sp.end - 8 ? 2 : 1;
            float v = 0.25f + 0.75f * static_cast<float>((r - (sp.end - 64)) / 64);
            w.add(r, SNARE, 0, v * sp.drive, 1, 0.1f);
            r += step;
        }
    }
}

void melodies(Writer &w, const Section &s) {
    if (!s.lead.empty()) {
        melody(w, s, s.lead, LEAD, 0, 0.85f, 0);
        if (has(s, "lead_octave")) melody(w, s, s.lead, LEAD, 12, 0.4f, 0.25f);
    }
    if (!s.whale.empty()) melody(w, s, s.whale, WHALE, 0, 0.9f, -0.1f);
}

// The four-on-the-floor groove and the rolling bass of one beat.
void beat_groove(Writer &w, const Section &s, const Span &sp, const Chord &chord, double b, int beat, bool music) {
    // Below half energy the kick keeps to beats one and three, holding the groove back.
    if (has(s, "kick") && (s.energy >= 0.5f || beat % 2 == 0)) w.add(b, KICK, 0, 0.95f * sp.drive, 1);
    if (has(s, "clap") && (beat == 1 || beat == 3)) w.add(b, CLAP, 0, 0.8f * sp.drive, 1, -0.05f);
    if (has(s, "hats")) {
        for (int k = 0; k < 4; k++) {
            static const float accent[4] = {0.45f, 0.28f, 0.95f, 0.32f};
            bool offbeat = k == 2;
            if (offbeat && has(s, "ohats")) continue;
            if (s.energy < 0.5f && !offbeat) continue; // sparser while building
            w.add(b + 2 * k, HAT, 0, accent[k] * (0.7f + 0.3f * sp.e), 0.5, 0.25f);
        }
    }
    if (has(s, "ohats")) w.add(b + 4, OPEN_HAT, 0, 0.6f, 1, -0.2f);
    if (has(s, "bass") && music) {
        int root = bass_note(chord);
        if (s.energy < 0.5f || has(s, "roll")) {
            w.add(b + 4, BASS, static_cast<float>(root), 0.65f, 3.2);
        } else {
            // Rolling sixteenths between the kicks, an octave jump every other beat.
            for (int k = 1; k < 4; k++) {
                int note = (k == 3 && beat % 2 == 1) ? root + 12 : root;
                w.add(b + 2 * k, BASS, static_cast<float>(note), k == 1 ? 0.95f : 0.75f, 1.5);
            }
        }
    }
}

// The half-time drums and the reese of one bar.
void bar_half_time(Writer &w, const Section &s, const Chord &chord, double bar, int bi) {
    if (has(s, "kick_half")) {
        w.add(bar, KICK, 0, 1.0f, 1);
        w.add(bar + 20, KICK, 0, 0.85f, 1);
        if (bi % 2 == 1) w.add(bar + 28, KICK, 0, 0.6f, 1);
    }
    if (has(s, "snare_half")) w.add(bar + 16, SNARE, 0, 0.9f, 1, -0.05f);
    if (has(s, "reese")) {
        int root = bass_note(chord);
        w.add(bar, REESE, static_cast<float>(root - 12 + (root < 36 ? 12 : 0)), 0.8f, 32);
    }
}

// The pad, the arpeggio, the pings and the bubbles of one bar.
void bar_harmony(Writer &w, const Section &s, const Span &sp, double bar, int bi, int bars,
                 const std::function<float()> &random) {
    const Chord &chord = chord_at(w.song, s, bi);
    if (has(s, "pad")) {
        // One long note while the chord stays the same.
        auto same = [&](int a, int b) {
            const Chord &x = chord_at(w.song, s, a), &y = chord_at(w.song, s, b);
            return x.root == y.root && x.intervals == y.intervals;
        };
        if (!(bi > 0 && same(bi - 1, bi))) {
            int length_bars = 1;
            while (bi + length_bars < bars && bar + length_bars * 32.0 < sp.music_end && same(bi + length_bars, bi))
                length_bars++;
            std::vector<int> notes = pad_notes(chord);
            for (size_t k = 0; k < notes.size(); k++) {
                float pan = notes.size() > 1 ? -0.6f + 1.2f * k / (notes.size() - 1) : 0;
                w.add(bar, PAD, static_cast<float>(notes[k]), 0.7f + 0.3f * sp.e, length_bars * 32.0 - 1, pan);
            }
        }
    }
    if (has(s, "arp")) {
        std::vector<int> tones = arp_notes(chord);
        static const int order[8] = {0, 2, 4, 1, 3, 5, 2, 4};
        for (int k = 0; k < 16; k++) {
            int idx = order[k % 8] + (k >= 8 ? 1 : 0);
            idx = std::min(idx, static_cast<int>(tones.size()) - 1);
            float v = (k % 4 == 0 ? 0.9f : 0.6f) * (0.75f + 0.25f * sp.e);
            w.add(bar + 2 * k, ARP, static_cast<float>(tones[idx]), v, 1.6, (k % 2) ? 0.45f : -0.45f);
        }
    }
    if (has(s, "ping") && bi % 2 == 0) {
        int note = 81 + ((chord.root + 7 - 9 + 12) % 12); // the chord's fifth, from A5 up
        if (note > 88) note -= 12;
        w.add(bar, PING, static_cast<float>(note), 0.6f, 1, bi % 4 == 0 ? -0.5f : 0.5f);
    }
    if (has(s, "bubbles")) {
        int count = 3 + static_cast<int>(random() * 5);
        for (int k = 0; k < count; k++)
            w.add(bar + random() * 32, BUBBLE, 60 + random() * 30, 0.2f + 0.3f * random(), 0.5, 2 * random() - 1);
    }
}

// The closing chord: tonic pad, a low root, a kick, a ping and a crash. It is held briefly and
// released quickly enough that it and its reverb have died away before the section ends,
// where the show stops: the show's end never cuts it off.
const double FINAL_HOLD_ROWS = 24;
const double FINAL_RELEASE = 2.6; // seconds

void final_chord(Writer &w, const Section &s, double at) {
    const Chord &tonic = w.song.progressions.at(s.progression)[0];
    std::vector<int> notes = pad_notes(tonic);
    notes.push_back(38 + tonic.root - 2);
    for (size_t k = 0; k < notes.size(); k++)
        w.add(at, PAD, static_cast<float>(notes[k]), 1.0f, FINAL_HOLD_ROWS, -0.5f + static_cast<float>(k) / notes.size(),
              -1, FINAL_RELEASE);
    // A kick, not the boom: the boom's low sine rings for ten seconds.
    w.add(at, KICK, 0, 1.0f, 1);
    w.add(at, PING, 86, 0.7f, 1, 0.3f);
    w.add(at, CRASH, 0, 0.5f, 2, 0);
}

} // namespace

std::vector<NoteEvent> arrange(const Song &song) {
    Writer w{song, {}};
    uint32_t rng = song.seed * 2654435761u + 12345;
    std::function<float()> random = [&rng]() {
        rng = rng * 1664525u + 1013904223u;
        return (rng >> 8) * (1.0f / 16777216.0f);
    };
    for (size_t si = 0; si < song.sections.size(); si++) {
        const Section &s = song.sections[si];
        const Span sp = span_of(s);
        section_edges(w, s, si > 0 ? &song.sections[si - 1] : nullptr, sp);
        melodies(w, s);
        const int bars = (s.last - s.first + 1) * 2;
        for (int bi = 0; bi < bars; bi++) {
            const double bar = sp.start + bi * 32.0;
            const Chord &chord = chord_at(song, s, bi);
            const bool music = bar < sp.music_end;
            for (int beat = 0; beat < 4 && bar + beat * 8.0 < sp.drums_end; beat++)
                beat_groove(w, s, sp, chord, bar + beat * 8.0, beat, music);
            if (bar < sp.drums_end) bar_half_time(w, s, chord, bar, bi);
            if (music) bar_harmony(w, s, sp, bar, bi, bars, random);
        }
        if (has(s, "final")) final_chord(w, s, sp.music_end);
    }
    std::stable_sort(w.events.begin(), w.events.end(),
                     [](const NoteEvent &a, const NoteEvent &b) { return a.start < b.start; });
    return w.events;
}
