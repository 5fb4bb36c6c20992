// Segments of a run and their join: the label a segment carries, the checks that a join is
// given the whole run in order, and the ffmpeg run that copies the segments' frames into one
// video with the run's sound, encoded once over the whole span so no joint can be heard.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/capture/capture.h"
#include "tools/files/output_file.h"

// Joins captured segments by stream-copying their video and encoding the sound anew. join_segments
// resolves the names, has probe_segment fill a JoinPart from ffprobe's text, and passes the parts
// to join_plan, which parses the labels and either explains a refusal or returns the concat list.
// That list goes into a temporary file, which join_arguments names as ffmpeg's first input. The
// label's writer and parser share one text format and must change together. Both temporaries are
// registered in the leftovers slots with the stop signals held, and the slots are cleared once the
// files are dealt with.
extern char **environ;

namespace {

// Bounds what is kept of a child's output, not what the child may write; the rest is read and
// dropped.
constexpr size_t PROBE_OUTPUT_LIMIT = 65536;
constexpr const char *LABEL_TAG = "TAG:comment=";

// The time of frame k of the clock in whole microseconds, the unit of the concat list.
int64_t frame_microseconds(int64_t k, int64_t fpsThousandths) {
    // Adding half the divisor rounds to the nearest microsecond. At 60000 thousandths, frame 1
    // gives 16667, frame 2 gives 33333 and frame 3 gives 50000.
    return (k * 1000000000 + fpsThousandths / 2) / fpsThousandths;
}

// A name in the concat list's own quoting: inside single quotes, a quote is '\''.
std::string list_quoted(const std::string &path) {
    std::string quoted = "'";
    // The quote is closed, an escaped quote is added and quoting opens again, so it's becomes
    // 'it'\''s'.
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string describe_clock(int32_t firstRow, int32_t lastRow, int64_t fpsThousandths) {
    char text[96];
    // The %g drops trailing zeros: 60000 reads as 60 fps and 29970 as 29.97 fps.
    std::snprintf(text, sizeof text, "rows %d:%d at %g fps", firstRow, lastRow, fpsThousandths / 1000.0);
    return text;
}

// Runs args (program first) to its end with its standard output and error read into out, at
// most PROBE_OUTPUT_LIMIT bytes of them; false when it could not start or did not succeed.
bool run_for_output(const std::vector<std::string> &args, std::string *out) {
    // argv needs writable characters, so the words are copied. The pointers stay valid because the
    // vector is not changed after they are taken.
    std::vector<std::string> words = args;
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies made by dup2
    // below lack the flag and stay open there.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *out = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    // Errors share the pipe with the output, so after a failure out holds the program's own
    // explanation.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    pid_t pid = -1;
    // posix_spawnp returns its error number instead of setting errno, which is why result goes to
    // strerror below.
    int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or the read loop would never see the
    // end of the output.
    close(pipeFds[1]);
    if (result != 0) {
        close(pipeFds[0]);
        *out = std::string("cannot start ") + argv[0] + ": " + std::strerror(result);
        return false;
    }
    out->clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Once the limit is reached room is 0 and nothing more is appended, but reading goes on so
        // that the child does not block on a full pipe.
        size_t room = PROBE_OUTPUT_LIMIT - out->size();
        out->append(buffer, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A child ended by a signal counts as failed, just like one with a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads a segment's label and frame count with ffprobe.
bool probe_segment(const std::string &probe, JoinPart *part, std::string *error) {
    std::string out;
    // The file: prefix stops ffprobe from taking a name with a colon for a protocol. The output is
    // plain key=value lines, which the loop below picks apart by their prefixes.
    if (!run_for_output({probe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "stream=nb_frames:format_tags=comment", "-of", "default=noprint_wrappers=1",
                         "file:" + part->path},
                        &out)) {
        while (!out.empty() && out.back() == '\n') out.pop_back();
        *error = "cannot read the segment " + part->path + (out.empty() ? "" : ":\n" + out);
        return false;
    }
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        // A last line without a line break runs to the end of the text; at then passes the size
        // and ends the loop.
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        if (line.rfind("nb_frames=", 0) == 0) {
            char *stop = nullptr;
            long long frames = std::strtoll(line.c_str() + 10, &stop, 10);
            // The count is taken only if the whole rest of the line is a number. For a value such
            // as N/A the part keeps the count it came with, and join_plan compares that with the
            // label.
            if (*stop == '\0' && stop != line.c_str() + 10 && frames >= 0) part->frames = frames;
        } else if (line.rfind(LABEL_TAG, 0) == 0) {
            part->label = line.substr(std::strlen(LABEL_TAG));
        }
        at = end + 1;
    }
    return true;
}

} // namespace

// The encoding goes last because it may hold spaces: the parser takes everything after the numbers
// as the encoding. Rows 0 to 99 at 60 fps with frames 0 to 299 begin "meridel segment rows=0:99
// fps=60000/1000 frames=0:299 ".
std::string segment_label_text(const SegmentLabel &label) {
    char head[192];
    std::snprintf(head, sizeof head, "meridel segment rows=%d:%d fps=%lld/1000 frames=%lld:%lld ", label.firstRow,
                  label.lastRow, static_cast<long long>(label.fpsThousandths),
                  static_cast<long long>(label.firstFrame), static_cast<long long>(label.lastFrame));
    return head + label.encoding;
}

bool segment_label_parse(const std::string &text, SegmentLabel *label) {
    // Numbers of a label stay far below these; larger ones mark a label that is not ours.
    constexpr long long LIMIT = 1LL << 40;
    long long firstRow, lastRow, fps, firstFrame, lastFrame;
    int used = -1;
    // The %n is not counted among the five conversions, so used is checked by itself; it receives
    // the offset where the encoding starts. The width of 12 keeps a long row of digits from
    // overflowing long long.
    if (std::sscanf(text.c_str(), "meridel segment rows=%12lld:%12lld fps=%12lld/1000 frames=%12lld:%12lld %n",
                    &firstRow, &lastRow, &fps, &firstFrame, &lastFrame, &used) != 5 ||
        used < 0)
        return false;
    // The scan accepts a minus sign, so negative numbers have to be refused here.
    for (long long value : {firstRow, lastRow, fps, firstFrame, lastFrame})
        if (value < 0 || value > LIMIT) return false;
    // With firstRow no larger than lastRow, the one check against INT32_MAX covers both casts
    // below. The caller's label is written only after all checks have passed.
    if (lastRow < firstRow || lastRow > INT32_MAX || fps == 0 || lastFrame < firstFrame) return false;
    label->firstRow = static_cast<int32_t>(firstRow);
    label->lastRow = static_cast<int32_t>(lastRow);
    label->fpsThousandths = fps;
    label->firstFrame = firstFrame;
    label->lastFrame = lastFrame;
    label->encoding = text.substr(static_cast<size_t>(used));
    return true;
}

// Walks the parts in the given order and stops at the first one that does not fit. The list is set
// only on success, the error only on failure.
bool join_plan(const std::vector<JoinPart> &parts, int32_t firstRow, int32_t lastRow, int64_t fpsThousandths,
               std::string *list, std::string *error) {
    char text[512];
    const int64_t total = capture_frame_count(firstRow, lastRow, fpsThousandths / 1000.0);
    const std::string clock = describe_clock(firstRow, lastRow, fpsThousandths);
    if (parts.empty()) {
        *error = "no segments to join";
        return false;
    }
    std::string out = "ffconcat version 1.0\n";
    std::string encoding;
    // The frame the next segment must start with: frames 0 to next - 1 are covered by the parts
    // accepted so far.
    int64_t next = 0;
    for (size_t i = 0; i < parts.size(); i++) {
        const JoinPart &part = parts[i];
        const char *name = part.path.c_str();
        SegmentLabel label;
        // The list is read line by line, so a line break in a name would split its entry even
        // inside quotes.
        if (part.path.find_first_of("\r\n") != std::string::npos) {
            std::snprintf(text, sizeof text, "cannot list a file whose name holds a line break: %s", name);
        } else if (!segment_label_parse(part.label, &label)) {
            std::snprintf(text, sizeof text, "%s is not a segment of a capture (it carries no segment label)", name);
        } else if (label.firstRow != firstRow || label.lastRow != lastRow || label.fpsThousandths != fpsThousandths) {
            // Rows and rate must equal the run's, since frame numbers mean the same moments only
            // on the same clock.
            std::snprintf(text, sizeof text, "%s is a segment of %s, not of this run (%s)", name,
                          describe_clock(label.firstRow, label.lastRow, label.fpsThousandths).c_str(), clock.c_str());
        } else if (i > 0 && label.encoding != encoding) {
            // The video is copied, not encoded again, so the parts must share one encoding; the
            // first part sets it.
            std::snprintf(text, sizeof text, "%s was encoded otherwise (%s) than %s (%s)", name,
                          label.encoding.c_str(), parts[0].path.c_str(), encoding.c_str());
        } else if (label.firstFrame > next) {
            // With next at 300 and a segment starting at 400, the message names frames 300:399.
            std::snprintf(text, sizeof text, "frames %lld:%lld of the run are missing before %s",
                          static_cast<long long>(next), static_cast<long long>(label.firstFrame - 1), name);
        } else if (label.firstFrame < next) {
            // This also catches a segment given twice.
            std::snprintf(text, sizeof text, "%s starts at frame %lld, which an earlier segment already holds", name,
                          static_cast<long long>(label.firstFrame));
        } else if (label.lastFrame >= total) {
            std::snprintf(text, sizeof text, "%s ends at frame %lld, past the run's last frame %lld", name,
                          static_cast<long long>(label.lastFrame), static_cast<long long>(total - 1));
        } else if (part.frames != label.lastFrame - label.firstFrame + 1) {
            // The label states the frames that were planned, ffprobe the frames in the file; a
            // mismatch means the file is not what its label says.
            std::snprintf(text, sizeof text, "%s holds %lld of its %lld frames (%lld:%lld): it was cut short", name,
                          static_cast<long long>(part.frames),
                          static_cast<long long>(label.lastFrame - label.firstFrame + 1),
                          static_cast<long long>(label.firstFrame), static_cast<long long>(label.lastFrame));
        } else {
            // An empty text marks a part that passed every check.
            text[0] = '\0';
        }
        if (text[0]) {
            *error = text;
            return false;
        }
        if (i == 0) encoding = label.encoding;
        // Each file's duration from the whole run's clock, so rounding never adds up.
        int64_t micros = frame_microseconds(label.lastFrame + 1, fpsThousandths) -
                         frame_microseconds(label.firstFrame, fpsThousandths);
        // The fraction is padded to six digits, so 33333 microseconds become 0.033333 and not
        // 0.33333. The leading line break ends the file line.
        std::snprintf(text, sizeof text, "\nduration %lld.%06lld\n", static_cast<long long>(micros / 1000000),
                      static_cast<long long>(micros % 1000000));
        out += "file " + list_quoted(part.path) + text;
        next = label.lastFrame + 1;
    }
    // No accepted part reaches past total, so a difference here means that the end of the run is
    // missing.
    if (next != total) {
        std::snprintf(text, sizeof text, "frames %lld:%lld of the run are missing after %s (the run has %lld frames)",
                      static_cast<long long>(next), static_cast<long long>(total - 1), parts.back().path.c_str(),
                      static_cast<long long>(total));
        *error = text;
        return false;
    }
    *list = out;
    return true;
}

std::string probe_program(const char *ffmpeg) {
    const char *slash = std::strrchr(ffmpeg, '/');
    // The slash is kept: /opt/bin/ffmpeg gives /opt/bin/ffprobe, while a bare name gives ffprobe,
    // to be looked up on PATH.
    return slash ? std::string(ffmpeg, static_cast<size_t>(slash - ffmpeg) + 1) + "ffprobe" : "ffprobe";
}

std::vector<std::string> join_arguments(const JoinSettings &settings, const std::string &listPath) {
    // -safe 0 is needed because the list holds absolute paths, which the concat reader otherwise
    // refuses. -y lets ffmpeg write to an output that already exists.
    std::vector<std::string> args = {settings.program, "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
                                     // Input 0: the segments one after the other, as they are.
                                     "-f", "concat", "-safe", "0", "-i", "file:" + listPath,
                                     // Input 1: the run's sound, as for a video made in one run.
                                     "-probesize", "32", "-analyzeduration", "0", "-f", "s16le", "-ar", "44100", "-ac",
                                     "2", "-i", "pipe:3", "-map", "0:v:0", "-map", "1:a:0",
                                     // The segments' labels stay behind.
                                     "-map_metadata", "-1", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
                                     "-movflags", "+faststart"};
    args.push_back(std::string("file:") + settings.path);
    return args;
}

bool join_segments(const JoinSettings &settings, const std::vector<const char *> &files, const RunSound &sound,
                   std::string *error) {
    const std::string probe = probe_program(settings.program);
    char *output = realpath(settings.path, nullptr);
    // An output that does not exist yet has no real path; the empty string then equals no
    // segment's path.
    std::string outputPath = output ? output : "";
    std::free(output);
    std::vector<JoinPart> parts;
    for (const char *file : files) {
        JoinPart part;
        char *real = realpath(file, nullptr);
        if (!real) {
            *error = std::string("cannot find the segment ") + file + ": " + std::strerror(errno);
            return false;
        }
        // The path must be absolute, as ffmpeg resolves relative names against the list's
        // directory, not the working one. Resolving links also lets the comparison below see one
        // file under two names.
        part.path = real;
        std::free(real);
        if (part.path == outputPath) {
            *error = "the joined video would overwrite its own segment " + part.path;
            return false;
        }
        if (!probe_segment(probe, &part, error)) return false;
        parts.push_back(part);
    }
    std::string list;
    if (!join_plan(parts, settings.firstRow, settings.lastRow, settings.fpsThousandths, &list, error)) return false;

    // The list and the video's temporary are registered as they are made, so that a signal
    // that ends the capture at once removes them (leftovers_remove).
    const char *tmp = std::getenv("TMPDIR");
    std::string listPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/meridel-join-XXXXXX";
    sigset_t saved;
    // A stop between making the file and registering it would leave the file behind, so both
    // happen with the signals held.
    leftovers_hold(&saved);
    int fd = mkostemp(listPath.data(), O_CLOEXEC);
    // The slot stores the pointer, not a copy, so listPath must stay alive and unchanged until
    // remove_list clears it.
    if (fd >= 0) leftovers_set_temporary(LEFTOVER_JOIN_LIST, listPath.c_str());
    leftovers_release(&saved);
    auto remove_list = [&] {
        leftovers_hold(&saved);
        unlink(listPath.c_str());
        leftovers_set_temporary(LEFTOVER_JOIN_LIST, nullptr);
        leftovers_release(&saved);
    };
    bool written = fd >= 0 && write(fd, list.data(), list.size()) == static_cast<ssize_t>(list.size());
    // errno is saved before close can change it.
    int code = errno;
    if (fd >= 0) close(fd);
    if (!written) {
        *error = "cannot write the list of segments in " + listPath + ": " + std::strerror(code);
        if (fd >= 0) remove_list();
        return false;
    }
    OutputFile video;
    leftovers_hold(&saved);
    bool reserved = output_reserve(&video, settings.path, error);
    // A direct output has no temporary, so there is nothing to register for removal.
    if (reserved && !video.direct) leftovers_set_temporary(LEFTOVER_JOIN_VIDEO, video.temporary.c_str());
    leftovers_release(&saved);
    if (!reserved) {
        *error = "cannot write " + *error;
        remove_list();
        return false;
    }
    JoinSettings into = settings;
    into.path = output_name(&video);
    VideoEncoder encoder;
    // The list must last until video_close has returned, because ffmpeg reads it while it runs. If
    // the encoder does not start, video_close is skipped.
    bool ok = encoder_start(&encoder, join_arguments(into, listPath), sound, error) &&
              video_close(&encoder, sound.frames, error);
    remove_list();
    // The signals are held across the rename or removal and the clearing of the slot, so the
    // handler does not run between the two.
    leftovers_hold(&saved);
    bool named = ok && output_commit(&video, error);
    if (!ok) output_discard(&video);
    leftovers_set_temporary(LEFTOVER_JOIN_VIDEO, nullptr);
    leftovers_release(&saved);
    if (ok && !named) *error = "cannot name the joined video " + *error;
    return named;
}
