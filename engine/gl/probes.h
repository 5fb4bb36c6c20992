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
