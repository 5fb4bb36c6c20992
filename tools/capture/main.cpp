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
#include "timing/music.h"
#include "tools/capture/capture.h"

namespace {

constexpr const char *MUSIC_FILE = "data/Tumbra.mp3";
constexpr int BAR_WIDTH = 30;

// The empty video file made by the writable check, removed if the program ends (a fatal
// report included) before the encoder takes it over.
const char *unclaimedFile = nullptr;

void remove_unclaimed_file() {
    if (unclaimedFile) unlink(unclaimedFile);
}

// What the run has made, for an end that does not come back to the frame loop (the display's
// loss). Frames are handed over whole between two looks at the display, so written counts
// every frame the sink holds.
struct RunState {
    VideoEncoder *encoder = nullptr; // while the encoder runs
    const char *videoPath = nullptr;
    bool segment = false;
    int64_t written = 0, count = -1, fpsThousandths = 0;
};
RunState run;

// What a run that ends early left: the words after "stopped after N of M frames".
const char *outcome(bool video, bool kept, bool segment, int64_t written) {
    if (!video) return written > 0 ? "; the frames made are whole files" : "";
    if (kept) return "; the video holds them";
    if (segment) return "; a segment is whole or nothing: none made";
    return written > 0 ? "; the unfinished video was removed" : "; no video made";
}

// The display server is gone (platCatchDisplayLoss, which has said so and ends the program
// with 1 when this returns, without exit handlers, which might touch the display): no GL is
// touched from here on. The video gets the end of its input, so the encoder finishes a
// playable file of the frames made so far.
void display_lost() {
    remove_unclaimed_file();
    const int64_t written = run.written;
    if (run.encoder && run.encoder->pid > 0) {
        std::fprintf(stderr, "meridel-capture: finishing the video of the frames made...\n");
        std::string message;
        bool encoded = video_close(run.encoder, sound_frames_for(written, run.fpsThousandths), &message);
        bool kept = encoded && written > 0 && !run.segment;
        if (!kept) unlink(run.videoPath);
        if (!encoded) std::fprintf(stderr, "meridel-capture: %s\n", message.c_str());
        std::fprintf(stderr, "meridel-capture: stopped after %lld of %lld frames%s\n", static_cast<long long>(written),
                     static_cast<long long>(run.count), outcome(true, kept, run.segment, written));
    } else if (run.count >= 0) {
        std::fprintf(stderr, "meridel-capture: stopped after %lld of %lld frames%s\n", static_cast<long long>(written),
                     static_cast<long long>(run.count), outcome(run.videoPath != nullptr, false, run.segment, written));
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

// Checks up front that the video file can be written, creating it empty when it did not
// exist (created is set then, so a run that makes nothing removes it again).
bool check_writable(const char *path, bool *created) {
    *created = access(path, F_OK) != 0;
    int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    close(fd);
    return true;
}

int fail(const char *message) {
    std::fprintf(stderr, "meridel-capture: %s\n", message);
    return 1;
}

const char *aspect_name(AspectChoice aspect) {
    return aspect == ASPECT_4_3 ? "4:3" : aspect == ASPECT_16_10 ? "16:10" : "16:9";
}

// The checks before a video is made or joined: the encoder is there and the file can be
// written (an empty file made for that is removed if the program ends before the encoder
// takes it over). Then the run's sound: the music clock's decode cut to the frames' span. A
// whole run ends where the demo would, once the music's last sample is heard (*frames shrinks
// when the soundtrack ends before the run does).
bool prepare_video(const CaptureOptions &options, int64_t *frames, bool withSound, bool endWithMusic,
                   std::vector<int16_t> *sound, std::string *error) {
    char text[512];
    if (!program_exists(options.ffmpeg)) {
        std::snprintf(text, sizeof text,
                      "cannot find the encoder '%s' on PATH: install the ffmpeg command "
                      "(Debian package ffmpeg) or name it with --ffmpeg",
                      options.ffmpeg);
        *error = text;
        return false;
    }
    bool created = false;
    if (!check_writable(options.videoPath, &created)) {
        *error = std::string("cannot write ") + options.videoPath + ": " + std::strerror(errno);
        return false;
    }
    if (created) {
        unclaimedFile = options.videoPath;
        std::atexit(remove_unclaimed_file);
    }
    if (!withSound) return true;
    int16_t *music = nullptr;
    int64_t musicFrames = 0;
    if (!music_decode_file(MUSIC_FILE, &music, &musicFrames)) {
        *error = std::string("cannot decode ") + MUSIC_FILE + ": " + music_decode_failure();
        if (access(MUSIC_FILE, F_OK) != 0) *error += " (run from the repository root)";
        return false;
    }
    int64_t toEnd = sound_run_frames(options.firstRow, options.fps, musicFrames);
    if (endWithMusic && toEnd < *frames) {
        if (!options.quiet)
            std::fprintf(stderr, "the soundtrack ends before row %d: the run ends with it after %lld of %lld frames\n",
                         options.lastRow, static_cast<long long>(toEnd), static_cast<long long>(*frames));
        *frames = toEnd;
    }
    int64_t count = sound_frames_for(*frames, fps_thousandths(options.fps));
    sound->resize(static_cast<size_t>(count) * MUSIC_CHANNELS);
    sound_cut(music, musicFrames, sound_frame_at_row(options.firstRow), count, sound->data());
    std::free(music);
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
    std::vector<int16_t> sound;
    std::string error;
    // The join takes the segments' frames as they are.
    if (!prepare_video(options, &frames, true, false, &sound, &error)) return fail(error.c_str());
    if (!options.quiet) std::fprintf(stderr, "joining %zu segments...\n", options.joinFiles.size());
    double start = platSeconds();
    JoinSettings settings = {options.ffmpeg, options.videoPath, options.firstRow, options.lastRow,
                             fps_thousandths(options.fps)};
    // A failed join leaves no video; one that never started leaves a file that was there
    // before as it was.
    if (!join_segments(settings, options.joinFiles, sound.data(), static_cast<int64_t>(sound.size() / MUSIC_CHANNELS),
                       &error)) {
        return fail(error.c_str());
    }
    unclaimedFile = nullptr;
    std::printf("joined %zu segments: %lld frames with their sound in %.2f s\n", options.joinFiles.size(),
                static_cast<long long>(frames), platSeconds() - start);
    return 0;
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
    int64_t fpsT = fps_thousandths(options.fps);
    if (options.frameCount) {
        std::printf("%lld\n", static_cast<long long>(frames));
        return 0;
    }
    if (!options.joinFiles.empty()) return join_run(options, frames);
    // A segment: frames first.. of the run, each at the row and in the state it has there.
    const bool segment = options.segment();
    const int64_t first = segment ? options.firstFrame : 0;

    std::vector<int16_t> sound;
    if (options.videoPath) {
        std::string message;
        if (!prepare_video(options, &frames, !segment, !segment, &sound, &message)) return fail(message.c_str());
    }
    const int64_t count = segment ? options.lastFrame - first + 1 : frames;

    catch_stop_signals();
    // A vanished encoder shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    run.videoPath = options.videoPath;
    run.segment = segment;
    run.fpsThousandths = fpsT;
    platCatchDisplayLoss(1, display_lost);
    if (!capture_start(options.width, options.height, options.aspect, nullptr)) {
        return fail("no OpenGL context (is DISPLAY set?) or no sync tracks in data/sync");
    }
    capture_skip_frames(first);

    VideoEncoder encoder;
    std::string label;
    if (options.videoPath) {
        if (segment) {
            char encoding[128];
            std::snprintf(encoding, sizeof encoding, "size=%dx%d aspect=%s crf=%d preset=%s", options.width,
                          options.height, aspect_name(options.aspect), options.crf, options.preset);
            label = segment_label_text({options.firstRow, options.lastRow, fpsT, first, options.lastFrame, encoding});
        }
        VideoSettings settings = {options.ffmpeg,
                                  options.videoPath,
                                  options.width,
                                  options.height,
                                  fpsT,
                                  options.aspect,
                                  options.crf,
                                  options.preset,
                                  segment ? label.c_str() : nullptr};
        std::string message;
        if (!video_open(&encoder, settings, sound.data(), static_cast<int64_t>(sound.size() / MUSIC_CHANNELS),
                        &message)) {
            return fail(message.c_str());
        }
        unclaimedFile = nullptr;
        run.encoder = &encoder;
    }
    FrameSink sink = {options.videoPath ? SINK_VIDEO : options.pngPrefix ? SINK_PNG : SINK_NONE,
                      options.pngPrefix, options.width, options.height, &encoder, fpsT};

    Progress progress = {!options.quiet, isatty(STDERR_FILENO) != 0, platSeconds(), -1.0, -1, -1};
    std::vector<uint8_t> pixels;
    double renderSeconds = 0.0;
    int64_t written = 0;
    int status = 0;
    bool ended = false; // the sink took a frame no more
    std::string failure;
    run.count = count;
    // A stopped run still makes the frame or two that the sound already sent belongs to, so
    // that both streams end together.
    while (written < count && (!stopRequested || sound_frames_for(written, fpsT) < video_audio_sent(encoder))) {
        // Rendering off-screen sends the X server nothing: look whether it is still there.
        platCheckDisplay();
        double row = capture_frame_row(options.firstRow, options.fps, first + written);
        double start = platSeconds();
        unsigned glError = capture_render(row);
        renderSeconds += platSeconds() - start;
        if (glError != 0) {
            std::snprintf(error, sizeof error, "GL error 0x%x in the frame at row %.3f", glError, row);
            failure = error;
            break;
        }
        if (sink.kind != SINK_NONE) {
            capture_read(&pixels);
            std::string why;
            if (!sink_write(sink, first + written, pixels.data(), &why)) {
                // A video's reason is the encoder's, from video_close below.
                if (sink.kind == SINK_PNG) {
                    std::snprintf(error, sizeof error, "cannot write frame %lld: %s",
                                  static_cast<long long>(first + written), why.c_str());
                    failure = error;
                }
                ended = true;
                break;
            }
        }
        written++;
        run.written = written;
        show_progress(&progress, written, count, false);
    }
    show_progress(&progress, written, count, true);

    bool kept = false;
    if (sink.kind == SINK_VIDEO) {
        if (written > 0 && !options.quiet && !ended) std::fprintf(stderr, "finishing the video...\n");
        std::string message;
        bool encoded = video_close(&encoder, sound_frames_for(written, fpsT), &message);
        run.encoder = nullptr;
        if (!encoded) failure = failure.empty() ? message : failure + "\n" + message;
        // A video the encoder could not finish is no video; a segment is whole or nothing: a
        // join must never take a short one for the real thing.
        kept = encoded && written > 0 && !(segment && (written < count || !failure.empty()));
        if (!kept) unlink(options.videoPath);
    }
    if (!failure.empty()) {
        fail(failure.c_str());
        status = 1;
    }
    if (stopRequested || (!failure.empty() && written < count)) {
        std::fprintf(stderr, "meridel-capture: stopped after %lld of %lld frames%s\n", static_cast<long long>(written),
                     static_cast<long long>(count),
                     sink.kind == SINK_NONE ? "" : outcome(sink.kind == SINK_VIDEO, kept, segment, written));
        if (status == 0) status = 130;
    } else if (sink.kind == SINK_VIDEO && !kept && written > 0 && !failure.empty()) {
        std::fprintf(stderr, "meridel-capture: the unfinished video was removed\n");
    }
    std::printf("%lld frames at %dx%d, rendering %.3f s: %.2f frames per second\n", static_cast<long long>(written),
                options.width, options.height, renderSeconds, renderSeconds > 0 ? written / renderSeconds : 0.0);
    return status;
}
