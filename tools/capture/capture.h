// The capture program: renders the show off-screen at a fixed frame rate, frame-exact with
// the music, and hands every frame to a sink: PNG files, or the ffmpeg command encoding a
// video with the soundtrack cut to the same span. A run can also make one segment of a clock
// (a range of its frames, video without sound) and join such segments into the whole video.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture/offscreen.h"

// Frame size when none is given: this many lines, as wide as the aspect asks.
constexpr int32_t VIDEO_DEFAULT_HEIGHT = 1080;
constexpr int32_t STILL_DEFAULT_HEIGHT = 720;

struct CaptureOptions {
    int32_t width = 0, height = 0;     // 0 until --size, then the default of the output
    int32_t firstRow = 0, lastRow = 0; // inclusive
    double fps = 60.0;
    AspectChoice aspect = ASPECT_16_9;
    const char *pngPrefix = nullptr; // PNG files prefix-000000.png ...
    const char *videoPath = nullptr; // a video file through ffmpeg
    int32_t crf = 18;                // x264 quality, 0 lossless
    const char *preset = "veryfast"; // x264 speed preset
    const char *ffmpeg = "ffmpeg";   // the program that encodes
    int32_t firstFrame = 0, lastFrame = -1;  // --frames: a segment of the run, inclusive
    std::vector<const char *> joinFiles;     // --join: segments to join into videoPath
    bool frameCount = false;                 // --frame-count: print the run's frames and end
    bool quiet = false;
    bool help = false;

    bool segment() const { return lastFrame >= 0; }
};

extern const char *const CAPTURE_USAGE;

// Fills options from the command line (the size from its default when none was given);
// false with a message in error (its size given) for an argument it cannot use.
bool capture_parse_args(int argc, char **argv, CaptureOptions *options, char *error, int errorSize);
// The frame rate as a count of frames per 1000 seconds, exact for the rates a video takes
// (whole thousandths); 0 for another rate.
int64_t fps_thousandths(double fps);

// ---- The soundtrack of a run ----------------------------------------------------------------

// The music frame (44100 per second) heard when the music clock stands at row: rows start at
// MUSIC_ROW_OFFSET on the first sample. Negative before the music starts.
int64_t sound_frame_at_row(double row);
// Music frames that span this many video frames at fpsThousandths (rounded to the nearest).
int64_t sound_frames_for(int64_t videoFrames, int64_t fpsThousandths);
// Frames of a run from firstRow at fps up to the first one at or past the row where the last of
// musicFrames is heard, that one included: where the demo ends with a short soundtrack.
int64_t sound_run_frames(int32_t firstRow, double fps, int64_t musicFrames);
// count stereo frames of music from frame first on, silence where that leaves the music.
void sound_cut(const int16_t *music, int64_t musicFrames, int64_t first, int64_t count, int16_t *out);

// The sound of a run as the encoder is fed it: `frames` stereo frames of the music from its
// frame `first` on (silence where that leaves the music), cut a block at a time as the
// encoder takes them, so a run of any length holds no more than the music itself. The music
// is kept by the caller until the encoder is closed.
struct RunSound {
    const int16_t *music = nullptr;
    int64_t musicFrames = 0;
    int64_t first = 0;
    int64_t frames = 0;
};

// ---- The video encoder (the ffmpeg command) -------------------------------------------------

struct VideoSettings {
    const char *program; // ffmpeg, looked up on PATH
    const char *path;
    int32_t width, height;
    int64_t fpsThousandths;
    AspectChoice aspect;
    int32_t crf;
    const char *preset;
    const char *segmentLabel = nullptr; // a segment: video alone, labelled with this text
};

// The longest the capture waits on an encoder that takes no input at all (and, once its input
// has ended, on one that neither finishes nor works: its processor time stands still). A slow
// encoder on a software machine still takes a frame within seconds; a stuck one (a full disk
// can leave ffmpeg alive without reading) is ended after this.
constexpr double ENCODER_STALL_SECONDS = 60.0;
// An encoder that writes to its log (it runs with -loglevel error: only errors) and then takes
// no input for this long has stopped on that error; it is ended at once.
constexpr double ENCODER_ERROR_GRACE_SECONDS = 2.0;

// A running ffmpeg: frames go down its standard input, raw audio down descriptor 3.
struct VideoEncoder {
    pid_t pid = -1;
    int videoFd = -1, audioFd = -1, logFd = -1;
    RunSound sound;
    int64_t audioBytesSent = 0;
    std::vector<int16_t> soundBlock; // the part of the sound being sent
    // Settable before encoder_start / video_open (kept by them): the stall limit above.
    double stallSeconds = ENCODER_STALL_SECONDS;
    // Why the capture gave up on the encoder (empty while it has not): set when it stopped
    // reading; video_close then ends it and reports this with the encoder's words.
    std::string gaveUp;
    off_t logMark = 0;      // log words the encoder read on after (not its last)
    off_t logSeen = 0;      // size of the log when last looked at, and since when
    double logSeenSince = 0.0;
    bool exited = false;    // reaped; status holds its wait status
    int status = 0;
};

// True for a file name whose extension names a container the encoder writes.
bool video_path_supported(const char *path);
// The sample aspect ratio that shows a width x height frame at the aspect's shape, reduced.
void video_sample_aspect(int32_t width, int32_t height, AspectChoice aspect, int32_t *num, int32_t *den);
// The argument vector of the encoder (program first).
std::vector<std::string> video_arguments(const VideoSettings &settings);
// True when name is a path to an executable or names one on PATH.
bool program_exists(const char *name);
// Starts an encoder command (argument vector, program first) fed as below: frames on its
// standard input, the sound on descriptor 3; false with a message when it cannot be started.
bool encoder_start(VideoEncoder *encoder, const std::vector<std::string> &args, const RunSound &sound,
                   std::string *error);
// Starts the encoder for the run's sound; false with a message when it cannot be started.
bool video_open(VideoEncoder *encoder, const VideoSettings &settings, const RunSound &sound, std::string *error);
// Writes one frame (width x height x 3 bytes, bottom row first) and the sound up to music frame
// audioUntil of the run (the first block of sound goes whole with the first frame, see
// video_audio_sent); false when the encoder has gone or has stopped reading (its reason
// comes from video_close). Never waits without end: an encoder that exits, writes an error
// and takes nothing more, or takes nothing for its stall limit, ends the write.
// Sound the encoder does not take yet is kept for later calls.
bool video_write(VideoEncoder *encoder, const uint8_t *frame, size_t bytes, int64_t audioUntil);
// Music frames of the sound handed to the encoder so far.
int64_t video_audio_sent(const VideoEncoder &encoder);
// Sends the sound up to audioUntil, ends both streams and waits for the encoder to finish the
// file; false with the encoder's own messages in error when it failed. An encoder the
// capture gave up on, or one that after its input ended neither exits nor works for its stall
// limit (or writes an error and stops), is ended (its process group killed) and reaped.
bool video_close(VideoEncoder *encoder, int64_t audioUntil, std::string *error);

// ---- Segments and the join ------------------------------------------------------------------

// What a segment video carries in its comment tag: the clock it belongs to, its frames of that
// clock and its encoding, so that a join can check it is given the whole run in order.
struct SegmentLabel {
    int32_t firstRow = 0, lastRow = 0;
    int64_t fpsThousandths = 0;
    int64_t firstFrame = 0, lastFrame = 0;
    std::string encoding; // "size=WxH aspect=A crf=N preset=P"
};
std::string segment_label_text(const SegmentLabel &label);
// False for a text that is not a segment label.
bool segment_label_parse(const std::string &text, SegmentLabel *label);

// A segment file as the join found it: its label text (empty without one) and the frames it
// holds (-1 when unknown).
struct JoinPart {
    std::string path; // absolute
    std::string label;
    int64_t frames = -1;
};
// Checks that parts are, in order, every frame of the clock (firstRow, lastRow, fps) once,
// encoded alike, and writes the list that ffmpeg's concat demuxer joins them from, each file
// with its exact duration; false with the reason in error.
bool join_plan(const std::vector<JoinPart> &parts, int32_t firstRow, int32_t lastRow, int64_t fpsThousandths,
               std::string *list, std::string *error);

struct JoinSettings {
    const char *program; // ffmpeg; ffprobe is looked up beside it
    const char *path;    // the joined video
    int32_t firstRow, lastRow;
    int64_t fpsThousandths;
};
// The ffprobe program beside ffmpeg: in the same folder, or from PATH for a bare name.
std::string probe_program(const char *ffmpeg);
// The argument vector that joins the listed segments by stream copy with the run's sound.
std::vector<std::string> join_arguments(const JoinSettings &settings, const std::string &listPath);
// Joins the segments into settings.path with the run's sound; false with a message when a
// segment is missing, short, out of order or of another run, or the encoder fails. The video
// is made under a temporary name beside settings.path and renamed over it when whole, so a
// failed join leaves a file that was there before as it was, and no new one.
bool join_segments(const JoinSettings &settings, const std::vector<const char *> &files, const RunSound &sound,
                   std::string *error);

// ---- What an end at once leaves behind ------------------------------------------------------

// The temporaries a stop signal that ends the program at once removes, one of each kind at a
// time; the caller keeps each name alive until it clears it.
enum LeftoverSlot { LEFTOVER_VIDEO, LEFTOVER_JOIN_LIST, LEFTOVER_JOIN_VIDEO, LEFTOVER_COUNT };
// Holds SIGINT and SIGTERM back (their old mask in *saved) while a temporary is made or
// settled and registered, so that no signal falls between the two; release lets them in.
void leftovers_hold(sigset_t *saved);
void leftovers_release(const sigset_t *saved);
// Registers a temporary (nullptr clears the slot).
void leftovers_set_temporary(LeftoverSlot slot, const char *path);
// The running encoder, leader of its own process group; cleared by its pid once reaped.
void leftovers_set_encoder(pid_t pid);
void leftovers_clear_encoder(pid_t pid);
// From a signal handler: ends the encoder's group and reaps it, then removes the
// temporaries. Async-signal-safe.
void leftovers_remove();

// ---- Sinks and progress ---------------------------------------------------------------------

enum SinkKind { SINK_NONE, SINK_PNG, SINK_VIDEO };
struct FrameSink {
    SinkKind kind;
    const char *prefix;
    int digits; // of the frame numbers in PNG names, enough for every frame of the run
    int32_t width, height;
    VideoEncoder *video;
    int64_t fpsThousandths;
};
// Digits of the frame numbers in PNG names for a run of this many frames: 6, or as many as
// its last frame needs, so the names sort in frame order.
int png_name_digits(int64_t runFrames);
// Hands frame number frame (rows of pixels bottom first, RGB) to the sink; false with the
// reason in error for a PNG that cannot be written (a video's reason comes from video_close).
bool sink_write(const FrameSink &sink, int64_t frame, const uint8_t *pixels, std::string *error = nullptr);

// Writes an RGB image (rows bottom first) as PNG through a whole-file output (a temporary
// beside path, renamed to path once whole), so that path is never a part of a file. False with the reason in error (the system's words,
// e.g. "No space left on device") when the file cannot be written; nothing is left then.
bool write_png(const char *path, int32_t width, int32_t height, const uint8_t *pixels, std::string *error = nullptr);

// One line of progress, e.g. "[#####-----]  120/4000 frames  23.4 fps  2:01 left".
void progress_line(char *out, size_t size, int64_t done, int64_t total, double seconds, int barWidth);
