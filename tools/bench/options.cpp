// Command line of the benchmark.
#include <cstdio>
#include <cstring>

#include "tools/bench/bench.h"
#include "tools/capture/arguments.h"

namespace {
// Turns the command line into BenchOptions in one pass from left to right. The benchmark's own
// options are stored here, while --rows, --fps, --size and --aspect go to parse_clock_arg, shared
// with the capture. Values are written as they are met, so a repeated option keeps its last value,
// and after a failure the earlier ones stay stored.
constexpr int32_t MAX_STARTS = 20;
constexpr int32_t MAX_PAUSE_SECONDS = 60;
} // namespace

// The defaults quoted in this text are the initialisers of BenchOptions and have to be changed
// together with them.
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
    "  --starts N          before the run, start the program N times afresh after a pause and\n"
    "                      N times right after one, and report the median loading of each\n"
    "                      (cold and warm; default 3, 0 for none)\n"
    "  --pause S           seconds of the pause before each cold start (default 3)\n"
    "  --load-only         load, print the loading time and end (what each start runs)\n"
    "  --quiet             no progress bar\n"
    "  --help              this text\n";

bool bench_parse_args(int argc, char **argv, BenchOptions *options, char *error, int errorSize) {
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // Returns at once and leaves what follows unchecked: "--help --bogus" succeeds, "--bogus
        // --help" fails.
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
        if (std::strcmp(arg, "--load-only") == 0) {
            options->loadOnly = true;
            continue;
        }
        if (std::strcmp(arg, "--starts") == 0 || std::strcmp(arg, "--pause") == 0) {
            bool starts = std::strcmp(arg, "--starts") == 0;
            if (i + 1 >= argc) {
                std::snprintf(error, errorSize, "%s needs a value", arg);
                return false;
            }
            int32_t high = starts ? MAX_STARTS : MAX_PAUSE_SECONDS;
            // ++i steps onto the value, so argv[i] in the message is that value: "--starts 21" is
            // answered with "from 0 to 20, not 21". 0 is allowed, and main then skips the fresh
            // starts.
            if (!parse_int_arg(argv[++i], 0, high, starts ? &options->starts : &options->pauseSeconds)) {
                std::snprintf(error, errorSize, "%s takes a whole number from 0 to %d, not %s", arg, high, argv[i]);
                return false;
            }
            continue;
        }
        // Tested before the check for a missing value, so that an unknown last argument is
        // reported as unknown and not as lacking a value.
        if (!is_clock_arg(arg)) {
            std::snprintf(error, errorSize, "unknown argument: %s", arg);
            return false;
        }
        if (i + 1 >= argc) {
            std::snprintf(error, errorSize, "%s needs a value", arg);
            return false;
        }
        // Filled by position, so the order has to be that of ClockArgs; width and height swapped
        // would still compile.
        const ClockArgs clock = {&options->firstRow, &options->lastRow, &options->fps,
                                 &options->width,    &options->height,  &options->aspect};
        if (!parse_clock_arg(arg, argv[++i], clock, error, errorSize)) return false;
    }
    return true;
}
