// The capture against faults from outside, run as a user runs it: an encoder that stops
// reading or dies, a disk that fills up, the X server going away. Each ends the run within
// seconds with a message naming the fault and exit code 1, and leaves only whole files: PNG
// frames that read back, a video that plays the frames made, or no video at all.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "tools/capture/capture.h"

namespace {

bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// Every PNG in dir whose name starts with prefix reads back whole; their count.
int whole_pngs(const std::string &dir, const std::string &prefix, int32_t width, int32_t height) {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        EXPECT_EQ(entry.path().extension(), ".png") << name << " is not a finished frame";
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        bool read = png_image_begin_read_from_file(&image, entry.path().c_str()) != 0;
        std::vector<uint8_t> rgb;
        if (read) {
            image.format = PNG_FORMAT_RGB;
            rgb.resize(PNG_IMAGE_SIZE(image));
            read = png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
        }
        EXPECT_TRUE(read) << name << " does not read back";
        EXPECT_EQ(static_cast<int32_t>(image.width), width) << name;
        EXPECT_EQ(static_cast<int32_t>(image.height), height) << name;
        count++;
    }
    return count;
}

// "stopped after N of M frames": N, or -1.
long long frames_made(const std::string &message) {
    size_t at = message.find("stopped after ");
    long long made = -1, planned = -1;
    if (at == std::string::npos || std::sscanf(message.c_str() + at, "stopped after %lld of %lld", &made, &planned) != 2)
        return -1;
    return made;
}

// Frames of the video's picture as ffprobe counts them (-1 when it does not read).
long long video_frames(const std::string &video, const std::string &scratch) {
    RunResult probe = run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                                   "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", video},
                                  scratch);
    return probe.status == 0 ? std::atoll(probe.out.c_str()) : -1;
}

// Waits until ready() holds, looking every two milliseconds; false when the limit passes first.
bool wait_until(const std::function<bool()> &ready, int limitSeconds = 120) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The names in dir, sorted.
std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

bool has_name_starting(const std::string &dir, const std::string &prefix) {
    for (const std::string &name : names_in(dir))
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// A segment of the run of rows 800:803 at 60 fps, its 11 frames whole, made by ffmpeg itself;
// false with ffmpeg's words in *err.
bool make_segment(const std::string &path, const std::string &scratch, std::string *err) {
    RunResult made = run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=size=64x36:rate=60",
                                  "-frames:v", "11", "-c:v", "libx264", "-preset", "ultrafast", "-metadata",
                                  "comment=meridel segment rows=800:803 fps=60000/1000 frames=0:10 size=64x36 "
                                  "aspect=16:9 crf=18 preset=ultrafast",
                                  path},
                                 scratch);
    *err = made.err;
    return made.status == 0;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class CaptureFaults : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = make_scratch();
        ASSERT_FALSE(scratch.empty());
    }
    void TearDown() override {
        if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
        if (xvfb > 0) {
            kill(xvfb, SIGKILL);
            wait_program(xvfb, 10);
        }
        remove_scratch(scratch);
    }
    // A small file system of its own at scratch/disk (needs the right to mount: CI runs as
    // root); empty when it cannot be made.
    std::string small_disk(const char *size) {
        std::string dir = scratch + "/disk";
        mkdir(dir.c_str(), 0755);
        std::string options = std::string("size=") + size;
        if (mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            reason = std::string("cannot mount a small tmpfs for the full disk: ") + std::strerror(errno);
            return {};
        }
        mounted = dir;
        return dir;
    }
    // An X server of the test's own; its name, empty without. The server takes the first
    // display number it can lock itself and writes it out (-displayfd), so that no other server
    // started at the same moment gets the same one.
    std::string own_x_server() {
        if (!program_exists("Xvfb")) {
            reason = "Xvfb is not installed (Debian package xvfb)";
            return {};
        }
        const std::string numberFile = scratch + "/xvfb.out";
        xvfb = start_program({"Xvfb", "-displayfd", "1", "-screen", "0", "640x360x24", "-nolisten", "tcp"}, {},
                             numberFile, scratch + "/xvfb.err");
        std::string number;
        for (int i = 0; i < 200 && xvfb > 0; i++) {
            number = read_file(numberFile);
            if (!number.empty() && number.back() == '\n') break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        if (xvfb <= 0 || number.empty()) {
            reason = "the test's own Xvfb did not start: " + read_file(scratch + "/xvfb.err");
            return {};
        }
        return ":" + number;
    }
    // Starts the capture, waits for its first progress line, runs fault, and waits for its
    // end; the seconds from the fault to the end.
    double run_with_fault(const std::vector<std::string> &args, const std::vector<std::string> &env,
                          const std::function<void()> &fault, int *status, std::string *err) {
        std::vector<std::string> argv = {built_program("meridel-capture")};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string errPath = scratch + "/capture.err";
        pid_t pid = start_program(argv, env, scratch + "/capture.out", errPath);
        EXPECT_GT(pid, 0);
        capture_pid = pid;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (read_file(errPath).find("frames") == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto start = std::chrono::steady_clock::now();
        fault();
        *status = wait_program(pid, 120);
        *err = read_file(errPath);
        return seconds_since(start);
    }
    std::string scratch, mounted, reason;
    pid_t xvfb = -1;
    pid_t capture_pid = -1; // the capture that run_with_fault started
};

} // namespace

TEST_F(CaptureFaults, EncoderThatStopsReadingWithAnErrorEndsTheRun) {
    // As ffmpeg on a full disk: its error, then no more input, alive (with a child of its own).
    std::string encoder = write_script(scratch, "full-ffmpeg",
                                       "cat <&3 >/dev/null &\nhead -c 200000 >/dev/null\necho $$ > \"$KEEP/pid\"\n"
                                       "echo 'av_interleaved_write_frame(): No space left on device' >&2\n"
                                       "sleep 600\n");
    std::string video = scratch + "/full.mp4";
    auto start = std::chrono::steady_clock::now();
    RunResult run = run_program({built_program("meridel-capture"), "--rows", "0:400", "--size", "96x54", "--ffmpeg",
                                 encoder, "--video", video, "--quiet"},
                                scratch, {"KEEP=" + scratch});
    EXPECT_LT(seconds_since(start), 60.0);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the encoder stopped reading"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the unfinished video was removed"), std::string::npos) << run.err;
    EXPECT_FALSE(exists(video));
    pid_t pid = std::atoi(read_file(scratch + "/pid").c_str());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(kill(pid, 0) != 0 && errno == ESRCH) << "the encoder was left running";
}

TEST_F(CaptureFaults, EncoderThatDiesMidRunEndsTheRun) {
    std::string encoder = write_script(scratch, "dying-ffmpeg",
                                       "cat <&3 >/dev/null &\nhead -c 200000 >/dev/null\n"
                                       "echo 'Killed by the test' >&2\nkill -9 $$\n");
    std::string video = scratch + "/dead.mp4";
    auto start = std::chrono::steady_clock::now();
    RunResult run = run_program({built_program("meridel-capture"), "--rows", "0:400", "--size", "96x54", "--ffmpeg",
                                 encoder, "--video", video, "--quiet"},
                                scratch);
    EXPECT_LT(seconds_since(start), 60.0);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the encoder was killed by signal 9"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Killed by the test"), std::string::npos) << run.err;
    EXPECT_FALSE(exists(video));
}

// An encoder that fails before it writes anything (here: at once, as ffmpeg without the codec
// does) leaves a video of that name from before as it was, for a run and for a join alike,
// and nothing else beside it.
TEST_F(CaptureFaults, EncoderThatFailsAtOnceKeepsTheFileFromBefore) {
    ASSERT_TRUE(program_exists("ffmpeg") && program_exists("ffprobe"));
    const std::string tools = scratch + "/tools", out = scratch + "/out";
    ASSERT_TRUE(std::filesystem::create_directory(tools) && std::filesystem::create_directory(out));
    std::string encoder = write_script(tools, "ffmpeg", "echo \"Unknown encoder 'libx264'\" >&2\nexit 1\n");
    // The join reads the segments with the ffprobe beside the encoder: the real one.
    write_script(tools, "ffprobe", "exec ffprobe \"$@\"\n");
    const std::string segment = scratch + "/segment.mp4";
    std::string madeErr;
    ASSERT_TRUE(make_segment(segment, scratch, &madeErr)) << madeErr;
    const std::string video = out + "/x.mp4", before = "a video from before";
    const std::vector<std::string> runs[] = {
        {"--rows", "800:803", "--size", "64x36", "--ffmpeg", encoder, "--video", video, "--quiet"},
        {"--rows", "800:803", "--ffmpeg", encoder, "--join", segment, "--video", video, "--quiet"},
    };
    for (const std::vector<std::string> &args : runs) {
        SCOPED_TRACE(args[4]);
        std::ofstream(video) << before;
        std::vector<std::string> argv = {built_program("meridel-capture")};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult run = run_program(argv, scratch);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("Unknown encoder"), std::string::npos) << run.err;
        EXPECT_EQ(read_file(video), before);
        int entries = 0;
        for (const auto &entry : std::filesystem::directory_iterator(out)) {
            entries++;
            EXPECT_EQ(entry.path().filename(), "x.mp4");
        }
        EXPECT_EQ(entries, 1);
    }
}

// A second Ctrl-C (here: termination request) ends the run at once, while the first one
// waits on an encoder that has stopped reading: the encoder and the video's temporary go with
// it, and a file of that name from before stays.
TEST_F(CaptureFaults, SecondStopRemovesTheUnfinishedVideo) {
    std::string encoder = write_script(scratch, "stuck-ffmpeg",
                                       "echo $$ > \"$KEEP/pid\"\ncat <&3 >/dev/null &\n"
                                       "head -c 200000 >/dev/null\nsleep 600\n");
    const std::string out = scratch + "/out", video = out + "/x.mp4";
    ASSERT_TRUE(std::filesystem::create_directory(out));
    std::ofstream(video) << "a video from before";
    int status = 0;
    std::string err;
    run_with_fault({"--rows", "0:400", "--size", "96x54", "--ffmpeg", encoder, "--video", video},
                   {"KEEP=" + scratch},
                   [&] {
                       ASSERT_GT(capture_pid, 0);
                       kill(capture_pid, SIGTERM);
                       std::this_thread::sleep_for(std::chrono::milliseconds(300));
                       kill(capture_pid, SIGTERM);
                   },
                   &status, &err);
    EXPECT_EQ(status, 128 + SIGTERM) << err;
    EXPECT_EQ(read_file(video), "a video from before");
    int entries = 0;
    for (const auto &entry : std::filesystem::directory_iterator(out)) {
        entries++;
        EXPECT_EQ(entry.path().filename(), "x.mp4");
    }
    EXPECT_EQ(entries, 1);
    // The encoder went with the capture, which could not have removed a file it made later.
    pid_t stuck = std::atoi(read_file(scratch + "/pid").c_str());
    ASSERT_GT(stuck, 0);
    bool ended = kill(stuck, 0) != 0 && errno == ESRCH;
    EXPECT_TRUE(ended) << "the encoder was left running";
    if (!ended) kill(-stuck, SIGKILL);
}

// A stop as soon as the video's temporary is there (the soundtrack still decoding): one stop
// ends the run with no frame made and no video, two end it at once; either way only the file
// from before is left.
TEST_F(CaptureFaults, StopBeforeTheFirstFrameLeavesNoTemporary) {
    ASSERT_TRUE(program_exists("ffmpeg"));
    const std::string out = scratch + "/out", video = out + "/x.mp4";
    ASSERT_TRUE(std::filesystem::create_directory(out));
    for (int stops : {1, 2}) {
        SCOPED_TRACE(stops);
        std::ofstream(video) << "a video from before";
        const std::string errPath = scratch + "/capture.err";
        pid_t pid = start_program({built_program("meridel-capture"), "--rows", "0:400", "--size", "96x54", "--preset",
                                   "ultrafast", "--video", video, "--quiet"},
                                  {}, scratch + "/capture.out", errPath);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_until([&] { return has_name_starting(out, ".x.mp4."); }));
        for (int i = 0; i < stops; i++) kill(pid, SIGTERM);
        int status = wait_program(pid, 120);
        std::string err = read_file(errPath);
        // Two stops that arrive together count once.
        if (stops == 1 || status == 130) {
            EXPECT_EQ(status, 130) << err;
            EXPECT_NE(err.find("stopped after 0 of"), std::string::npos) << err;
            EXPECT_NE(err.find("no video made"), std::string::npos) << err;
        } else {
            EXPECT_EQ(status, 128 + SIGTERM) << err;
        }
        EXPECT_EQ(names_in(out), std::vector<std::string>{"x.mp4"});
        EXPECT_EQ(read_file(video), "a video from before");
    }
}

// A stop during a join ends it at once, with its encoder; neither the video's temporary nor
// the list of segments stays.
TEST_F(CaptureFaults, StopDuringAJoinLeavesNothingBehind) {
    ASSERT_TRUE(program_exists("ffmpeg") && program_exists("ffprobe"));
    const std::string tools = scratch + "/tools", out = scratch + "/out", tmp = scratch + "/tmp";
    for (const std::string &dir : {tools, out, tmp}) ASSERT_TRUE(std::filesystem::create_directory(dir));
    std::string encoder = write_script(tools, "ffmpeg", "echo $$ > \"$KEEP/pid.part\"\nmv \"$KEEP/pid.part\" \"$KEEP/pid\"\n"
                                                        "cat <&3 >/dev/null &\nsleep 600\n");
    write_script(tools, "ffprobe", "exec ffprobe \"$@\"\n");
    const std::string segment = scratch + "/segment.mp4";
    std::string madeErr;
    ASSERT_TRUE(make_segment(segment, scratch, &madeErr)) << madeErr;
    const std::string errPath = scratch + "/capture.err";
    pid_t pid = start_program({built_program("meridel-capture"), "--rows", "800:803", "--ffmpeg", encoder, "--join",
                               segment, "--video", out + "/x.mp4", "--quiet"},
                              {"KEEP=" + scratch, "TMPDIR=" + tmp}, scratch + "/capture.out", errPath);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_until([&] { return exists(scratch + "/pid"); }));
    pid_t joiner = std::atoi(read_file(scratch + "/pid").c_str());
    ASSERT_GT(joiner, 0);
    kill(pid, SIGTERM);
    int status = wait_program(pid, 120);
    std::string err = read_file(errPath);
    EXPECT_EQ(status, 128 + SIGTERM) << err;
    EXPECT_NE(err.find("stopped; no joined video made"), std::string::npos) << err;
    EXPECT_EQ(names_in(out), std::vector<std::string>{});
    EXPECT_EQ(names_in(tmp), std::vector<std::string>{});
    bool ended = kill(joiner, 0) != 0 && errno == ESRCH;
    EXPECT_TRUE(ended) << "the encoder was left running";
    if (!ended) kill(-joiner, SIGKILL);
}

// A frame is written under a name of its own: a link planted at the name a frame's part once
// had leads nowhere the frame goes.
TEST_F(CaptureFaults, PlantedLinkBesideAFrameIsNotFollowed) {
    const std::string victim = scratch + "/victim", frame = scratch + "/frame-000000.png";
    std::ofstream(victim) << "not a frame";
    ASSERT_EQ(symlink(victim.c_str(), (frame + ".part").c_str()), 0);
    const std::vector<uint8_t> pixels(4 * 2 * 3, 200);
    std::string error;
    ASSERT_TRUE(write_png(frame.c_str(), 4, 2, pixels.data(), &error)) << error;
    EXPECT_EQ(read_file(victim), "not a frame");
    EXPECT_EQ(read_file(frame).substr(1, 3), "PNG");
    EXPECT_EQ(names_in(scratch), (std::vector<std::string>{"frame-000000.png", "frame-000000.png.part", "victim"}));
}

TEST_F(CaptureFaults, FullDiskLeavesOnlyWholeFrames) {
    std::string disk = small_disk("96k");
    if (disk.empty()) GTEST_SKIP() << reason;
    RunResult run = run_program({built_program("meridel-capture"), "--rows", "0:100", "--size", "96x54", "--png",
                                 disk + "/frame", "--quiet"},
                                scratch);
    EXPECT_EQ(run.status, 1) << run.err;
    long long made = frames_made(run.err);
    ASSERT_GE(made, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write frame " + std::to_string(made) + ": No space left on device"),
              std::string::npos)
        << run.err;
    // The frames before the fault stay, whole; the one that did not fit is gone.
    EXPECT_EQ(whole_pngs(disk, "frame", 96, 54), made);
    char last[32];
    std::snprintf(last, sizeof last, "/frame-%06lld.png", made - 1);
    EXPECT_TRUE(exists(disk + last));
}

TEST_F(CaptureFaults, FullDiskUnderTheRealEncoderLeavesNoVideo) {
    ASSERT_TRUE(program_exists("ffmpeg")) << "the capture tests need the ffmpeg command (Debian package ffmpeg)";
    std::string disk = small_disk("48k");
    if (disk.empty()) GTEST_SKIP() << reason;
    std::string video = disk + "/full.mp4";
    auto start = std::chrono::steady_clock::now();
    RunResult run = run_program({built_program("meridel-capture"), "--rows", "0:200", "--size", "320x180",
                                 "--preset", "ultrafast", "--video", video, "--quiet"},
                                scratch);
    EXPECT_LT(seconds_since(start), 120.0);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the unfinished video was removed"), std::string::npos) << run.err;
    EXPECT_FALSE(exists(video));
}

TEST_F(CaptureFaults, LostXServerEndsTheRunWithAPlayableVideo) {
    ASSERT_TRUE(program_exists("ffmpeg") && program_exists("ffprobe"));
    std::string display = own_x_server();
    if (display.empty()) GTEST_SKIP() << reason;
    std::string video = scratch + "/lost.mp4";
    int status = 0;
    std::string err;
    double seconds = run_with_fault(
        {"--rows", "0:400", "--size", "96x54", "--preset", "ultrafast", "--video", video}, {"DISPLAY=" + display},
        [&] {
            kill(xvfb, SIGTERM);
            wait_program(xvfb, 30);
            xvfb = -1;
        },
        &status, &err);
    EXPECT_LT(seconds, 60.0);
    ASSERT_EQ(status, 1) << err;
    EXPECT_NE(err.find("meridel-capture: lost the connection to the display " + display), std::string::npos) << err;
    long long made = frames_made(err);
    ASSERT_GE(made, 1) << err;
    ASSERT_LT(made, capture_frame_count(0, 400, 60.0)) << err;
    EXPECT_NE(err.find("the video holds them"), std::string::npos) << err;
    EXPECT_EQ(video_frames(video, scratch), made);
}

TEST_F(CaptureFaults, LostXServerLeavesWholeFrames) {
    std::string display = own_x_server();
    if (display.empty()) GTEST_SKIP() << reason;
    int status = 0;
    std::string err;
    double seconds = run_with_fault(
        {"--rows", "0:400", "--size", "96x54", "--png", scratch + "/frame"}, {"DISPLAY=" + display},
        [&] {
            kill(xvfb, SIGKILL);
            wait_program(xvfb, 30);
            xvfb = -1;
        },
        &status, &err);
    EXPECT_LT(seconds, 60.0);
    ASSERT_EQ(status, 1) << err;
    EXPECT_NE(err.find("lost the connection to the display"), std::string::npos) << err;
    long long made = frames_made(err);
    ASSERT_GE(made, 1) << err;
    EXPECT_EQ(whole_pngs(scratch, "frame", 96, 54), made);
}
