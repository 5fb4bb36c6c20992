// The arrangement (section map -> timed note events) and the voices that play them into
// an interleaved stereo mix before mastering.
#pragma once

#include <cstdint>
#include <vector>

#include "song.h"

enum VoiceKind {
    KICK, CLAP, SNARE, HAT, OPEN_HAT, CRASH, BASS, REESE, PAD, ARP, LEAD, WHALE, DRONE, PING, BUBBLE,
    RISER, DOWNSWEEP, BOOM, VOICE_KINDS
};

struct NoteEvent {
    int64_t start;   // sample
    VoiceKind kind;
    float midi;      // pitch (or a frequency hint for noise voices)
    float velocity;  // 0..1
    double length;   // seconds the note is held (voices add their own release)
    float pan;       // -1 left .. 1 right
    float from_midi; // pitch a gliding voice starts from (= midi when it does not glide)
    double release;  // seconds of ring after the held length; 0 takes the kind's own
};

// All events of the song, sorted by start.
std::vector<NoteEvent> arrange(const Song &song);

// Renders frames [first, first + count) of the mix into `out` (interleaved stereo).
// Events before `first` are skipped, so an excerpt starts from silence.
void render_mix(const Song &song, const std::vector<NoteEvent> &events, int64_t first, int64_t count,
                std::vector<float> &out);
