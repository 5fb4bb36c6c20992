// The benchmark's probe hook: GL timer queries or glFinish brackets around the passes, the
// monotonic clock around the CPU work.
#include <time.h>

#include <algorithm>
#include <cstring>

#include "engine/gl/extensions.h"
#include "tools/bench/bench.h"

namespace {

// Timer-query entry points, fetched by name: the engine's table does not carry them.
using GenQueries = void (*)(GLsizei, GLuint *);
using BeginQuery = void (*)(GLenum, GLuint);
using EndQuery = void (*)(GLenum);
using GetQueryObjectui64v = void (*)(GLuint, GLenum, GLuint64 *);

// One reading is in whole nanoseconds; the mean over this many pairs resolves fractions of one.
constexpr int CALIBRATION_PAIRS = 200000;

// Written by the hook during a frame and read after it; the benchmark is single-threaded.
struct ProbeState {
    PassTiming timing;
    GenQueries genQueries;
    BeginQuery beginQuery;
    EndQuery endQuery;
    GetQueryObjectui64v getQueryResult;
    GLuint queries[PROBE_PASS_COUNT];
    GLuint primitivesQuery; // 0 without GL_PRIMITIVES_GENERATED
    bool primitivesCounting;
    int32_t tallies[TALLY_COUNT];
    // Tells which queries were issued this frame, so that end_frame does not read an earlier
    // frame's result or an object never begun.
    bool queried[PROBE_PASS_COUNT];
    // One start time per probe: different probes may overlap, but a probe begun again before its
    // end loses its first start.
    int64_t started[PROBE_COUNT];
    int64_t sum[PROBE_COUNT]; // nanoseconds this frame
    int32_t calls[PROBE_COUNT];
    double overheadNs;
};
ProbeState state;

// The monotonic clock does not jump when the system time is set, so differences of two readings
// stay meaningful.
int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void probe_hook(ProbeId id, bool begin) {
    if (id < PROBE_PASS_COUNT) {
        // Drains the GPU at both ends: at the begin, earlier work is finished before the clock is
        // read; at the end, the pass's own work is finished and so counted.
        if (state.timing == PASS_TIMING_FINISH) glFinish();
        if (state.timing == PASS_TIMING_TIMER_QUERY) {
            // OpenGL allows one active GL_TIME_ELAPSED query at a time, so in this mode passes
            // must not nest.
            if (begin) state.beginQuery(GL_TIME_ELAPSED, state.queries[id]);
            else state.endQuery(GL_TIME_ELAPSED);
            state.queried[id] = true;
        }
    }
    int64_t t = now_ns();
    if (begin) {
        state.started[id] = t;
    } else {
        // Adds up, so a probe entered several times in a frame reports their total, with calls
        // holding how many.
        state.sum[id] += t - state.started[id];
        state.calls[id]++;
    }
}

void tally_hook(ProbeTally what, int n) { state.tallies[what] += n; }

} // namespace

PassTiming bench_probes_start(bool passTimes) {
    // Starts from zeros, so queries that are not generated below keep the name 0, which the later
    // code tests.
    state = ProbeState{};
    state.genQueries = reinterpret_cast<GenQueries>(tackGetProc("glGenQueries"));
    state.beginQuery = reinterpret_cast<BeginQuery>(tackGetProc("glBeginQuery"));
    state.endQuery = reinterpret_cast<EndQuery>(tackGetProc("glEndQuery"));
    state.getQueryResult = reinterpret_cast<GetQueryObjectui64v>(tackGetProc("glGetQueryObjectui64v"));
    // A driver may return an address for a function it does not support, so the extension is asked
    // for as well.
    bool timers = state.genQueries && state.beginQuery && state.endQuery && state.getQueryResult &&
                  tackHasExtension("GL_ARB_timer_query");
    if (passTimes) state.timing = PASS_TIMING_FINISH;
    else if (timers) state.timing = PASS_TIMING_TIMER_QUERY;
    else state.timing = PASS_TIMING_NONE;
    if (state.timing == PASS_TIMING_TIMER_QUERY) state.genQueries(PROBE_PASS_COUNT, state.queries);
    // Primitive counts need OpenGL 3.0 (or transform feedback); the queries' entry points are those of 1.5.
    if (state.genQueries && state.beginQuery && state.endQuery && state.getQueryResult &&
        (tackHasExtension("GL_EXT_transform_feedback") || tackGetProc("glBeginTransformFeedback")))
        state.genQueries(1, &state.primitivesQuery);
    tackProbeTallyHook = tally_hook;

    // What an empty begin and end pair measures: taken off every CPU stretch.
    tackProbeHook = probe_hook;
    // Runs with the timing mode already chosen and the hook installed, so the pairs take the same
    // path as real probes.
    for (int i = 0; i < CALIBRATION_PAIRS; i++) {
        tackProbeBegin(PROBE_TRACKS);
        tackProbeEnd(PROBE_TRACKS);
    }
    // For example, 8000000 ns over 200000 pairs gives 40 ns a pair.
    state.overheadNs = static_cast<double>(state.sum[PROBE_TRACKS]) / CALIBRATION_PAIRS;
    // Wipes the calibration's sums and calls, which would otherwise count into the first frame.
    bench_probes_begin_frame();
    return state.timing;
}

void bench_probes_begin_frame() {
    std::memset(state.tallies, 0, sizeof state.tallies);
    // Beginning a query that is already active is a GL error. The flag lets this be called again,
    // as after bench_probes_start, without an end_frame in between.
    if (state.primitivesQuery && !state.primitivesCounting) {
        state.beginQuery(GL_PRIMITIVES_GENERATED, state.primitivesQuery);
        state.primitivesCounting = true;
    }
    std::memset(state.sum, 0, sizeof state.sum);
    std::memset(state.calls, 0, sizeof state.calls);
    std::memset(state.queried, 0, sizeof state.queried);
}

void bench_probes_end_frame(FrameProbes *frame) {
    // -1 means not counted, distinct from a frame that drew 0 triangles.
    frame->triangles = -1;
    if (state.primitivesCounting) {
        state.endQuery(GL_PRIMITIVES_GENERATED);
        state.primitivesCounting = false;
        GLuint64 primitives = 0;
        // GL_QUERY_RESULT waits until the GPU has the answer, so this call can block; it comes
        // after the frame's probes have ended.
        state.getQueryResult(state.primitivesQuery, GL_QUERY_RESULT, &primitives);
        frame->triangles = static_cast<int64_t>(primitives);
    }
    std::memcpy(frame->tallies, state.tallies, sizeof state.tallies);
    for (int id = 0; id < PROBE_COUNT; id++) {
        frame->calls[id] = state.calls[id];
        double ms = state.sum[id] * 1e-6;
        if (id < PROBE_PASS_COUNT) {
            frame->passSubmit[id] = ms;
            frame->passGpu[id] = 0.0;
            // Between two glFinish calls the CPU clock spans the GPU work too, so submit and GPU
            // time are the same number here.
            if (state.timing == PASS_TIMING_FINISH) frame->passGpu[id] = ms;
            if (state.timing == PASS_TIMING_TIMER_QUERY && state.queried[id]) {
                GLuint64 elapsed = 0;
                state.getQueryResult(state.queries[id], GL_QUERY_RESULT, &elapsed);
                frame->passGpu[id] = static_cast<double>(elapsed) * 1e-6;
            }
        } else {
            // With 40 ns of overhead, 3 calls measuring 500 ns in all give 500 - 120 = 380 ns, or
            // 0.00038 ms. A stretch shorter than the mean overhead would go negative and is held
            // at 0.
            double corrected = ms - state.calls[id] * state.overheadNs * 1e-6;
            frame->cpu[id] = corrected > 0 ? corrected : 0.0;
        }
    }
}

double bench_probe_overhead_ns() { return state.overheadNs; }

void bench_probes_stop() {
    // A frame may have been begun and not ended; its query is closed before the hooks go.
    if (state.primitivesCounting) state.endQuery(GL_PRIMITIVES_GENERATED);
    state.primitivesCounting = false;
    tackProbeHook = nullptr;
    tackProbeTallyHook = nullptr;
}

// Takes a copy because it sorts; the caller's frame order is kept.
double bench_quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    double rank = q * static_cast<double>(values.size());
    // Nearest rank, rounded up: 10 values at q 0.95 give rank 9.5, so index 9, the largest; 4
    // values at 0.5 give rank 2, so index 1. Adding slightly less than 1 keeps a whole rank that
    // came out a hair too high from moving up one.
    size_t index = rank <= 1.0 ? 0 : static_cast<size_t>(rank + 0.999999) - 1;
    return values[std::min(index, values.size() - 1)];
}

const char *bench_probe_name(ProbeId id) {
    // Indexed by ProbeId, so the order must follow that enum.
    static const char *const names[PROBE_COUNT] = {"shadow", "scene",  "ssao",          "combine", "glow",  "dstrukt",
                                                   "logo",   "morph", "tunnel", "particle_keys", "sprites", "tracks"};
    return id >= 0 && id < PROBE_COUNT ? names[id] : "?";
}
