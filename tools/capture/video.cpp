// The video encoder: the ffmpeg command, started with an argument vector (never a shell), fed
// raw RGB frames on its standard input and the run's raw sound on descriptor 3. Both pipes
// are written without blocking on one while the other could take data, so neither side can
// wait for the other whatever the encoder reads first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/platform.h" // platSeconds
#include "timing/music.h"
#include "tools/capture/capture.h"

extern char **environ;

namespace {

constexpr int AUDIO_FD = 3; // the encoder reads the sound from "pipe:3"
constexpr int HIGH_FD = 10; // our own descriptors stay clear of 0..3 while the child is set up
constexpr size_t LOG_LIMIT = 8192;
// Longest single wait on the pipes: the encoder's state is looked at between waits.
constexpr int POLL_MS = 100;
constexpr size_t FRAME_BYTES = MUSIC_CHANNELS * sizeof(int16_t);
// The encoder reads raw sound in blocks of this many frames. While it sets its inputs up it
// waits for the first whole block without reading frames, so that block goes at once; later
// it reads each input on a thread of its own and the sound follows the frames exactly.
constexpr int64_t AUDIO_BLOCK_FRAMES = 1024;
// The sound is cut from the music this many frames at a time (a pipe holds 64 KiB).
constexpr int64_t SOUND_BLOCK_FRAMES = 16384;

bool has_suffix(const char *text, const char *suffix) {
    size_t n = std::strlen(text), m = std::strlen(suffix);
    return n > m && strcasecmp(text + n - m, suffix) == 0;
}

// Moves fd to a close-on-exec descriptor at HIGH_FD or above.
int move_high(int fd) {
    if (fd < 0) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, HIGH_FD);
    close(fd);
    return moved;
}

void close_fd(int *fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

int64_t gcd(int64_t a, int64_t b) {
    while (b) {
        int64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// The encoder's stall limit and error grace (never longer than the limit).
double stall_limit(const VideoEncoder &encoder) {
    return encoder.stallSeconds > 0 ? encoder.stallSeconds : ENCODER_STALL_SECONDS;
}
double error_grace(const VideoEncoder &encoder) {
    return std::min(stall_limit(encoder), ENCODER_ERROR_GRACE_SECONDS);
}

off_t log_size(int fd) {
    struct stat info;
    return fd >= 0 && fstat(fd, &info) == 0 ? info.st_size : 0;
}

// Reaps the encoder if it has exited (without waiting); true once it has.
bool reaped(VideoEncoder *encoder) {
    if (encoder->exited) return true;
    if (encoder->pid <= 0) return false;
    int status = 0;
    pid_t done = waitpid(encoder->pid, &status, WNOHANG);
    if (done == encoder->pid) {
        encoder->exited = true;
        encoder->status = status;
        leftovers_clear_encoder(encoder->pid);
    }
    return encoder->exited;
}

// Ends the encoder and whatever it started (its process group) and reaps it.
void end_encoder(VideoEncoder *encoder) {
    if (encoder->pid <= 0) return;
    // The group outlives a leader that has exited while a member is left, so its number
    // names no other process.
    kill(-encoder->pid, SIGKILL);
    if (encoder->exited) return;
    kill(encoder->pid, SIGKILL);
    int status = 0;
    while (waitpid(encoder->pid, &status, 0) < 0) {
        if (errno != EINTR) return;
    }
    encoder->exited = true;
    encoder->status = status;
    leftovers_clear_encoder(encoder->pid);
}

// Processor time the encoder has used so far in clock ticks (-1 when unknown): an encoder
// that finishes its file works, one that is stuck does not.
long long cpu_ticks(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE *file = std::fopen(path, "re");
    if (!file) return -1;
    char text[1024];
    size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = '\0';
    // The name in parentheses may hold spaces; the fields after it are plain. utime and stime
    // are the 12th and 13th after the state.
    const char *at = std::strrchr(text, ')');
    if (!at) return -1;
    long long utime = 0, stime = 0;
    if (std::sscanf(at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime) != 2) return -1;
    return utime + stime;
}

// The next bytes of the run's sound up to byte audioEnd, cut from the music into the
// encoder's block: at most a pipe's worth, from wherever the last write stopped.
const uint8_t *sound_block(VideoEncoder *encoder, int64_t audioEnd, size_t *length) {
    const int64_t frameBytes = static_cast<int64_t>(FRAME_BYTES);
    const int64_t frame = encoder->audioBytesSent / frameBytes, skip = encoder->audioBytesSent % frameBytes;
    int64_t count = (audioEnd - frame * frameBytes + frameBytes - 1) / frameBytes;
    if (count > SOUND_BLOCK_FRAMES) count = SOUND_BLOCK_FRAMES;
    encoder->soundBlock.resize(static_cast<size_t>(SOUND_BLOCK_FRAMES) * MUSIC_CHANNELS);
    const RunSound &sound = encoder->sound;
    sound_cut(sound.music, sound.musicFrames, sound.first + frame, count, encoder->soundBlock.data());
    int64_t end = std::min(audioEnd, (frame + count) * frameBytes);
    *length = static_cast<size_t>(end - encoder->audioBytesSent);
    return reinterpret_cast<const uint8_t *>(encoder->soundBlock.data()) + skip;
}

// Writes the video bytes and as much of the sound up to music frame audioUntil as the encoder
// takes meanwhile, whichever pipe has room; with drain, until all of that sound is written too.
// The encoder takes sound in step with its encoded video, which trails the frames it has
// read, so sound is left for later rather than waited for. False when the encoder has
// closed its end or exited, or when the capture gives up on it (encoder->gaveUp): it wrote
// to its log and then took nothing for the error grace, or took nothing at all for its stall
// limit. Waits are bounded, so a stuck encoder is noticed.
bool pump(VideoEncoder *encoder, const uint8_t *video, size_t videoBytes, int64_t audioUntil, bool drain) {
    if (audioUntil > encoder->sound.frames) audioUntil = encoder->sound.frames;
    const int64_t audioEnd = audioUntil * static_cast<int64_t>(FRAME_BYTES);
    auto audioPending = [&] { return encoder->audioBytesSent < audioEnd; };
    const double stall = stall_limit(*encoder), grace = error_grace(*encoder);
    double lastProgress = platSeconds(), lastInput = lastProgress;
    while (videoBytes > 0 || (drain && audioPending())) {
        if (!encoder->gaveUp.empty()) return false;
        pollfd fds[2];
        int count = 0, videoSlot = -1, audioSlot = -1;
        if (videoBytes > 0) {
            videoSlot = count;
            fds[count++] = {encoder->videoFd, POLLOUT, 0};
        }
        if (audioPending()) {
            audioSlot = count;
            fds[count++] = {encoder->audioFd, POLLOUT, 0};
        }
        int ready = poll(fds, count, POLL_MS);
        if (ready < 0 && errno != EINTR) return false;
        // The frames are the input that tells: the sound may still be read by a thread of an
        // encoder that has stopped on an error. Sound counts where no frames are pending.
        bool progress = false, framesTaken = false;
        if (ready > 0) {
            for (int i = 0; i < count; i++)
                if (fds[i].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
            if (videoSlot >= 0 && (fds[videoSlot].revents & POLLOUT)) {
                ssize_t n = write(encoder->videoFd, video, videoBytes);
                if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
                if (n > 0) {
                    video += n;
                    videoBytes -= static_cast<size_t>(n);
                    progress = framesTaken = true;
                }
            }
            if (audioSlot >= 0 && (fds[audioSlot].revents & POLLOUT)) {
                size_t length = 0;
                const uint8_t *from = sound_block(encoder, audioEnd, &length);
                ssize_t n = write(encoder->audioFd, from, length);
                if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
                if (n > 0) {
                    encoder->audioBytesSent += n;
                    progress = true;
                }
            }
        }
        double now = platSeconds();
        off_t logNow = log_size(encoder->logFd);
        if (logNow != encoder->logSeen) {
            encoder->logSeen = logNow;
            encoder->logSeenSince = now;
        }
        // Words the encoder went on reading after for the grace were no stop. Words younger
        // than that count even though frames went on: the pipe takes some after a stop.
        if (framesTaken || (progress && videoSlot < 0)) {
            lastInput = now;
            if (now - encoder->logSeenSince >= grace) encoder->logMark = logNow;
        }
        if (progress) lastProgress = now;
        if (framesTaken) continue;
        // No frames taken: has the encoder gone, stopped on an error, or stopped altogether?
        if (reaped(encoder)) return false;
        char text[128];
        if (now - lastInput >= grace && logNow > encoder->logMark) {
            encoder->gaveUp = "the encoder stopped reading";
            return false;
        }
        if (now - lastProgress >= stall) {
            std::snprintf(text, sizeof text, "the encoder took no input for %.0f s", now - lastProgress);
            encoder->gaveUp = text;
            return false;
        }
    }
    return true;
}

// Waits for the encoder to finish once its input has ended: as long as it works (its processor
// time grows), up to its stall limit while it does not, and only the error grace after it has
// written an error and stopped working. One the capture has given up on gets a moment to exit
// on its own (for its status and last words), then it is ended.
void finish_encoder(VideoEncoder *encoder) {
    if (encoder->pid <= 0 || encoder->exited) return;
    const double stall = stall_limit(*encoder), grace = error_grace(*encoder);
    const bool givenUp = !encoder->gaveUp.empty();
    const off_t logAtEnd = log_size(encoder->logFd);
    double lastProgress = platSeconds();
    long long ticks = cpu_ticks(encoder->pid);
    for (int round = 0; !reaped(encoder); round++) {
        usleep(round < 20 ? 5000 : 50000);
        double now = platSeconds();
        if (givenUp) {
            if (now - lastProgress >= grace / 2) break;
            continue;
        }
        long long t = cpu_ticks(encoder->pid);
        if (t != ticks) {
            ticks = t;
            lastProgress = now;
        }
        if (now - lastProgress >= grace && log_size(encoder->logFd) > logAtEnd) {
            encoder->gaveUp = "the encoder stopped after its input ended";
            break;
        }
        if (now - lastProgress >= stall) {
            char text[160];
            std::snprintf(text, sizeof text, "the encoder did not finish the file: it neither exited nor worked for %.0f s",
                          now - lastProgress);
            encoder->gaveUp = text;
            break;
        }
    }
    if (!encoder->gaveUp.empty()) end_encoder(encoder);
}

// The encoder's own messages, at most LOG_LIMIT bytes of their end.
std::string read_log(int fd) {
    std::string log;
    if (fd < 0) return log;
    off_t size = lseek(fd, 0, SEEK_END);
    off_t from = size > static_cast<off_t>(LOG_LIMIT) ? size - static_cast<off_t>(LOG_LIMIT) : 0;
    if (size <= 0 || lseek(fd, from, SEEK_SET) < 0) return log;
    char buffer[LOG_LIMIT];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) log.append(buffer, static_cast<size_t>(n));
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
    return log;
}

} // namespace

bool video_path_supported(const char *path) {
    // Containers with edit lists: they hide the AAC encoder's priming samples, so the sound
    // starts with the first frame (Matroska would play them, 23 ms late).
    return path && (has_suffix(path, ".mp4") || has_suffix(path, ".mov") || has_suffix(path, ".m4v"));
}

void video_sample_aspect(int32_t width, int32_t height, AspectChoice aspect, int32_t *num, int32_t *den) {
    static const int64_t shapes[][2] = {{4, 3}, {16, 10}, {16, 9}};
    const int64_t *shape = shapes[aspect];
    // The frame shows at shape[0]:shape[1] when each pixel is (shape[0] x height) : (shape[1] x width).
    int64_t n = shape[0] * height, d = shape[1] * width, g = gcd(n, d);
    *num = static_cast<int32_t>(n / g);
    *den = static_cast<int32_t>(d / g);
}

std::vector<std::string> video_arguments(const VideoSettings &settings) {
    char size[32], rate[32], crf[16], filter[256];
    std::snprintf(size, sizeof size, "%dx%d", settings.width, settings.height);
    std::snprintf(rate, sizeof rate, "%lld/1000", static_cast<long long>(settings.fpsThousandths));
    std::snprintf(crf, sizeof crf, "%d", settings.crf);
    int32_t sarNum, sarDen;
    video_sample_aspect(settings.width, settings.height, settings.aspect, &sarNum, &sarDen);
    // Frames come bottom row first. RGB becomes limited-range BT.709 YUV with 4:2:0 colour,
    // what players take an HD video to be.
    std::snprintf(filter, sizeof filter,
                  "vflip,scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,"
                  "format=yuv420p,setsar=%d/%d",
                  sarNum, sarDen);
    std::vector<std::string> args = {settings.program, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                     // Input 0: the frames, one every 1/fps seconds from 0.
                                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size, "-r", rate, "-i", "pipe:0"};
    if (settings.segmentLabel) {
        // A segment is the video alone; its label lets the join check what it is given.
        for (const char *arg : {"-map", "0:v:0", "-an", "-metadata"}) args.push_back(arg);
        args.push_back(std::string("comment=") + settings.segmentLabel);
    } else {
        // Input 1: the sound, starting with the first frame. Its format is given, so the
        // encoder need not read ahead to probe it.
        for (const char *arg : {"-probesize", "32", "-analyzeduration", "0", "-f", "s16le", "-ar", "44100", "-ac", "2",
                                "-i", "pipe:3", "-map", "0:v:0", "-map", "1:a:0"})
            args.push_back(arg);
    }
    for (const char *arg : std::initializer_list<const char *>{"-vf", filter, "-c:v", "libx264", "-preset", settings.preset, "-crf", crf,
                            "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                            "-color_range", "tv",
                            // Every frame passes with its own time: none dropped or repeated.
                            "-fps_mode", "passthrough"})
        args.push_back(arg);
    if (!settings.segmentLabel) {
        // The index goes to the front of a video to be watched, not of a segment to be joined.
        for (const char *arg : {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"}) args.push_back(arg);
    }
    // "file:" keeps a name that starts with '-' or holds ':' a plain file name.
    args.push_back(std::string("file:") + settings.path);
    return args;
}

bool program_exists(const char *name) {
    auto executable = [](const char *path) {
        struct stat info;
        return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
    };
    if (!name || !*name) return false;
    if (std::strchr(name, '/')) return executable(name);
    const char *path = std::getenv("PATH");
    if (!path) path = "/usr/bin:/bin";
    for (const char *dir = path;; dir++) {
        const char *end = std::strchr(dir, ':');
        size_t length = end ? static_cast<size_t>(end - dir) : std::strlen(dir);
        std::string candidate = length ? std::string(dir, length) : std::string(".");
        candidate += '/';
        candidate += name;
        if (executable(candidate.c_str())) return true;
        if (!end) return false;
        dir = end;
    }
}

bool video_open(VideoEncoder *encoder, const VideoSettings &settings, const RunSound &sound, std::string *error) {
    return encoder_start(encoder, video_arguments(settings), sound, error);
}

bool encoder_start(VideoEncoder *encoder, const std::vector<std::string> &args, const RunSound &sound,
                   std::string *error) {
    const double stallSeconds = encoder->stallSeconds;
    *encoder = VideoEncoder{};
    encoder->stallSeconds = stallSeconds;
    encoder->sound = sound;
    int videoPipe[2] = {-1, -1}, audioPipe[2] = {-1, -1};
    const char *tmp = std::getenv("TMPDIR");
    std::string logName = std::string(tmp && *tmp ? tmp : "/tmp") + "/meridel-capture-XXXXXX";
    // The log has no name once open; no stop signal comes between the two.
    sigset_t held;
    leftovers_hold(&held);
    int logFd = mkostemp(logName.data(), O_CLOEXEC);
    if (logFd >= 0) unlink(logName.c_str());
    leftovers_release(&held);
    if (logFd < 0 || pipe2(videoPipe, O_CLOEXEC) != 0 || pipe2(audioPipe, O_CLOEXEC) != 0) {
        *error = std::string("cannot make the encoder's pipes: ") + std::strerror(errno);
        if (logFd >= 0) close(logFd);
        for (int fd : {videoPipe[0], videoPipe[1], audioPipe[0], audioPipe[1]})
            if (fd >= 0) close(fd);
        return false;
    }
    for (int *fd : {&logFd, &videoPipe[0], &videoPipe[1], &audioPipe[0], &audioPipe[1]}) *fd = move_high(*fd);

    std::vector<std::string> words = args;
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, videoPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, audioPipe[0], AUDIO_FD);
    posix_spawn_file_actions_adddup2(&actions, logFd, 1);
    posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own: Ctrl-C at the terminal reaches only the capture, which then ends
    // the streams so the encoder finishes the file.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults, mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // Started and registered with the stop signals held: a signal that ends the capture at
    // once ends the encoder too, before it could make the file anew.
    sigset_t saved;
    leftovers_hold(&saved);
    int result = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    if (result == 0) leftovers_set_encoder(pid);
    leftovers_release(&saved);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(videoPipe[0]);
    close(audioPipe[0]);
    if (result != 0) {
        *error = std::string("cannot start ") + argv[0] + ": " + std::strerror(result);
        close(videoPipe[1]);
        close(audioPipe[1]);
        close(logFd);
        return false;
    }
    encoder->pid = pid;
    encoder->videoFd = videoPipe[1];
    encoder->audioFd = audioPipe[1];
    encoder->logFd = logFd;
    for (int fd : {encoder->videoFd, encoder->audioFd}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool video_write(VideoEncoder *encoder, const uint8_t *frame, size_t bytes, int64_t audioUntil) {
    if (encoder->videoFd < 0) return false;
    return pump(encoder, frame, bytes, audioUntil > AUDIO_BLOCK_FRAMES ? audioUntil : AUDIO_BLOCK_FRAMES, false);
}

int64_t video_audio_sent(const VideoEncoder &encoder) {
    return (encoder.audioBytesSent + static_cast<int64_t>(FRAME_BYTES) - 1) / static_cast<int64_t>(FRAME_BYTES);
}

bool video_close(VideoEncoder *encoder, int64_t audioUntil, std::string *error) {
    // The frames end first; the sound that belongs to them follows, then its end.
    close_fd(&encoder->videoFd);
    bool sent = encoder->audioFd >= 0 && encoder->gaveUp.empty() && pump(encoder, nullptr, 0, audioUntil, true);
    close_fd(&encoder->audioFd);
    // Returns with the encoder reaped: it exited, or it was ended.
    finish_encoder(encoder);
    const bool exited = encoder->exited;
    const int status = encoder->status;
    bool ok = exited && WIFEXITED(status) && WEXITSTATUS(status) == 0 && sent && encoder->gaveUp.empty();
    // Whatever a failed encoder started goes with it.
    if (!ok && encoder->pid > 0) kill(-encoder->pid, SIGKILL);
    encoder->pid = -1;
    if (!ok) {
        char reason[64] = "";
        if (!exited) std::snprintf(reason, sizeof reason, "did not start");
        else if (!encoder->gaveUp.empty()) {
            // Ended by the capture, or it exited on its own meanwhile: then its status too.
            if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                std::snprintf(reason, sizeof reason, " (exit status %d)", WEXITSTATUS(status));
            else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
                std::snprintf(reason, sizeof reason, " (killed by signal %d)", WTERMSIG(status));
        } else if (WIFSIGNALED(status)) std::snprintf(reason, sizeof reason, "was killed by signal %d", WTERMSIG(status));
        else if (WEXITSTATUS(status) != 0) std::snprintf(reason, sizeof reason, "failed (exit status %d)", WEXITSTATUS(status));
        else std::snprintf(reason, sizeof reason, "stopped reading before the end");
        std::string log = read_log(encoder->logFd);
        std::string what = encoder->gaveUp.empty() ? std::string("the encoder ") + reason : encoder->gaveUp + reason;
        *error = what + (log.empty() ? "" : ":\n" + log);
    }
    close_fd(&encoder->logFd);
    return ok;
}
