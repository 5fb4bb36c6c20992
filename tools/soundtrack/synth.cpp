// The voices: each kind of note is a small synthesiser that writes into the mix buses
// (ducked by the kick or straight), with sends to the reverb and the ping-pong delay.
#include <algorithm>
#include <cmath>

#include "dsp.h"
#include "synth.h"

namespace {

// The arrangement settings are recomputed once per block, about every 1.5 ms at 44100 Hz. Note
// starts and ducking are still exact to the frame.
constexpr int BLOCK = 64;
// Multiplying a frequency by this gives the cycles per sample that the oscillators take as their
// step.
constexpr double DT = 1.0 / SAMPLE_RATE;

// How each kind is mixed: level, reverb send, delay send, whether the kick ducks it, and
// how long it rings after its held length (seconds).
struct KindMix {
    float level, reverb, delay;
    bool ducked;
    double release;
};
// Indexed by VoiceKind, so the rows must stay in the order of that enum; a new kind needs its row
// at the same place.
const KindMix MIX[VOICE_KINDS] = {
    /* KICK */ {0.85f, 0.02f, 0.0f, false, 0.6},
    /* CLAP */ {0.40f, 0.22f, 0.0f, false, 0.5},
    /* SNARE */ {0.34f, 0.18f, 0.0f, false, 0.45},
    /* HAT */ {0.30f, 0.04f, 0.0f, false, 0.12},
    /* OPEN_HAT */ {0.20f, 0.08f, 0.0f, false, 0.45},
    /* CRASH */ {0.16f, 0.25f, 0.0f, false, 4.0},
    /* BASS */ {0.34f, 0.0f, 0.0f, true, 0.05},
    /* REESE */ {0.30f, 0.05f, 0.0f, true, 0.25},
    /* PAD */ {0.085f, 0.35f, 0.0f, true, 1.6},
    /* ARP */ {0.17f, 0.16f, 0.30f, true, 0.4},
    /* LEAD */ {0.26f, 0.28f, 0.22f, false, 0.25},
    /* WHALE */ {0.20f, 0.55f, 0.18f, false, 0.9},
    /* DRONE */ {0.30f, 0.10f, 0.0f, false, 3.0},
    /* PING */ {0.13f, 0.60f, 0.35f, false, 4.0},
    /* BUBBLE */ {0.05f, 0.40f, 0.10f, false, 0.0},
    /* RISER */ {0.13f, 0.30f, 0.0f, false, 0.2},
    /* DOWNSWEEP */ {0.12f, 0.35f, 0.0f, false, 0.1},
    /* BOOM */ {0.70f, 0.15f, 0.0f, false, 6.0},
};

struct Voice {
    NoteEvent note;
    int64_t wait = 0;   // samples before the voice starts within its first block
    double t = 0;       // seconds since the start
    int64_t count = 0;  // samples since the start
    // One phase for each oscillator of the voice. Oscillators within a kind must use different
    // slots, or they would advance each other.
    double ph[4] = {0, 0, 0, 0};
    double freq = 0;    // current pitch in Hz (gliding voices)
    Svf f1, f2;
    Noise n1, n2;
    float gain_l = 0, gain_r = 0;
    // Set once the voice has run out; render_mix erases such voices after the block.
    bool done = false;
};

// Per-block settings that follow the arrangement.
struct Automation {
    float pad_cutoff, arp_cutoff, energy;
};

float env_adsr(double t, double held, double attack, double decay, float sustain, double release) {
    float level;
    if (t < attack) level = static_cast<float>(t / attack);
    else level = sustain + (1 - sustain) * static_cast<float>(std::exp(-(t - attack) / decay));
    if (t > held) level *= static_cast<float>(std::exp(-(t - held) / (release * 0.3)));
    return level;
}

float soft_clip(float x) { return std::tanh(x); }

// The drums: kick, clap, snare, hats and crash.
float drum_sample(Voice &v, float &right, bool &stereo) {
    // The drums ignore the held length: their own decays shape them, and the length merely helps
    // to set when render_mix drops the voice.
    const NoteEvent &n = v.note;
    const double t = v.t;
    switch (n.kind) {
    case KICK: {
        // The pitch falls from 169 Hz towards 44 Hz with a time constant of 35 ms, which gives the
        // thump. The 1.5 ms ramp on the body below takes the edge off its start, leaving the
        // attack to the noise click.
        double f = 44 + 125 * std::exp(-t / 0.035);
        float body = sine(v.ph[0], f * DT) * static_cast<float>(std::exp(-t / 0.32)) * std::min(1.0f, static_cast<float>(t / 0.0015));
        float click = v.n1.next() * static_cast<float>(std::exp(-t / 0.0025)) * 0.35f;
        return soft_clip(1.7f * (body + click)) * n.velocity;
    }
    case CLAP: {
        float env = 0;
        // Three short bursts at 0, 11 and 22 ms imitate several hands; the longer tail begins
        // together with the last one.
        for (int k = 0; k < 3; k++) {
            double tk = t - 0.011 * k;
            if (tk >= 0) env += static_cast<float>(std::exp(-tk / 0.0045));
        }
        if (t > 0.022) env += 0.55f * static_cast<float>(std::exp(-(t - 0.022) / 0.12));
        // The cutoff never changes for this kind, so the filter is set once, on the voice's first
        // sample and before its first run.
        if (v.count == 0) v.f1.set(1250, 0.45f);
        v.f1.run(v.n1.next());
        return v.f1.band * env * 2.2f * n.velocity;
    }
    case SNARE: {
        if (v.count == 0) v.f1.set(1900, 0.1f);
        // Starts at 277.5 Hz and settles at 185 Hz within a few hundredths of a second.
        double f = 185 * (1 + 0.5 * std::exp(-t / 0.012));
        float tone = sine(v.ph[0], f * DT) * static_cast<float>(std::exp(-t / 0.06)) * 0.7f;
        v.f1.run(v.n1.next());
        float noise = v.f1.high * static_cast<float>(std::exp(-t / 0.11));
        return (tone + noise) * n.velocity;
    }
    case HAT:
    case OPEN_HAT: {
        if (v.count == 0) {
            v.f1.set(8200, 0.25f);
            v.f2.set(11000, 0.3f);
        }
        float x = v.n1.next();
        v.f1.run(x);
        v.f2.run(x);
        // Both hats share filters and noise; the decay is what tells closed from open, apart from
        // their rows in MIX.
        double decay = n.kind == HAT ? 0.032 : 0.2;
        return (v.f1.high * 0.8f + v.f2.band * 0.6f) * static_cast<float>(std::exp(-t / decay)) * n.velocity;
    }
    case CRASH: {
        if (v.count == 0) {
            v.f1.set(4800, 0.1f);
            v.f2.set(4800, 0.1f);
        }
        float env = std::min(1.0f, static_cast<float>(t / 0.002)) * static_cast<float>(std::exp(-t / 1.3));
        // Separate noise sources and filters for left and right make the two sides differ, which
        // gives the cymbal its width.
        v.f1.run(v.n1.next());
        v.f2.run(v.n2.next());
        stereo = true;
        right = v.f2.high * env * n.velocity;
        return v.f1.high * env * n.velocity;
    }
    default:
        return 0;
    }
}

// The low end: the rolling bass and the detuned reese.
float bass_sample(Voice &v, const Automation &a, float &right, bool &stereo) {
    const NoteEvent &n = v.note;
    const double t = v.t, held = n.length;
    switch (n.kind) {
    case BASS: {
        double f = midi_to_hz(n.midi);
        // The sine runs an octave below the saw and carries the weight that the filter sweep would
        // otherwise leave thin.
        float osc = saw(v.ph[0], f * DT) * 0.7f + sine(v.ph[1], 0.5 * f * DT) * 0.6f;
        // The filter opens with the section's energy and closes on each note: at energy 0.5 it
        // starts at 110 + 1300 = 1410 Hz and falls towards 110 Hz with a time constant of 85 ms.
        float cutoff = 110 + (500 + 1600 * a.energy) * static_cast<float>(std::exp(-t / 0.085));
        v.f1.set(cutoff, 0.35f);
        v.f1.run(osc);
        float env = env_adsr(t, held, 0.003, 0.2, 0.75f, 0.05);
        return soft_clip(1.4f * v.f1.low) * env * n.velocity;
    }
    case REESE: {
        double f = midi_to_hz(n.midi);
        // The saws are 1.2% apart, so they beat slowly: at 55 Hz the fundamentals beat about 0.66
        // times a second.
        float a1 = saw(v.ph[0], f * 1.006 * DT), a2 = saw(v.ph[1], f * 0.994 * DT);
        float sub = sine(v.ph[2], f * DT) * 0.8f;
        // A two-second cycle between 0 and 1. The offset of -1.5 starts it close to 0, so each
        // note begins with the filter nearly closed at 180 Hz and opens towards 700 Hz.
        float sweep = 0.5f + 0.5f * static_cast<float>(std::sin(TWO_PI * t * 0.5 - 1.5));
        // Filter settings change slowly enough to be renewed every 16 samples. Count 0 passes the
        // test too, so the filters are set before their first run.
        if (v.count % 16 == 0) {
            v.f1.set(180 + 520 * sweep, 0.45f);
            v.f2.set(180 + 520 * sweep, 0.45f);
        }
        // Each side carries half of the other saw, so the image is wide without splitting the two
        // fully apart.
        v.f1.run(a1 + 0.5f * a2);
        v.f2.run(a2 + 0.5f * a1);
        float env = env_adsr(t, held, 0.03, 0.5, 0.85f, 0.25);
        stereo = true;
        right = (soft_clip(1.5f * v.f2.low) + sub) * env * n.velocity;
        return (soft_clip(1.5f * v.f1.low) + sub) * env * n.velocity;
    }
    default:
        return 0;
    }
}

// The harmony: the pad and the arpeggio, both following the filter automation.
float harmony_sample(Voice &v, const Automation &a, float &right, bool &stereo) {
    const NoteEvent &n = v.note;
    const double t = v.t, held = n.length;
    switch (n.kind) {
    case PAD: {
        double f = midi_to_hz(n.midi);
        // Three saws 11 cents apart: left, right and centre.
        float s1 = saw(v.ph[0], f * 0.99367 * DT), s2 = saw(v.ph[1], f * 1.00637 * DT), s3 = saw(v.ph[2], f * DT);
        if (v.count % 16 == 0) {
            // The cutoff drifts by up to 25% either way over about 9 seconds. The pitch shifts the
            // phase of the drift, so the notes of a chord do not move in step.
            float wobble = 1 + 0.25f * static_cast<float>(std::sin(TWO_PI * (0.11 * t + n.midi * 0.07)));
            v.f1.set(a.pad_cutoff * wobble, 0.2f);
            v.f2.set(a.pad_cutoff * wobble * 1.05f, 0.2f);
        }
        v.f1.run(s1 + 0.6f * s3);
        v.f2.run(s2 + 0.6f * s3);
        // A note may bring its own release; 0 falls back to 1.6, the same as the PAD row in MIX.
        // render_mix takes the larger of the two when it works out the voice's end, so a long
        // release is not cut short.
        float env = env_adsr(t, held, 0.45, 1.0, 1.0f, n.release > 0 ? n.release : 1.6);
        stereo = true;
        right = v.f2.low * env * n.velocity;
        return v.f1.low * env * n.velocity;
    }
    case ARP: {
        double f = midi_to_hz(n.midi);
        float osc = saw(v.ph[0], f * DT) * 0.55f + pulse(v.ph[1], f * 1.002 * DT, 0.3) * 0.45f;
        v.f1.set(250 + a.arp_cutoff * static_cast<float>(std::exp(-t / 0.11)), 0.45f);
        v.f1.run(osc);
        float env = std::min(1.0f, static_cast<float>(t / 0.002)) * static_cast<float>(std::exp(-t / 0.2));
        // A pluck already fades by itself; this quickens the fade once the note is let go, without
        // a jump at that moment.
        if (t > held) env *= static_cast<float>(std::exp(-(t - held) / 0.05));
        return v.f1.low * env * n.velocity;
    }
    default:
        return 0;
    }
}

// The melodic voices: the lead and the gliding whale.
float melody_sample(Voice &v) {
    const NoteEvent &n = v.note;
    const double t = v.t, held = n.length;
    switch (n.kind) {
    case LEAD:
    case WHALE: {
        const bool whale = n.kind == WHALE;
        double target = midi_to_hz(n.midi);
        // The glide needs its starting pitch before the first step below. Where from_midi equals
        // midi the gap is zero and the pitch stands still.
        if (v.count == 0) v.freq = midi_to_hz(n.from_midi);
        double glide = whale ? 0.12 : 0.035;
        // Closes a fixed share of the remaining gap per sample, so about 63% of it is covered
        // after 35 ms for the lead and 120 ms for the whale.
        v.freq += (target - v.freq) * (1 - std::exp(-DT / glide));
        // Vibrato depth in semitones. It stays at zero for the first 0.25 s and is full at 0.65 s,
        // so short notes sound straight: at 0.45 s the lead has half its depth, 0.09.
        double depth = std::min(1.0, std::max(0.0, (t - 0.25) / 0.4)) * (whale ? 0.35 : 0.18);
        double f = v.freq * std::pow(2.0, depth * std::sin(TWO_PI * (whale ? 4.3 : 5.4) * t) / 12);
        float osc, cutoff;
        if (whale) {
            osc = sine(v.ph[0], f * DT) * 0.8f + saw(v.ph[1], f * DT) * 0.35f;
            // The whale opens from 500 to 1400 Hz over 0.4 s, while the lead below does the
            // reverse and falls from 5000 Hz towards 2840 Hz.
            cutoff = 500 + 900 * static_cast<float>(std::min(1.0, t / 0.4));
        } else {
            osc = saw(v.ph[0], f * 1.003 * DT) * 0.5f + saw(v.ph[1], f * 0.997 * DT) * 0.5f +
                  pulse(v.ph[2], 0.5 * f * DT, 0.5) * 0.25f;
            cutoff = 1400 + 3600 * (0.4f + 0.6f * static_cast<float>(std::exp(-t / 0.3)));
        }
        if (v.count % 8 == 0) v.f1.set(cutoff, whale ? 0.5f : 0.25f);
        v.f1.run(osc);
        float env = whale ? env_adsr(t, held, 0.22, 1.5, 0.8f, 0.9) : env_adsr(t, held, 0.012, 0.25, 0.75f, 0.25);
        return v.f1.low * env * n.velocity;
    }
    default:
        return 0;
    }
}

// The atmosphere: the drone, the pings and the bubbles.
float atmosphere_sample(Voice &v) {
    const NoteEvent &n = v.note;
    const double t = v.t, held = n.length;
    switch (n.kind) {
    case DRONE: {
        double f = midi_to_hz(n.midi);
        // The third oscillator sits a fifth above the note, slightly sharp so that it moves
        // against the others.
        float osc = sine(v.ph[0], f * DT) * 0.7f + saw(v.ph[1], f * DT) * 0.4f + saw(v.ph[2], 1.5 * f * 1.002 * DT) * 0.2f;
        if (v.count == 0) v.f1.set(420, 0.35f);
        v.f1.run(osc);
        float swell = 0.75f + 0.25f * static_cast<float>(std::sin(TWO_PI * t / 7.7));
        // A slow linear rise of 2.5 s. On a shorter note the release multiplies the still rising
        // ramp, so the drone never reaches full level.
        float env = std::min(1.0f, static_cast<float>(t / 2.5));
        if (t > held) env *= static_cast<float>(std::exp(-(t - held) / 1.0));
        return v.f1.low * env * swell * n.velocity;
    }
    case PING: {
        double f = midi_to_hz(n.midi);
        // The upper partial is no whole multiple of the note, which sounds like struck metal, and
        // it dies away sooner than the fundamental.
        float tone = sine(v.ph[0], f * DT) + 0.18f * sine(v.ph[1], f * 2.76 * DT) * static_cast<float>(std::exp(-t / 0.3));
        float env = std::min(1.0f, static_cast<float>(t / 0.004)) * static_cast<float>(std::exp(-t / 0.8));
        return tone * env * n.velocity;
    }
    case BUBBLE: {
        // Higher bubbles last longer: pitch 60 gives 30 ms and pitch 90 gives 80 ms. midi is a
        // float, so the division keeps its fraction.
        double d = 0.03 + 0.05 * (n.midi - 60) / 30;
        if (t > d) return 0;
        // The pitch starts an octave above the note and rises to 3.2 times that by the end. The
        // half sine below is zero at both ends of the bubble, so it needs no other envelope.
        double f = midi_to_hz(n.midi + 12) * (1 + 2.2 * t / d);
        return sine(v.ph[0], f * DT) * static_cast<float>(std::sin(M_PI * t / d)) * n.velocity;
    }
    default:
        return 0;
    }
}

// The transitions: the riser, the falling sweep and the boom.
float sweep_sample(Voice &v, float &right, bool &stereo) {
    const NoteEvent &n = v.note;
    const double t = v.t, held = n.length;
    switch (n.kind) {
    case RISER:
    case DOWNSWEEP: {
        // Progress through the held length, kept at 1 afterwards so that the sweeps below stop at
        // their end values.
        double u = std::min(1.0, t / held);
        const bool up = n.kind == RISER;
        // The sweep is even in octaves, not in hertz. The riser goes from 200 to 8000 Hz and is
        // near 1265 Hz halfway; the falling sweep goes from 6000 to 150 Hz.
        float cutoff = static_cast<float>(up ? 200 * std::pow(40.0, u) : 6000 * std::pow(1 / 40.0, u));
        if (v.count % 16 == 0) {
            v.f1.set(cutoff, 0.55f);
            v.f2.set(cutoff * 1.08f, 0.55f);
        }
        v.f1.run(v.n1.next());
        v.f2.run(v.n2.next());
        // The riser grows with the square of the progress and is loudest at the end, where the
        // line below cuts it off. The falling sweep has a 10 ms attack and reaches zero by itself.
        float env = static_cast<float>(up ? u * u : std::pow(1 - u, 1.5) * std::min(1.0, t / 0.01));
        if (t > held) env = 0;
        // Climbs three octaves, from 110 to 880 Hz. The envelope is applied here and again to the
        // sum below, so the tone grows with the fourth power of the progress and comes forward
        // late.
        float tone = up ? sine(v.ph[0], 110 * std::pow(2.0, 3 * u) * DT) * 0.15f * env : 0;
        stereo = true;
        right = (v.f2.band + tone) * env * n.velocity;
        return (v.f1.band + tone) * env * n.velocity;
    }
    case BOOM: {
        // Falls from 90 Hz to 36 Hz; the level decays much more slowly than the pitch, so most of
        // the boom is the low note.
        double f = 36 * (1 + 1.5 * std::exp(-t / 0.08));
        float env = std::min(1.0f, static_cast<float>(t / 0.003)) * static_cast<float>(std::exp(-t / 2.2));
        return soft_clip(1.3f * sine(v.ph[0], f * DT)) * env * n.velocity;
    }
    default:
        return 0;
    }
}

// One sample of a voice, mono, or stereo through `right` (NaN-free, unscaled by MIX).
float voice_sample(Voice &v, const Automation &a, float &right, bool &stereo) {
    // Cleared first, so a kind that does not touch it counts as mono. `right` has a meaning only
    // when the flag comes back true.
    stereo = false;
    switch (v.note.kind) {
    case KICK:
    case CLAP:
    case SNARE:
    case HAT:
    case OPEN_HAT:
    case CRASH:
        return drum_sample(v, right, stereo);
    case BASS:
    case REESE:
        return bass_sample(v, a, right, stereo);
    case PAD:
    case ARP:
        return harmony_sample(v, a, right, stereo);
    case LEAD:
    case WHALE:
        return melody_sample(v);
    case DRONE:
    case PING:
    case BUBBLE:
        return atmosphere_sample(v);
    case RISER:
    case DOWNSWEEP:
    case BOOM:
        return sweep_sample(v, right, stereo);
    default:
        return 0;
    }
}

} // namespace

void render_mix(const Song &song, const std::vector<NoteEvent> &events, int64_t first, int64_t count,
                std::vector<float> &out) {
    out.assign(static_cast<size_t>(count) * 2, 0.0f);
    std::vector<Voice> voices;
    Reverb reverb;
    reverb.init(3.4, 1.9, 0.35);
    PingPong delay;
    // Six rows are three quarters of a beat, so the echoes follow the tempo: at 124 BPM that is
    // about 0.363 s, or 16004 samples.
    delay.init(static_cast<int>(6 * row_seconds(song) * SAMPLE_RATE + 0.5), 0.42f, 0.45f);
    // Kick times drive the ducking of the pads, bass and arpeggio.
    std::vector<int64_t> kicks;
    // Takes in kicks from before `first` as well. An excerpt that starts just after a kick is
    // therefore ducked as in the full mix, though that kick is not heard.
    for (const NoteEvent &e : events)
        if (e.kind == KICK) kicks.push_back(e.start);
    // Both indices only move forward, which is why the events must be sorted by start.
    size_t next_event = 0, next_kick = 0;
    while (next_event < events.size() && events[next_event].start < first) next_event++;
    // Ten seconds before the song's start, so nothing is ducked until the first kick.
    int64_t last_kick = -SAMPLE_RATE * 10;
    // Advances once per started voice, so the same song, events and range repeat the same noise.
    // An excerpt starts the sequence at its own first event and gets different noise from the full
    // render.
    uint32_t voice_seed = song.seed;

    float ducked[BLOCK * 2], straight[BLOCK * 2], reverb_send[BLOCK], delay_send[BLOCK];
    for (int64_t block = first; block < first + count; block += BLOCK) {
        const int n = static_cast<int>(std::min<int64_t>(BLOCK, first + count - block));
        // Start the voices whose events fall in this block.
        while (next_event < events.size() && events[next_event].start < block + n) {
            Voice v;
            v.note = events[next_event++];
            // Between 0 and 63, since earlier events were taken by earlier blocks or skipped: a
            // start of 1000 in the block at 960 waits 40 frames.
            v.wait = v.note.start - block;
            voice_seed = voice_seed * 747796405u + 2891336453u;
            // The lowest bit is forced on so that the state is never zero. The second source gets
            // a different state from the same seed, to keep the two stereo sides apart.
            v.n1.state = voice_seed | 1;
            v.n2.state = (voice_seed * 2654435761u) | 1;
            // Equal-power panning: -1 to 1 becomes an angle from 0 to a quarter turn. The centre
            // gives about 0.707 on both sides, hard left about 1 and 0, so the loudness holds as a
            // note moves.
            float p = (v.note.pan + 1) * static_cast<float>(M_PI) / 4;
            v.gain_l = std::cos(p) * 1.41421356f * 0.7071f;
            v.gain_r = std::sin(p) * 1.41421356f * 0.7071f;
            voices.push_back(v);
        }
        // The arrangement at this moment.
        const double row = (block / static_cast<double>(SAMPLE_RATE)) / row_seconds(song);
        // The last section stands in for rows past the end of the map. There must be at least one
        // section, which load_song ensures.
        const Section *section = &song.sections.back();
        for (const Section &s : song.sections)
            if (row < (s.last + 1) * 64.0) {
                section = &s;
                break;
            }
        const double progress = std::clamp((row - section->first * 64.0) / ((section->last - section->first + 1) * 64.0), 0.0, 1.0);
        Automation a;
        a.energy = static_cast<float>(section->energy);
        a.pad_cutoff = 700 + 4200 * a.energy;
        a.arp_cutoff = 900 + 5000 * a.energy;
        // The filters start below the section's normal setting and end above it: the pad goes from
        // 0.6 to 1.5 times, the arpeggio from 0.35 to 1.45 times.
        if (section->parts.count("riser")) {
            a.pad_cutoff *= static_cast<float>(0.6 + 0.9 * progress);
            a.arp_cutoff *= static_cast<float>(0.35 + 1.1 * progress);
        }
        // These two come last because they replace the pad cutoff outright, whatever energy and
        // riser have made of it. The opening section goes from 260 to 1760 Hz, a final one from
        // 1500 down to 600 Hz. The arpeggio keeps its setting.
        if (section->first == 0) a.pad_cutoff = static_cast<float>(260 + 1500 * progress);
        if (section->parts.count("final")) a.pad_cutoff = static_cast<float>(1500 - 900 * progress);

        std::fill(ducked, ducked + 2 * n, 0.0f);
        std::fill(straight, straight + 2 * n, 0.0f);
        std::fill(reverb_send, reverb_send + n, 0.0f);
        std::fill(delay_send, delay_send + n, 0.0f);
        for (Voice &v : voices) {
            const KindMix &mix = MIX[v.note.kind];
            float *bus = mix.ducked ? ducked : straight;
            // A voice ends twice its release after its held length, faded over the last
            // 5 ms so that whatever is left of it never ends in a click.
            const double end = v.note.length + 2 * std::max(mix.release, v.note.release) + 0.05;
            for (int i = 0; i < n; i++) {
                // The voice's clock stands still while it waits, so its first sample falls on the
                // exact start frame.
                if (v.wait > 0) {
                    v.wait--;
                    continue;
                }
                // A pad held for 1 s with the release of 1.6 ends at 1 + 3.2 + 0.05 = 4.25 s. The
                // buses were cleared beforehand, so the rest of the block simply gets nothing from
                // this voice.
                if (v.t >= end) {
                    v.done = true;
                    break;
                }
                float right = 0;
                bool stereo = false;
                float fade = v.t > end - 0.005 ? static_cast<float>((end - v.t) / 0.005) : 1.0f;
                // Must be called exactly once per frame, because the call moves the voice's
                // oscillators, filters and noise along.
                float left = voice_sample(v, a, right, stereo) * mix.level * fade;
                // `left` already includes the level and the fade, so a mono copy must not be
                // scaled again; a separate right side still needs both.
                if (!stereo) right = left;
                else right *= mix.level * fade;
                float l = left * v.gain_l, r = right * v.gain_r;
                bus[i * 2] += l;
                bus[i * 2 + 1] += r;
                // The sends are mono and taken before the ducking, so echoes and reverb of a
                // ducked voice do not dip with the kick.
                reverb_send[i] += (l + r) * mix.reverb;
                delay_send[i] += (l + r) * mix.delay;
                v.t += DT;
                v.count++;
            }
        }
        // Done after the loop, since erasing inside it would invalidate the reference being used.
        voices.erase(std::remove_if(voices.begin(), voices.end(), [](const Voice &v) { return v.done; }), voices.end());

        for (int i = 0; i < n; i++) {
            const int64_t s = block + i;
            while (next_kick < kicks.size() && kicks[next_kick] <= s) last_kick = kicks[next_kick++];
            double since = static_cast<double>(s - last_kick) / SAMPLE_RATE;
            // The gain dips within 4 ms to about 0.47 and then recovers with a time constant of
            // 120 ms: 120 ms after the kick it is back at about 0.80. The short ramp avoids a step
            // in the signal.
            float duck = 1 - 0.55f * static_cast<float>(std::min(1.0, since / 0.004) * std::exp(-since / 0.12));
            // Drops the tiny remainder of the curve, so music without recent kicks passes at
            // exactly full level.
            if (since > 1.0) duck = 1;
            float dl, dr, rl, rr;
            delay.process(delay_send[i], dl, dr);
            // The delay has to run first because its echoes feed the reverb, which blurs the
            // repeats into the same space.
            reverb.process(reverb_send[i] * 0.5f + (dl + dr) * 0.15f, rl, rr);
            // `s` counts frames from the start of the song, while `out` begins at `first`.
            float *o = &out[static_cast<size_t>(s - first) * 2];
            o[0] = straight[i * 2] + ducked[i * 2] * duck + dl * 0.5f + rl * 0.9f;
            o[1] = straight[i * 2 + 1] + ducked[i * 2 + 1] * duck + dr * 0.5f + rr * 0.9f;
        }
    }
}
