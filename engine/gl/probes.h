// Timing probes: marks around the frame's passes and around its per-frame CPU work, which a
// measuring program (the benchmark) hooks. Without a hook a mark costs one test of a null
// pointer, and a hook only reads clocks and GL timers: nothing it does changes the picture.
#pragma once

enum ProbeId {
    // Passes of the frame, in order; each is a stretch of GL work.
    PROBE_SHADOW, PROBE_SCENE, PROBE_SSAO, PROBE_COMBINE, PROBE_GLOW, PROBE_DSTRUKT, PROBE_LOGO,
    // CPU work inside the passes; these nest inside a pass and never inside each other.
    PROBE_MORPH, PROBE_TUNNEL, PROBE_PARTICLE_KEYS, PROBE_SPRITES, PROBE_TRACKS,
    PROBE_COUNT
};
constexpr int PROBE_PASS_COUNT = PROBE_LOGO + 1;

// Called with begin true at the start of a probed stretch and false at its end.
using ProbeHook = void (*)(ProbeId id, bool begin);
inline ProbeHook tackProbeHook = nullptr;

inline void tackProbeBegin(ProbeId id) {
    if (tackProbeHook) tackProbeHook(id, true);
}
inline void tackProbeEnd(ProbeId id) {
    if (tackProbeHook) tackProbeHook(id, false);
}

// Things of a frame that a measuring program counts: quads drawn over the whole of their
// target (each is a full-screen pass, whatever the target's size).
enum ProbeTally { TALLY_FULLSCREEN_PASSES, TALLY_COUNT };
using ProbeTallyHook = void (*)(ProbeTally what, int n);
inline ProbeTallyHook tackProbeTallyHook = nullptr;

inline void tackProbeTally(ProbeTally what, int n = 1) {
    if (tackProbeTallyHook) tackProbeTallyHook(what, n);
}
