// Command line of the capture program.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tools/capture/arguments.h"
#include "tools/capture/capture.h"

// Turns the capture program's command line into a CaptureOptions, or into false with a message in
// error. capture_parse_args walks the arguments once: it handles the flags itself, passes the
// clock's options to parse_clock_arg and sends the remaining ones that take a value to
// parse_output_arg. Options may come in any order, so rules that span several of them wait until
// the walk is over: check_options tests the combination, then settle_frame fills in a missing size
// and tests what a video needs. What the user actually typed is remembered beside the options, in
// haveRows, haveSize and encodingOption.
const char *const CAPTURE_USAGE =
    "usage: meridel-capture --rows FIRST:LAST [options]\n"
    "Renders the show off-screen, frame k at row FIRST + k * (248/15) / FPS, up to row LAST.\n"
    "Run it from the repository root (it reads data/) with an X display.\n"
    "\n"
    "  --rows FIRST:LAST   rows to render (16.53 rows a second; the show is 0:4224)\n"
    "  --fps N             frames per second (default 60)\n"
    "  --aspect A          monitor shape 4:3, 16:10 or 16:9 (default 16:9): the 16:9 picture\n"
    "                      is letterboxed into a frame of that shape, as the demo does\n"
    "  --size WxH          frame size (default 1080 lines for a video, 720 otherwise, as wide\n"
    "                      as the aspect asks: 1920x1080 and 1280x720 at 16:9)\n"
    "  --video FILE        encode an H.264 video with the soundtrack (AAC) through ffmpeg;\n"
    "                      FILE ends in .mp4, .mov or .m4v\n"
    "  --png PREFIX        write the frames as PREFIX-000000.png, PREFIX-000001.png, ...\n"
    "  --crf N             video quality, 0 (lossless) to 51 (default 18)\n"
    "  --preset NAME       x264 speed preset, ultrafast to veryslow (default veryfast)\n"
    "  --ffmpeg PROGRAM    the encoder program (default ffmpeg, from PATH)\n"
    "  --frames FIRST:LAST only frames FIRST to LAST of the run (counted from 0): with --video a\n"
    "                      segment, the video alone, to be joined with --join\n"
    "  --join SEGMENT      with --video, once per segment in order: join the segments of the\n"
    "                      run (same --rows and --fps) without encoding them again, with the\n"
    "                      run's sound\n"
    "  --frame-count       print the number of frames of the run and end\n"
    "  --quiet             no progress bar\n"
    "  --help              this text\n"
    "\n"
    "Without --video or --png the frames are rendered and timed only. Ctrl-C stops after the\n"
    "frame being rendered and keeps what was made: a playable video of the frames so far (a\n"
    "segment is whole or nothing). tools/capture/farm makes a video from segments rendered at\n"
    "once on several machines.\n";

namespace {

// The --preset message in parse_output_arg spells these names out again, so a change here needs
// the same change there.
const char *const PRESETS[] = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                               "medium",    "slow",      "slower",   "veryslow"};

// Options of the capture alone that take a value.
const char *const VALUE_OPTIONS[] = {"--png", "--video", "--crf", "--preset", "--ffmpeg", "--frames", "--join"};

// Decides whether capture_parse_args consumes the next argument too. A name added to VALUE_OPTIONS
// also needs its own branch in parse_output_arg, whose last branch takes whatever is left as
// --ffmpeg.
bool takes_value(const char *arg) {
    if (is_clock_arg(arg)) return true;
    for (const char *name : VALUE_OPTIONS)
        if (std::strcmp(arg, name) == 0) return true;
    return false;
}

} // namespace

int64_t fps_thousandths(double fps) {
    double scaled = fps * 1000.0;
    double whole = std::round(scaled);
    return std::fabs(scaled - whole) < 1e-6 && whole > 0 ? static_cast<int64_t>(whole) : 0;
}

namespace {

// "FIRST:LAST" frames of the run, 0 <= FIRST <= LAST.
bool parse_frames_arg(const char *value, int32_t *first, int32_t *last) {
    const char *colon = std::strchr(value, ':');
    char head[16];
    // The first number must leave room for its terminator, so at most 15 characters may stand
    // before the colon; INT32_MAX has 10 digits.
    if (!colon || colon - value >= static_cast<ptrdiff_t>(sizeof head)) return false;
    std::memcpy(head, value, static_cast<size_t>(colon - value));
    head[colon - value] = '\0';
    int32_t a = 0, b = 0;
    // The results go to locals first, so a bad second half or a reversed range leaves the caller's
    // frames untouched. Equal ends pass: 5:5 is the single frame 5.
    if (!parse_int_arg(head, 0, INT32_MAX, &a) || !parse_int_arg(colon + 1, 0, INT32_MAX, &b) || b < a) return false;
    *first = a;
    *last = b;
    return true;
}

// The value of an option that is not one of the clock's; false with a message in error.
// *encodingOption is set to an option that sets how frames are encoded.
bool parse_output_arg(const char *arg, const char *value, CaptureOptions *options, const char **encodingOption,
                      char *error, int errorSize) {
    if (std::strcmp(arg, "--png") == 0) {
        if (!*value) {
            std::snprintf(error, errorSize, "--png wants a file name prefix");
            return false;
        }
        options->pngPrefix = value;
    } else if (std::strcmp(arg, "--video") == 0) {
        if (!video_path_supported(value)) {
            std::snprintf(error, errorSize, "--video wants a file name ending in .mp4, .mov or .m4v: %s", value);
            return false;
        }
        options->videoPath = value;
    } else if (std::strcmp(arg, "--crf") == 0) {
        if (!parse_int_arg(value, 0, 51, &options->crf)) {
            std::snprintf(error, errorSize, "--crf wants a whole number from 0 to 51: %s", value);
            return false;
        }
        *encodingOption = arg;
    } else if (std::strcmp(arg, "--preset") == 0) {
        bool known = false;
        // The comparison is exact, so "Fast" or "very fast" is refused here with the list of
        // names.
        for (const char *preset : PRESETS) known = known || std::strcmp(value, preset) == 0;
        if (!known) {
            std::snprintf(error, errorSize, "--preset wants one of ultrafast, superfast, veryfast, faster, fast, "
                                            "medium, slow, slower, veryslow: %s", value);
            return false;
        }
        options->preset = value;
        *encodingOption = arg;
    } else if (std::strcmp(arg, "--frames") == 0) {
        // Whether the range fits the run can't be told yet, as --rows and --fps may still follow;
        // check_options tests that.
        if (!parse_frames_arg(value, &options->firstFrame, &options->lastFrame)) {
            std::snprintf(error, errorSize, "--frames wants FIRST:LAST with 0 <= FIRST <= LAST: %s", value);
            return false;
        }
    } else if (std::strcmp(arg, "--join") == 0) {
        if (!*value) {
            std::snprintf(error, errorSize, "--join wants a segment file");
            return false;
        }
        // Repeats add up in command-line order, which is the order of the join; for the other
        // options here a repeat replaces the earlier value.
        options->joinFiles.push_back(value);
    } else {
        if (!*value) {
            std::snprintf(error, errorSize, "--ffmpeg wants a program");
            return false;
        }
        options->ffmpeg = value;
    }
    return true;
}

// Once every option is read: what is required, and what does not go together.
bool check_options(const CaptureOptions &options, bool haveRows, const char *encodingOption, char *error,
                   int errorSize) {
    if (!haveRows) {
        std::snprintf(error, errorSize, "--rows FIRST:LAST is required");
        return false;
    }
    if (options.videoPath && options.pngPrefix) {
        std::snprintf(error, errorSize, "--video and --png do not go together: make one at a time");
        return false;
    }
    if (options.segment()) {
        int64_t frames = capture_frame_count(options.firstRow, options.lastRow, options.fps);
        // Frames count from 0, so the last one is frames - 1. Rows 0:4224 at 60 fps span 15329.03
        // frame steps, which makes 15330 frames: 0:15329 passes and 0:15330 is refused.
        if (options.lastFrame >= frames) {
            std::snprintf(error, errorSize, "--frames %d:%d goes past the run's last frame, %lld", options.firstFrame,
                          options.lastFrame, static_cast<long long>(frames - 1));
            return false;
        }
    }
    if (!options.joinFiles.empty()) {
        // The join copies the segments' frames as they are; only the clock and the sound are its own.
        const char *misplaced = options.pngPrefix ? "--png" : options.segment() ? "--frames" : encodingOption;
        if (!options.videoPath) {
            std::snprintf(error, errorSize, "--join wants --video FILE, the joined video");
            return false;
        }
        if (misplaced) {
            std::snprintf(error, errorSize, "--join copies the segments as they were made: %s has no place here",
                          misplaced);
            return false;
        }
    }
    return true;
}

// The frame size when none was given, and what a video asks of the size and the rate.
bool settle_frame(CaptureOptions *options, bool haveSize, char *error, int errorSize) {
    // The default height depends on whether a video is made, so this has to wait until all options
    // are read. The width is rounded as a half and then doubled: 1080 lines at 16:9 give 960 and
    // so 1920, at 4:3 they give 720 and so 1440.
    if (!haveSize) {
        options->height = options->videoPath ? VIDEO_DEFAULT_HEIGHT : STILL_DEFAULT_HEIGHT;
        // Even, as the video's 4:2:0 colour planes need.
        options->width = 2 * static_cast<int32_t>(std::lround(options->height * aspect_ratio(options->aspect) / 2));
    }
    // The limits below are the video's alone; PNG frames and timing runs may have odd sizes and
    // any rate the clock accepts.
    if (!options->videoPath) return true;
    if (options->width % 2 || options->height % 2) {
        std::snprintf(error, errorSize, "a video needs an even width and height (4:2:0 colour): %dx%d", options->width,
                      options->height);
        return false;
    }
    if (fps_thousandths(options->fps) == 0) {
        std::snprintf(error, errorSize, "a video wants a frame rate in whole thousandths (e.g. 60, 29.97): %g",
                      options->fps);
        return false;
    }
    return true;
}

} // namespace

// Returns true when the options can be used or help was asked for. On false, error holds the
// message and options may be partly filled, so the caller must not go on with them.
bool capture_parse_args(int argc, char **argv, CaptureOptions *options, char *error, int errorSize) {
    bool haveRows = false, haveSize = false;
    const char *encodingOption = nullptr; // the last option that sets how frames are made
    // Holds the addresses of the fields in options, so parse_clock_arg can store its results there
    // directly.
    const ClockArgs clock = {&options->firstRow, &options->lastRow, &options->fps,
                             &options->width,    &options->height,  &options->aspect};
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // Help ends the walk at once and skips the final checks, so it works without --rows. The
        // caller has to look at help before using any other field.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            options->help = true;
            return true;
        }
        if (std::strcmp(arg, "--quiet") == 0) {
            options->quiet = true;
            continue;
        }
        if (std::strcmp(arg, "--frame-count") == 0) {
            options->frameCount = true;
            continue;
        }
        // Tested before the value is looked for, so a misspelt last option is reported as unknown
        // rather than as lacking a value.
        if (!takes_value(arg)) {
            std::snprintf(error, errorSize, "unknown argument: %s", arg);
            return false;
        }
        if (i + 1 >= argc) {
            std::snprintf(error, errorSize, "%s needs a value", arg);
            return false;
        }
        const char *value = argv[++i];
        if (is_clock_arg(arg)) {
            if (!parse_clock_arg(arg, value, clock, error, errorSize)) return false;
            haveSize = haveSize || std::strcmp(arg, "--size") == 0;
            haveRows = haveRows || std::strcmp(arg, "--rows") == 0;
            // A join can't change the picture's size or shape, so these two count as encoding
            // options, while --rows and --fps stay allowed. The latest one given is named in the
            // message: --crf 20 followed by --aspect 4:3 reports --aspect.
            if (std::strcmp(arg, "--size") == 0 || std::strcmp(arg, "--aspect") == 0) encodingOption = arg;
        } else if (!parse_output_arg(arg, value, options, &encodingOption, error, errorSize)) {
            return false;
        }
    }
    // The order matters: settle_frame runs only if check_options passed, so the first message
    // isn't overwritten.
    return check_options(*options, haveRows, encodingOption, error, errorSize) &&
           settle_frame(options, haveSize, error, errorSize);
}
