// The benchmark: the show played headless on a fixed clock, frame times, the cost of each
// pass and of the frame's CPU work, gathered through the engine's timing probes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gl/probes.h"
#include "tools/capture/offscreen.h"

struct BenchOptions {
    int32_t width = 640, height = 360;
    int32_t firstRow = 0, lastRow = 4224;
    double fps = 60.0;
    AspectChoice aspect = ASPECT_16_9;
    bool passTimes = false; // time passes by waiting for each (glFinish), not with GL timers
    bool quiet = false;
    bool help = false;
    // Loading as a viewer meets it: fresh processes, each after a pause (cold) and once more
    // right after it (warm), before the run itself.
    int32_t starts = 3;
    int32_t pauseSeconds = 3;
    bool loadOnly = false; // load, print the loading time and end: one of those starts
};

extern const char *const BENCH_USAGE;
// False with a message in error for an argument it cannot use.
bool bench_parse_args(int argc, char **argv, BenchOptions *options, char *error, int errorSize);

// Loading of fresh processes of this program, in milliseconds (medians); -1 where none ran.
struct StartsResult {
    double coldMs = -1.0, warmMs = -1.0;
    int32_t runs = 0;
};
// Starts `program` with --load-only options.starts times after a pause and once more at once
// after each, and reads the loading time each prints. False with a message in error when a
// start fails; a stop request ends the series early with what it has.
bool bench_measure_starts(const char *program, const BenchOptions &options, StartsResult *result, char *error,
                          int errorSize);
// The line a --load-only start prints, and how the series reads it.
constexpr const char *LOAD_ONLY_PREFIX = "LOAD load_ms=";

// How passes are timed.
enum PassTiming { PASS_TIMING_NONE, PASS_TIMING_TIMER_QUERY, PASS_TIMING_FINISH };

// What one frame's probes measured, in milliseconds.
struct FrameProbes {
    double passGpu[PROBE_PASS_COUNT];    // timer query, or the glFinish-bracketed wall time
    double passSubmit[PROBE_PASS_COUNT]; // CPU time from the pass's start to its end
    double cpu[PROBE_COUNT];             // CPU work, probe overhead taken off
    int32_t calls[PROBE_COUNT];
    int32_t tallies[TALLY_COUNT];
    // Primitives the frame handed to the rasteriser (a quad counts as two triangles); -1 when
    // the driver cannot count them.
    int64_t triangles;
};

// Sets the probe hook up: GL timer queries when the driver has them (and timing is not
// PASS_TIMING_FINISH), and the probe's own overhead measured. Returns the pass timing in use.
PassTiming bench_probes_start(bool passTimes);
// Clears the counters before a frame.
void bench_probes_begin_frame();
// Collects the frame's results once it has finished.
void bench_probes_end_frame(FrameProbes *frame);
// Nanoseconds one begin and end pair adds to a measured CPU stretch.
double bench_probe_overhead_ns();
void bench_probes_stop();

// Order statistics of a sample (sorted copy): the q-quantile (0..1) by nearest rank.
double bench_quantile(std::vector<double> values, double q);
// Short lower-case names of the probes ("shadow", "particle_keys"), as in the BENCH line.
const char *bench_probe_name(ProbeId id);
