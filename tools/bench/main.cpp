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

constexpr int BAR_WIDTH = 30;
const char *const ASPECT_NAMES[] = {"4:3", "16:10", "16:9"};
const char *const TIMING_NAMES[] = {"none", "timer_query", "finish"};

struct Series {
    std::vector<double> values;
    double sum = 0.0;
    void add(double v) {
        values.push_back(v);
        sum += v;
    }
    double mean() const { return values.empty() ? 0.0 : sum / static_cast<double>(values.size()); }
};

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

    StartTimes start;
    if (!capture_start(options.width, options.height, options.aspect, &start)) {
        std::fprintf(stderr, "meridel-bench: no OpenGL context (is DISPLAY set?) or no sync tracks in data/sync\n");
        return 1;
    }
    // From the program's start to the content being ready: the demo's loading, less the dialog.
    double loadMs = (platSeconds() - programStart - start.warmup) * 1000.0;
    PassTiming timing = bench_probes_start(options.passTimes);

    int64_t frames = capture_frame_count(options.firstRow, options.lastRow, options.fps);
    Series frameMs, triangles, fullscreenPasses, cpuTotal, passGpu[PROBE_PASS_COUNT], passSubmit[PROBE_PASS_COUNT], cpu[PROBE_COUNT];
    int64_t calls[PROBE_COUNT] = {};
    bool terminal = isatty(STDERR_FILENO) != 0 && !options.quiet;
    double runStart = platSeconds(), lastShown = -1.0;
    int64_t done = 0;
    for (; done < frames && !stopRequested; done++) {
        double row = capture_frame_row(options.firstRow, options.fps, done);
        bench_probes_begin_frame();
        double t0 = platSeconds();
        unsigned glError = capture_render(row);
        double t1 = platSeconds();
        if (glError != 0) {
            std::fprintf(stderr, "\nmeridel-bench: GL error 0x%x in the frame at row %.3f\n", glError, row);
            return 1;
        }
        FrameProbes probes;
        bench_probes_end_frame(&probes);
        frameMs.add((t1 - t0) * 1000.0);
        if (probes.triangles >= 0) triangles.add(static_cast<double>(probes.triangles));
        fullscreenPasses.add(probes.tallies[TALLY_FULLSCREEN_PASSES]);
        double cpuSum = 0.0;
        for (int id = 0; id < PROBE_COUNT; id++) {
            calls[id] += probes.calls[id];
            if (id < PROBE_PASS_COUNT) {
                passGpu[id].add(probes.passGpu[id]);
                passSubmit[id].add(probes.passSubmit[id]);
            } else {
                cpu[id].add(probes.cpu[id]);
                cpuSum += probes.cpu[id];
            }
        }
        cpuTotal.add(cpuSum);
        if (terminal && (t1 - lastShown > 0.2 || done + 1 == frames)) {
            char line[256];
            progress_line(line, sizeof line, done + 1, frames, t1 - runStart, BAR_WIDTH);
            std::fprintf(stderr, "\r%s\033[K", line);
            lastShown = t1;
        }
    }
    if (terminal) std::fprintf(stderr, "\n");
    bench_probes_stop();
    if (stopRequested) std::fprintf(stderr, "meridel-bench: stopped after %lld of %lld frames\n",
                                    static_cast<long long>(done), static_cast<long long>(frames));

    double median = bench_quantile(frameMs.values, 0.5), p95 = bench_quantile(frameMs.values, 0.95);
    double worst = bench_quantile(frameMs.values, 1.0);
    double fpsMean = frameMs.sum > 0 ? done / (frameMs.sum / 1000.0) : 0.0;
    double n = done > 0 ? static_cast<double>(done) : 1.0;

    std::printf("meridel-bench: rows %d:%d at %g fps, %dx%d (%s): %lld frames\n", options.firstRow, options.lastRow,
                options.fps, options.width, options.height, ASPECT_NAMES[options.aspect], static_cast<long long>(done));
    std::printf("frame time      median %.3f ms (%.1f fps), p95 %.3f ms, max %.3f ms; mean %.1f fps\n", median,
                median > 0 ? 1000.0 / median : 0.0, p95, worst, fpsMean);
    double trianglesMean = triangles.values.empty() ? -1.0 : triangles.mean();
    if (trianglesMean >= 0)
        std::printf("frame work      %.0f triangles (max %.0f), %.2f full-screen passes a frame\n", trianglesMean,
                    bench_quantile(triangles.values, 1.0), fullscreenPasses.mean());
    else
        std::printf("frame work      triangles not counted (no primitive queries), %.2f full-screen passes a frame\n",
                    fullscreenPasses.mean());
    std::printf("loading         %.0f ms to the content (context %.0f ms, content %.0f ms), warm-up frame %.0f ms\n",
                loadMs, start.context * 1000.0, start.content * 1000.0, start.warmup * 1000.0);
    const char *gpuHeading = timing == PASS_TIMING_TIMER_QUERY ? "GPU ms (timer query)"
                             : timing == PASS_TIMING_FINISH    ? "ms (glFinish before and after)"
                                                               : "GPU ms (no timer queries; try --pass-times)";
    std::printf("\n%-15s %-30s %s\n", "pass, mean", gpuHeading, "CPU ms from start to end");
    for (int id = 0; id < PROBE_PASS_COUNT; id++)
        std::printf("%-15s %-30.3f %.3f\n", bench_probe_name(static_cast<ProbeId>(id)), passGpu[id].mean(),
                    passSubmit[id].mean());
    std::printf("\n%-15s %-10s %-10s %s\n", "CPU work", "mean ms", "p95 ms", "calls a frame");
    for (int id = PROBE_PASS_COUNT; id < PROBE_COUNT; id++)
        std::printf("%-15s %-10.4f %-10.4f %.1f\n", bench_probe_name(static_cast<ProbeId>(id)), cpu[id].mean(),
                    bench_quantile(cpu[id].values, 0.95), calls[id] / n);
    std::printf("%-15s %-10.4f %-10.4f (probe overhead %.0f ns a call, taken off)\n\n", "total", cpuTotal.mean(),
                bench_quantile(cpuTotal.values, 0.95), bench_probe_overhead_ns());

    std::string line;
    char field[128];
    auto add = [&](const char *format, auto... values) {
        std::snprintf(field, sizeof field, format, values...);
        line += field;
    };
    add("BENCH frames=%lld rows=%d:%d fps=%g size=%dx%d aspect=%s", static_cast<long long>(done), options.firstRow,
        options.lastRow, options.fps, options.width, options.height, ASPECT_NAMES[options.aspect]);
    add(" frame_ms_median=%.3f frame_ms_p95=%.3f frame_ms_max=%.3f fps_median=%.2f fps_mean=%.2f", median, p95, worst,
        median > 0 ? 1000.0 / median : 0.0, fpsMean);
    add(" triangles=%.0f triangles_max=%.0f fullscreen_passes=%.2f", trianglesMean,
        trianglesMean >= 0 ? bench_quantile(triangles.values, 1.0) : -1.0, fullscreenPasses.mean());
    add(" load_ms=%.1f warmup_ms=%.1f", loadMs, start.warmup * 1000.0);
    add(" cpu_ms_mean=%.4f cpu_ms_p95=%.4f", cpuTotal.mean(), bench_quantile(cpuTotal.values, 0.95));
    for (int id = PROBE_PASS_COUNT; id < PROBE_COUNT; id++)
        add(" cpu_%s_ms=%.4f", bench_probe_name(static_cast<ProbeId>(id)), cpu[id].mean());
    add(" pass_timing=%s", TIMING_NAMES[timing]);
    for (int id = 0; id < PROBE_PASS_COUNT; id++)
        add(" pass_%s_ms=%.3f", bench_probe_name(static_cast<ProbeId>(id)), passGpu[id].mean());
    for (int id = 0; id < PROBE_PASS_COUNT; id++)
        add(" pass_%s_cpu_ms=%.3f", bench_probe_name(static_cast<ProbeId>(id)), passSubmit[id].mean());
    std::printf("%s\n", line.c_str());
    return stopRequested ? 130 : 0;
}
