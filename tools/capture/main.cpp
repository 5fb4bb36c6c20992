// meridel-capture: renders the show off-screen at a fixed frame rate, frame-exact with the
// music, to PNG files or to a video with the soundtrack. See CAPTURE_USAGE (--help).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "timing/content_paths.h"
#include "timing/music.h"
#include "tools/capture/capture.h"
#include "tools/files/output_file.h"

namespace {

constexpr int BAR_WIDTH = 30;

// The video as the encoder writes it: a temporary beside the file asked for, renamed over it
// when whole, removed if the program ends another way (a fatal report and a signal that
// ends it at once included). A file of that name from before is never touched until then.
// An output that is not a regular file (a pipe) is the encoder's to write directly.
OutputFile videoFile;

// Makes the video's temporary, registered for a signal's end before any signal can come.
bool reserve_video(const char *path, std::string *error) {
    sigset_t saved;
    leftovers_hold(&saved);
    bool made = output_reserve(&videoFile, path, error);
    if (made && !videoFile.direct) leftovers_set_temporary(LEFTOVER_VIDEO, videoFile.temporary.c_str());
    leftovers_release(&saved);
    return made;
}

// Gives the finished video its name, or removes the temporary; true when the video is kept.
bool settle_video(bool keep) {
    sigset_t saved;
    leftovers_hold(&saved);
    std::string error;
    bool kept = keep && output_commit(&videoFile, &error);
    if (!keep) output_discard(&videoFile);
    leftovers_set_temporary(LEFTOVER_VIDEO, nullptr);
    leftovers_release(&saved);
    if (keep && !kept) std::fprintf(stderr, "meridel-capture: cannot name the video %s\n", error.c_str());
    return kept;
}

void remove_video_temporary() { settle_video(false); }

// Ends the program by the signal, its default action restored.
[[noreturn]] void end_by(int signal) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// The first Ctrl-C (or termination request) asks the run to stop and finish the video; a
// second one ends the program at once, the encoder and the unfinished temporary first.
void stop_or_end(int signal) {
    if (!stopRequested) {
        stopRequested = 1;
        return;
    }
    leftovers_remove();
    end_by(signal);
}

// A join is whole or nothing: Ctrl-C ends it at once, with its encoder and temporaries.
void end_join(int signal) {
    leftovers_remove();
    static const char message[] = "meridel-capture: stopped; no joined video made\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    end_by(signal);
}

void catch_stop_signals_with(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// What the run has made, for an end that does not come back to the frame loop (the display's
// loss). Frames are handed over whole between two looks at the display, so written counts
// every frame the sink holds.
struct RunState {
    VideoEncoder *encoder = nullptr; // while the encoder runs
    const char *videoPath = nullptr;
    bool segment = false;
    bool videoDirect = false; // the video goes to a pipe or a device: nothing to remove
    int64_t written = 0, count = -1, fpsThousandths = 0;
};
RunState run;

// The words for a video that is not kept: removed, or, written in place, left unfinished.
const char *unfinished_video() {
    return run.videoDirect ? "the video written so far is unfinished" : "the unfinished video was removed";
}

// What a run that ends early left: the words after "stopped after N of M frames".
const char *outcome(bool video, bool kept, bool segment, int64_t written) {
    if (!video) return written > 0 ? "; the frames made are whole files" : "";
    if (kept) return "; the video holds them";
    if (segment && !run.videoDirect) return "; a segment is whole or nothing: none made";
    if (written <= 0) return "; no video made";
    return run.videoDirect ? "; the video written so far is unfinished" : "; the unfinished video was removed";
}

// The display server is gone (platCatchDisplayLoss, which has said so and ends the program
// with 1 when this returns, without exit handlers, which might touch the display): no GL is
// touched from here on. The video gets the end of its input, so the encoder finishes a
// playable file of the frames made so far.
void display_lost() {
    const int64_t written = run.written;
    if (run.encoder && run.encoder->pid > 0) {
        std::fprintf(stderr, "meridel-capture: finishing the video of the frames made...\n");
        std::string message;
        bool encoded = video_close(run.encoder, sound_frames_for(written, run.fpsThousandths), &message);
        bool kept = settle_video(encoded && written > 0 && !run.segment);
        if (!encoded) std::fprintf(stderr, "meridel-capture: %s\n", message.c_str());
        std::fprintf(stderr, "meridel-capture: stopped after %lld of %lld frames%s\n", static_cast<long long>(written),
                     static_cast<long long>(run.count), outcome(true, kept, run.segment, written));
    } else if (run.count >= 0) {
        remove_video_temporary();
        std::fprintf(stderr, "meridel-capture: stopped after %lld of %lld frames%s\n", static_cast<long long>(written),
                     static_cast<long long>(run.count), outcome(run.videoPath != nullptr, false, run.segment, written));
    } else {
        remove_video_temporary();
    }
    std::fflush(stdout);
    std::fflush(stderr);
}

// Shows progress on a terminal in place, elsewhere as a line at every tenth of the run.
struct Progress {
    bool enabled, terminal;
    double start, lastShown;
    int lastTenth;
    int64_t lastDone; // frames in the last line shown
};

void show_progress(Progress *progress, int64_t done, int64_t total, bool last) {
    if (!progress->enabled) return;
    double now = platSeconds();
    char line[256];
    if (progress->terminal) {
        if (!last && now - progress->lastShown < 0.1) return;
        progress_line(line, sizeof line, done, total, now - progress->start, BAR_WIDTH);
        std::fprintf(stderr, "\r%s\033[K%s", line, last ? "\n" : "");
    } else {
        int tenth = total > 0 ? static_cast<int>(10 * done / total) : 10;
        // The closing line only for frames not shown yet: a whole run has shown its last frame
        // already, all frames done being a tenth of its own.
        if (last ? done == progress->lastDone : tenth == progress->lastTenth) return;
        progress->lastTenth = tenth;
        progress->lastDone = done;
        progress_line(line, sizeof line, done, total, now - progress->start, BAR_WIDTH);
        std::fprintf(stderr, "%s\n", line);
    }
    progress->lastShown = now;
}

int fail(const char *message) {
    std::fprintf(stderr, "meridel-capture: %s\n", message);
    return 1;
}

const char *aspect_name(AspectChoice aspect) {
    return aspect == ASPECT_4_3 ? "4:3" : aspect == ASPECT_16_10 ? "16:10" : "16:9";
}

// The music clock's decode of the soundtrack, held for the run, and the part of it the run's
// frames span.
struct Soundtrack {
    int16_t *music = nullptr;
    int64_t musicFrames = 0;
    RunSound sound;
};

// The checks before a video is made or joined: the encoder is there and a temporary beside
// the video can be made (it is removed if the program ends before the video is whole). Then
// the run's sound: the music clock's decode, cut to the frames' span as the encoder takes it.
// A whole run ends where the demo would, once the music's last sample is heard (*frames
// shrinks when the soundtrack ends before the run does).
bool prepare_video(const CaptureOptions &options, int64_t *frames, bool withSound, bool endWithMusic,
                   Soundtrack *soundtrack, std::string *error) {
    char text[512];
    if (!program_exists(options.ffmpeg)) {
        std::snprintf(text, sizeof text,
                      "cannot find the encoder '%s' on PATH: install the ffmpeg command "
                      "(Debian package ffmpeg) or name it with --ffmpeg",
                      options.ffmpeg);
        *error = text;
        return false;
    }
    if (!reserve_video(options.videoPath, error)) {
        *error = "cannot write " + *error;
        return false;
    }
    run.videoDirect = videoFile.direct;
    static bool removalAtExit = false;
    if (!removalAtExit) std::atexit(remove_video_temporary);
    removalAtExit = true;
    if (!withSound) return true;
    if (!music_decode_file(MUSIC_FILE, &soundtrack->music, &soundtrack->musicFrames)) {
        *error = std::string("cannot decode ") + MUSIC_FILE + ": " + music_decode_failure();
        if (access(MUSIC_FILE, F_OK) != 0) *error += " (run from the repository root)";
        return false;
    }
    int64_t toEnd = sound_run_frames(options.firstRow, options.fps, soundtrack->musicFrames);
    if (endWithMusic && toEnd < *frames) {
        if (!options.quiet)
            std::fprintf(stderr, "the soundtrack ends before row %d: the run ends with it after %lld of %lld frames\n",
                         options.lastRow, static_cast<long long>(toEnd), static_cast<long long>(*frames));
        *frames = toEnd;
    }
    soundtrack->sound = {soundtrack->music, soundtrack->musicFrames, sound_frame_at_row(options.firstRow),
                         sound_frames_for(*frames, fps_thousandths(options.fps))};
    return true;
}

// --join: the segments copied into one video with the whole run's sound; no rendering.
int join_run(const CaptureOptions &options, int64_t frames) {
    std::string probe = probe_program(options.ffmpeg);
    if (!program_exists(probe.c_str())) {
        std::string message = "cannot find '" + probe + "', which reads the segments, beside the encoder " +
                              options.ffmpeg + " (Debian package ffmpeg)";
        return fail(message.c_str());
    }
    // From here on a stop leaves nothing behind (the check's temporary, then the join's).
    catch_stop_signals_with(end_join);
    Soundtrack soundtrack;
    std::string error;
    // The join takes the segments' frames as they are.
    if (!prepare_video(options, &frames, true, false, &soundtrack, &error)) return fail(error.c_str());
    // The join makes its own temporary; the check's is not needed.
    remove_video_temporary();
    if (!options.quiet) std::fprintf(stderr, "joining %zu segments...\n", options.joinFiles.size());
    double start = platSeconds();
    JoinSettings settings = {options.ffmpeg, options.videoPath, options.firstRow, options.lastRow,
                             fps_thousandths(options.fps)};
    // A failed join leaves no video, and a file that was there before as it was.
    bool joined = join_segments(settings, options.joinFiles, soundtrack.sound, &error);
    std::free(soundtrack.music);
    if (!joined) return fail(error.c_str());
    std::printf("joined %zu segments: %lld frames with their sound in %.2f s\n", options.joinFiles.size(),
                static_cast<long long>(frames), platSeconds() - start);
    return 0;
}

// The encoder for the run's frames: a segment's video is labelled with its place in the run.
bool open_video(const CaptureOptions &options, int64_t first, VideoEncoder *encoder, const RunSound &sound,
                std::string *error) {
    const int64_t fpsT = fps_thousandths(options.fps);
    std::string label;
    if (options.segment()) {
        char encoding[128];
        std::snprintf(encoding, sizeof encoding, "size=%dx%d aspect=%s crf=%d preset=%s", options.width,
                      options.height, aspect_name(options.aspect), options.crf, options.preset);
        label = segment_label_text({options.firstRow, options.lastRow, fpsT, first, options.lastFrame, encoding});
    }
    VideoSettings settings = {options.ffmpeg,
                              output_name(&videoFile),
                              options.width,
                              options.height,
                              fpsT,
                              options.aspect,
                              options.crf,
                              options.preset,
                              options.segment() ? label.c_str() : nullptr};
    return video_open(encoder, settings, sound, error);
}

// How the frame loop ended.
struct RunResult {
    int64_t written = 0;
    double renderSeconds = 0.0;
    bool ended = false;  // the sink took a frame no more
    std::string failure; // what went wrong, empty when nothing did
};

// Renders frames first .. first + count - 1 of the run into the sink. A stopped run still
// makes the frame or two that the sound already sent belongs to, so that both streams end
// together.
RunResult render_frames(const CaptureOptions &options, int64_t first, int64_t count, const FrameSink &sink,
                        const VideoEncoder &encoder) {
    Progress progress = {!options.quiet, isatty(STDERR_FILENO) != 0, platSeconds(), -1.0, -1, -1};
    std::vector<uint8_t> pixels;
    RunResult result;
    char text[512];
    run.count = count;
    while (result.written < count &&
           (!stopRequested || sound_frames_for(result.written, sink.fpsThousandths) < video_audio_sent(encoder))) {
        // Rendering off-screen sends the X server nothing: look whether it is still there.
        platCheckDisplay();
        double row = capture_frame_row(options.firstRow, options.fps, first + result.written);
        double start = platSeconds();
        unsigned glError = capture_render(row);
        result.renderSeconds += platSeconds() - start;
        if (glError != 0) {
            std::snprintf(text, sizeof text, "GL error 0x%x in the frame at row %.3f", glError, row);
            result.failure = text;
            break;
        }
        if (sink.kind != SINK_NONE) {
            capture_read(&pixels);
            std::string why;
            if (!sink_write(sink, first + result.written, pixels.data(), &why)) {
                // A video's reason is the encoder's, from video_close below.
                if (sink.kind == SINK_PNG) {
                    std::snprintf(text, sizeof text, "cannot write frame %lld: %s",
                                  static_cast<long long>(first + result.written), why.c_str());
                    result.failure = text;
                }
                result.ended = true;
                break;
            }
        }
        result.written++;
        run.written = result.written;
        show_progress(&progress, result.written, count, false);
    }
    show_progress(&progress, result.written, count, true);
    return result;
}

// Finishes the video after the loop: a video the encoder could not finish is no video; a
// segment is whole or nothing, since a join must never take a short one for the real thing.
// True when the video is kept.
bool finish_video(const CaptureOptions &options, int64_t count, VideoEncoder *encoder, RunResult *result) {
    if (result->written > 0 && !options.quiet && !result->ended) std::fprintf(stderr, "finishing the video...\n");
    std::string message;
    bool encoded = video_close(encoder, sound_frames_for(result->written, fps_thousandths(options.fps)), &message);
    run.encoder = nullptr;
    if (!encoded) result->failure = result->failure.empty() ? message : result->failure + "\n" + message;
    return settle_video(encoded && result->written > 0 &&
                        !(options.segment() && (result->written < count || !result->failure.empty())));
}

// The last words of a run and its exit code.
int report_run(const CaptureOptions &options, SinkKind kind, int64_t count, const RunResult &result, bool kept) {
    int status = 0;
    if (!result.failure.empty()) {
        fail(result.failure.c_str());
        status = 1;
    }
    if (stopRequested || (!result.failure.empty() && result.written < count)) {
        std::fprintf(stderr, "meridel-capture: stopped after %lld of %lld frames%s\n",
                     static_cast<long long>(result.written), static_cast<long long>(count),
                     kind == SINK_NONE ? "" : outcome(kind == SINK_VIDEO, kept, options.segment(), result.written));
        if (status == 0) status = 130;
    } else if (kind == SINK_VIDEO && !kept && result.written > 0 && !result.failure.empty()) {
        std::fprintf(stderr, "meridel-capture: %s\n", unfinished_video());
    }
    std::printf("%lld frames at %dx%d, rendering %.3f s: %.2f frames per second\n",
                static_cast<long long>(result.written), options.width, options.height, result.renderSeconds,
                result.renderSeconds > 0 ? result.written / result.renderSeconds : 0.0);
    return status;
}

// A run of frames: into PNG files, a video (the whole run with its sound, or a segment of
// its frames without), or nowhere (timed only).
int capture_run(const CaptureOptions &options, int64_t frames) {
    // A segment: frames first.. of the run, each at the row and in the state it has there.
    const bool segment = options.segment();
    const int64_t first = segment ? options.firstFrame : 0;
    const int64_t fpsT = fps_thousandths(options.fps);

    // The handlers come before the video's temporary, so that no stop can leave it behind.
    if (options.videoPath) catch_stop_signals_with(stop_or_end);
    else catch_stop_signals();
    Soundtrack soundtrack;
    if (options.videoPath) {
        std::string message;
        if (!prepare_video(options, &frames, !segment, !segment, &soundtrack, &message)) return fail(message.c_str());
    }
    const int64_t count = segment ? options.lastFrame - first + 1 : frames;
    if (options.videoPath && stopRequested) {
        // Stopped while the soundtrack decoded: no frame made, so no video and no encoder.
        settle_video(false);
        std::free(soundtrack.music);
        return report_run(options, SINK_VIDEO, count, RunResult{}, false);
    }
    // A vanished encoder shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    run.videoPath = options.videoPath;
    run.segment = segment;
    run.fpsThousandths = fpsT;
    platCatchDisplayLoss(1, display_lost);
    // The threads the GL driver starts take the stop signals held, so that a handler always
    // runs on this thread, where the temporaries and the encoder are registered.
    sigset_t saved;
    leftovers_hold(&saved);
    bool started = capture_start(options.width, options.height, options.aspect, nullptr);
    leftovers_release(&saved);
    if (!started) return fail("no OpenGL context (is DISPLAY set?) or no sync tracks in data/sync");
    capture_skip_frames(first);

    VideoEncoder encoder;
    if (options.videoPath) {
        std::string message;
        if (!open_video(options, first, &encoder, soundtrack.sound, &message)) return fail(message.c_str());
        run.encoder = &encoder;
    }
    FrameSink sink = {options.videoPath ? SINK_VIDEO : options.pngPrefix ? SINK_PNG : SINK_NONE,
                      options.pngPrefix, png_name_digits(frames), options.width, options.height, &encoder, fpsT};
    RunResult result = render_frames(options, first, count, sink, encoder);
    bool kept = sink.kind == SINK_VIDEO && finish_video(options, count, &encoder, &result);
    std::free(soundtrack.music);
    return report_run(options, sink.kind, count, result, kept);
}

} // namespace

int main(int argc, char **argv) {
    CaptureOptions options;
    char error[512];
    if (!capture_parse_args(argc, argv, &options, error, sizeof error)) {
        std::fprintf(stderr, "meridel-capture: %s\nTry 'meridel-capture --help' for more information.\n", error);
        return 2;
    }
    if (options.help) {
        std::fputs(CAPTURE_USAGE, stdout);
        return 0;
    }
    int64_t frames = capture_frame_count(options.firstRow, options.lastRow, options.fps);
    if (options.frameCount) {
        std::printf("%lld\n", static_cast<long long>(frames));
        return 0;
    }
    if (!options.joinFiles.empty()) return join_run(options, frames);
    return capture_run(options, frames);
}
