// meridel-bench: plays the show headless on a fixed clock and reports frame times, the cost
// of each pass and the frame's CPU work, as a table and one "BENCH key=value ..." line.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tools/bench/bench.h"
#include "tools/capture/capture.h"

namespace {

// Runs one benchmark from the command line to the report. The fresh starts are measured first,
// then the show is loaded, the probes are set up and the frames are rendered one after another.
// Each frame's wall time and probe figures go through add_frame into the series of a Run, and both
// printers take their figures from that Run. A stop request ends the frame loop early but still
// leads to a report; a GL error ends the run without one.
constexpr int BAR_WIDTH = 30;
// Indexed by AspectChoice, so the order has to follow that enum; starts.cpp keeps a like table for
// the arguments it passes on.
const char *const ASPECT_NAMES[] = {"4:3", "16:10", "16:9"};
const char *const TIMING_NAMES[] = {"none", "timer_query", "finish"};

// Keeps the single values beside their sum, because quantiles need the whole sample. Values go in
// through add, or the two drift apart.
struct Series {
    std::vector<double> values;
    double sum = 0.0;
    void add(double v) {
        values.push_back(v);
        sum += v;
    }
    double mean() const { return values.empty() ? 0.0 : sum / static_cast<double>(values.size()); }
};

// What the run measured, frame by frame, and how it started.
struct Run {
    StartTimes start;
    // loadMs and timing have no initial value; main sets both before the reports read them.
    double loadMs;
    StartsResult starts;
    PassTiming timing;
    int64_t done = 0;
    Series frameMs, triangles, fullscreenPasses, cpuTotal, passGpu[PROBE_PASS_COUNT], passSubmit[PROBE_PASS_COUNT],
        cpu[PROBE_COUNT];
    int64_t calls[PROBE_COUNT] = {};
};

void add_frame(Run &run, double frameMs, const FrameProbes &probes) {
    run.frameMs.add(frameMs);
    // A count of -1 means the driver could not count. Leaving it out keeps it from pulling the
    // mean down, and the printers know a run without counts by its empty series.
    if (probes.triangles >= 0) run.triangles.add(static_cast<double>(probes.triangles));
    run.fullscreenPasses.add(probes.tallies[TALLY_FULLSCREEN_PASSES]);
    double cpuSum = 0.0;
    for (int id = 0; id < PROBE_COUNT; id++) {
        run.calls[id] += probes.calls[id];
        // Ids below PROBE_PASS_COUNT are passes, the rest CPU work. Just the latter enter cpuSum,
        // so the CPU total leaves out the passSubmit figures.
        if (id < PROBE_PASS_COUNT) {
            run.passGpu[id].add(probes.passGpu[id]);
            run.passSubmit[id].add(probes.passSubmit[id]);
        } else {
            run.cpu[id].add(probes.cpu[id]);
            cpuSum += probes.cpu[id];
        }
    }
    run.cpuTotal.add(cpuSum);
}

// Plays the frames of the clock, with a progress bar on a terminal. False on a GL error.
bool play_frames(const BenchOptions &options, Run &run) {
    int64_t frames = capture_frame_count(options.firstRow, options.lastRow, options.fps);
    bool terminal = isatty(STDERR_FILENO) != 0 && !options.quiet;
    double runStart = platSeconds(), lastShown = -1.0;
    // The stop request is looked at between frames, so a frame under way is still finished and
    // counted in done.
    for (; run.done < frames && !stopRequested; run.done++) {
        double row = capture_frame_row(options.firstRow, options.fps, run.done);
        bench_probes_begin_frame();
        // Just the render lies between t0 and t1: clearing the probes and collecting their results
        // stay out of the frame time.
        double t0 = platSeconds();
        unsigned glError = capture_render(row);
        double t1 = platSeconds();
        if (glError != 0) {
            std::fprintf(stderr, "\nmeridel-bench: GL error 0x%x in the frame at row %.3f\n", glError, row);
            return false;
        }
        FrameProbes probes;
        bench_probes_end_frame(&probes);
        add_frame(run, (t1 - t0) * 1000.0, probes);
        // Redrawn no sooner than 0.2 s after the last time, except at the final frame, so that the
        // bar ends full. The loop counts this frame after its body, hence done + 1.
        if (terminal && (t1 - lastShown > 0.2 || run.done + 1 == frames)) {
            char line[256];
            progress_line(line, sizeof line, run.done + 1, frames, t1 - runStart, BAR_WIDTH);
            std::fprintf(stderr, "\r%s\033[K", line);
            lastShown = t1;
        }
    }
    if (terminal) std::fprintf(stderr, "\n");
    if (stopRequested)
        std::fprintf(stderr, "meridel-bench: stopped after %lld of %lld frames\n", static_cast<long long>(run.done),
                     static_cast<long long>(frames));
    return true;
}

void print_table(const BenchOptions &options, const Run &run) {
    double median = bench_quantile(run.frameMs.values, 0.5), p95 = bench_quantile(run.frameMs.values, 0.95);
    double worst = bench_quantile(run.frameMs.values, 1.0);
    // Frames over total time, not the mean of the single rates: frames of 10 ms and 30 ms give 2 /
    // 0.040 = 50 fps, where averaging 100 and 33.3 would give 66.7.
    double fpsMean = run.frameMs.sum > 0 ? run.done / (run.frameMs.sum / 1000.0) : 0.0;
    // Divisor for the calls a frame; 1 when no frame was played, so that nothing is divided by
    // zero.
    double n = run.done > 0 ? static_cast<double>(run.done) : 1.0;

    std::printf("meridel-bench: rows %d:%d at %g fps, %dx%d (%s): %lld frames\n", options.firstRow, options.lastRow,
                options.fps, options.width, options.height, ASPECT_NAMES[options.aspect],
                static_cast<long long>(run.done));
    std::printf("frame time      median %.3f ms (%.1f fps), p95 %.3f ms, max %.3f ms; mean %.1f fps\n", median,
                median > 0 ? 1000.0 / median : 0.0, p95, worst, fpsMean);
    if (!run.triangles.values.empty())
        std::printf("frame work      %.0f triangles (max %.0f), %.2f full-screen passes a frame\n", run.triangles.mean(),
                    bench_quantile(run.triangles.values, 1.0), run.fullscreenPasses.mean());
    else
        std::printf("frame work      triangles not counted (no primitive queries), %.2f full-screen passes a frame\n",
                    run.fullscreenPasses.mean());
    std::printf("loading         %.0f ms to the content (context %.0f ms, content %.0f ms), warm-up frame %.0f ms\n",
                run.loadMs, run.start.context * 1000.0, run.start.content * 1000.0, run.start.warmup * 1000.0);
    if (run.starts.runs > 0)
        std::printf("fresh starts    cold %.0f ms (after a %d s pause), warm %.0f ms (right after one); medians of "
                    "%d each\n",
                    run.starts.coldMs, options.pauseSeconds, run.starts.warmMs, run.starts.runs);
    const char *gpuHeading = run.timing == PASS_TIMING_TIMER_QUERY ? "GPU ms (timer query)"
                             : run.timing == PASS_TIMING_FINISH    ? "ms (glFinish before and after)"
                                                                   : "GPU ms (no timer queries; try --pass-times)";
    std::printf("\n%-15s %-30s %s\n", "pass, mean", gpuHeading, "CPU ms from start to end");
    for (int id = 0; id < PROBE_PASS_COUNT; id++)
        std::printf("%-15s %-30.3f %.3f\n", bench_probe_name(static_cast<ProbeId>(id)), run.passGpu[id].mean(),
                    run.passSubmit[id].mean());
    std::printf("\n%-15s %-10s %-10s %s\n", "CPU work", "mean ms", "p95 ms", "calls a frame");
    for (int id = PROBE_PASS_COUNT; id < PROBE_COUNT; id++)
        std::printf("%-15s %-10.4f %-10.4f %.1f\n", bench_probe_name(static_cast<ProbeId>(id)), run.cpu[id].mean(),
                    bench_quantile(run.cpu[id].values, 0.95), run.calls[id] / n);
    // This p95 is taken over the per-frame sums. It is not the sum of the p95 values above, whose
    // slow frames may differ.
    std::printf("%-15s %-10.4f %-10.4f (probe overhead %.0f ns a call, taken off)\n\n", "total", run.cpuTotal.mean(),
                bench_quantile(run.cpuTotal.values, 0.95), bench_probe_overhead_ns());
}

void print_bench_line(const BenchOptions &options, const Run &run) {
    double median = bench_quantile(run.frameMs.values, 0.5), p95 = bench_quantile(run.frameMs.values, 0.95);
    double worst = bench_quantile(run.frameMs.values, 1.0);
    double fpsMean = run.frameMs.sum > 0 ? run.done / (run.frameMs.sum / 1000.0) : 0.0;
    // -1 marks triangles that were not counted, in the maximum too; print_table says it in words.
    double trianglesMean = run.triangles.values.empty() ? -1.0 : run.triangles.mean();
    std::string line;
    char field[128];
    // Each piece is formatted in field and cut at 127 characters, so a new key is better given its
    // own call than added to a long format.
    auto add = [&](const char *format, auto... values) {
        std::snprintf(field, sizeof field, format, values...);
        line += field;
    };
    add("BENCH frames=%lld rows=%d:%d fps=%g size=%dx%d aspect=%s", static_cast<long long>(run.done),
        options.firstRow, options.lastRow, options.fps, options.width, options.height, ASPECT_NAMES[options.aspect]);
    add(" frame_ms_median=%.3f frame_ms_p95=%.3f frame_ms_max=%.3f fps_median=%.2f fps_mean=%.2f", median, p95, worst,
        median > 0 ? 1000.0 / median : 0.0, fpsMean);
    add(" triangles=%.0f triangles_max=%.0f fullscreen_passes=%.2f", trianglesMean,
        trianglesMean >= 0 ? bench_quantile(run.triangles.values, 1.0) : -1.0, run.fullscreenPasses.mean());
    add(" load_ms=%.1f warmup_ms=%.1f", run.loadMs, run.start.warmup * 1000.0);
    // These keys are absent when no start was measured, so a reader of the line has to find keys
    // by name, not by position.
    if (run.starts.runs > 0)
        add(" load_cold_ms=%.1f load_warm_ms=%.1f load_starts=%d load_pause_s=%d", run.starts.coldMs,
            run.starts.warmMs, run.starts.runs, options.pauseSeconds);
    add(" cpu_ms_mean=%.4f cpu_ms_p95=%.4f", run.cpuTotal.mean(), bench_quantile(run.cpuTotal.values, 0.95));
    for (int id = PROBE_PASS_COUNT; id < PROBE_COUNT; id++)
        add(" cpu_%s_ms=%.4f", bench_probe_name(static_cast<ProbeId>(id)), run.cpu[id].mean());
    add(" pass_timing=%s", TIMING_NAMES[run.timing]);
    for (int id = 0; id < PROBE_PASS_COUNT; id++)
        add(" pass_%s_ms=%.3f", bench_probe_name(static_cast<ProbeId>(id)), run.passGpu[id].mean());
    for (int id = 0; id < PROBE_PASS_COUNT; id++)
        add(" pass_%s_cpu_ms=%.3f", bench_probe_name(static_cast<ProbeId>(id)), run.passSubmit[id].mean());
    std::printf("%s\n", line.c_str());
}

} // namespace

int main(int argc, char **argv) {
    double programStart = platSeconds();
    BenchOptions options;
    char error[512];
    if (!bench_parse_args(argc, argv, &options, error, sizeof error)) {
        std::fprintf(stderr, "meridel-bench: %s\nTry 'meridel-bench --help' for more information.\n", error);
        return 2;
    }
    if (options.help) {
        std::fputs(BENCH_USAGE, stdout);
        return 0;
    }
    catch_stop_signals();

    // Fresh starts first, before this process holds its own content; its own loading is
    // timed from their end.
    Run run;
    // Each start runs this program with --load-only but without --starts, so its own count is the
    // default 3. The loadOnly test is what keeps it from launching a series in turn.
    if (!options.loadOnly && options.starts > 0) {
        if (!bench_measure_starts("/proc/self/exe", options, &run.starts, error, sizeof error)) {
            std::fprintf(stderr, "meridel-bench: %s\n", error);
            return 1;
        }
        programStart = platSeconds();
    }
    if (!capture_start(options.width, options.height, options.aspect, &run.start)) {
        std::fprintf(stderr, "meridel-bench: no OpenGL context (is DISPLAY set?) or no sync tracks in data/sync\n");
        return 1;
    }
    // From the program's start to the content being ready: the demo's loading, less the dialog.
    run.loadMs = (platSeconds() - programStart - run.start.warmup) * 1000.0;
    // load_once searches for this prefix, reads the number after it and requires exit code 0, so a
    // change here has to be matched there.
    if (options.loadOnly) {
        std::printf("%s%.1f\n", LOAD_ONLY_PREFIX, run.loadMs);
        return 0;
    }
    // Comes after loadMs is taken, so that measuring the probe overhead does not count as loading.
    run.timing = bench_probes_start(options.passTimes);
    bool played = play_frames(options, run);
    // Stands before the test of played, so the probes are stopped after a GL error too.
    // print_table still asks for the probe overhead after this.
    bench_probes_stop();
    if (!played) return 1;
    print_table(options, run);
    print_bench_line(options, run);
    // 130 is the shell's code for a program ended by Ctrl-C (128 + signal 2).
    return stopRequested ? 130 : 0;
}
