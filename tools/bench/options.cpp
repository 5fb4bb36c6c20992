// Command line of the benchmark.
#include <cstdio>
#include <cstring>

#include "tools/bench/bench.h"
#include "tools/capture/arguments.h"

// Turns the benchmark's command line into a BenchOptions the caller owns. Flags are stored
// directly, while options with a value go through the parser shared with the capture, which writes
// through pointers into the same struct. Fields that no argument names keep what the caller put
// there, so defaults must be set beforehand.
const char *const BENCH_USAGE =
    "usage: meridel-bench [options]\n"
    "Plays the show headless on a fixed clock (frame k at row FIRST + k * (248/15) / FPS), without\n"
    "the dialog or an audio device, and reports frame times, each pass's cost and the frame's CPU\n"
    "work as a table and one BENCH line. Run it from the repository root with an X display.\n"
    "\n"
    "  --rows FIRST:LAST   rows to play (default 0:4224, the whole show)\n"
    "  --fps N             frames per second of the clock (default 60)\n"
    "  --size WxH          frame size (default 640x360)\n"
    "  --aspect A          monitor shape 4:3, 16:10 or 16:9 (default 16:9)\n"
    "  --pass-times        time each pass with glFinish before and after it instead of GL timer\n"
    "                      queries (it serialises the frame, so frame times rise)\n"
    "  --quiet             no progress bar\n"
    "  --help              this text\n";

// Help ends the scan with success, so arguments after it go unchecked. On false, options read
// before the bad one stay stored.
bool bench_parse_args(int argc, char **argv, BenchOptions *options, char *error, int errorSize) {
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options->help = true;
            return true;
        }
        if (std::strcmp(arg, "--quiet") == 0) {
            options->quiet = true;
            continue;
        }
        if (std::strcmp(arg, "--pass-times") == 0) {
            options->passTimes = true;
            continue;
        }
        if (!is_clock_arg(arg)) {
            std::snprintf(error, errorSize, "unknown argument: %s", arg);
            return false;
        }
        // Checked before argv[++i] below, which would otherwise hand the null at argv[argc] to a
        // parser.
        if (i + 1 >= argc) {
            std::snprintf(error, errorSize, "%s needs a value", arg);
            return false;
        }
        const ClockArgs clock = {&options->firstRow, &options->lastRow, &options->fps,
                                 &options->width,    &options->height,  &options->aspect};
        // The increment consumes the value: "--fps --quiet" tries "--quiet" as a rate and fails.
        if (!parse_clock_arg(arg, argv[++i], clock, error, errorSize)) return false;
    }
    return true;
}
