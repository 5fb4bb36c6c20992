// The farm as a user runs it, through GNU parallel with job slots on this machine only: a
// lossless video made as three segments and joined decodes to exactly the frames, times and
// sound of one run; a segment that fails once is run again; one that cannot be made stops
// the farm before the join and leaves no video; the join itself refuses a gap or a short
// segment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "run_support.h"
#include "tools/capture/capture.h"

namespace {

std::string farm_program() {
    const char *dir = std::getenv("MERIDEL_SOURCE_DIR");
    return std::string(dir ? dir : ".") + "/tools/capture/farm";
}

// The decoded stream's frames with their times and checksums (ffmpeg's framemd5), without
// the header that names the file.
std::string frame_sums(const std::string &video, const char *stream, const std::string &scratch) {
    RunResult sums = run_program({"ffmpeg", "-v", "error", "-i", video, "-map", stream, "-f", "framemd5", "-"}, scratch);
    EXPECT_EQ(sums.status, 0) << sums.err;
    std::string kept;
    size_t at = 0;
    while (at < sums.out.size()) {
        size_t end = sums.out.find('\n', at);
        if (end == std::string::npos) end = sums.out.size();
        if (sums.out[at] != '#') kept += sums.out.substr(at, end - at + 1);
        at = end + 1;
    }
    return kept;
}

size_t line_count(const std::string &text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// Folders the farm works in (".farm-...") left in dir.
int leftovers(const std::string &dir) {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".farm-", 0) == 0) count++;
    return count;
}

class Farm : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = make_scratch();
        ASSERT_FALSE(scratch.empty());
        ASSERT_TRUE(program_exists("parallel")) << "the farm needs GNU parallel (Debian package parallel)";
        ASSERT_TRUE(program_exists("ffmpeg") && program_exists("ffprobe"))
            << "the capture tests need the ffmpeg command (Debian package ffmpeg)";
    }
    void TearDown() override { remove_scratch(scratch); }

    // A stand-in capture program that fails the runs of the segment starting at frame
    // failFrom (each run noted in scratch/runs): the first one only, or all of them.
    std::string flaky_capture(const char *failFrom, bool always) {
        std::string path = scratch + "/flaky";
        std::ofstream(path) << "#!/bin/sh\n"
                            << "for a in \"$@\"; do case $a in " << failFrom << ":*)\n"
                            << "  echo run >> '" << scratch << "/runs'\n"
                            << (always ? "" : "  [ -e '" + scratch + "/failed' ] && break\n")
                            << "  touch '" << scratch << "/failed'; echo 'flaky: no frames this time' >&2; exit 3;;\n"
                            << "esac; done\nexec '" << built_program("meridel-capture") << "' \"$@\"\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    std::string scratch;
};

} // namespace

TEST_F(Farm, SegmentsJoinedAreFrameForFrameOneRun) {
    const std::vector<std::string> clock = {"--rows", "800:833", "--size", "96x54", "--crf", "0", "--preset",
                                            "ultrafast"};
    std::vector<std::string> one = {built_program("meridel-capture"), "--quiet", "--video", scratch + "/one.mp4"};
    one.insert(one.end(), clock.begin(), clock.end());
    RunResult single = run_program(one, scratch);
    ASSERT_EQ(single.status, 0) << single.err;

    // Three segments of 40 frames, two at once. The capture's name, with a space and a quote,
    // goes into the jobs' command lines: it must arrive as it was given.
    std::string capture = scratch + "/it's a capture";
    ASSERT_EQ(symlink(built_program("meridel-capture").c_str(), capture.c_str()), 0);
    std::string joined = scratch + "/joined.mp4";
    std::vector<std::string> farm = {farm_program(), "--capture", capture, "--segments", "3", "--jobs", "2",
                                     "--video", joined};
    farm.insert(farm.end(), clock.begin(), clock.end());
    RunResult made = run_program(farm, scratch);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NE(made.err.find("3/3 segments made, 120/120 frames"), std::string::npos) << made.err;

    std::string picture = frame_sums(scratch + "/one.mp4", "0:v", scratch);
    std::string sound = frame_sums(scratch + "/one.mp4", "0:a", scratch);
    EXPECT_EQ(line_count(picture), 120u);
    EXPECT_GT(line_count(sound), 80u);
    // Every frame, its time and its duration; every packet of sound.
    EXPECT_EQ(frame_sums(joined, "0:v", scratch), picture);
    EXPECT_EQ(frame_sums(joined, "0:a", scratch), sound);
    RunResult length = run_program({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                    joined},
                                   scratch);
    EXPECT_EQ(length.out, "2.000000\n") << length.err;
    EXPECT_EQ(leftovers(scratch), 0);
}

TEST_F(Farm, FailedSegmentRunsAgain) {
    RunResult made = run_program({farm_program(), "--capture", flaky_capture("20", false), "--segments", "2",
                                  "--rows", "800:811", "--size", "64x36", "--preset", "ultrafast", "--video",
                                  scratch + "/again.mp4"},
                                 scratch);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(read_file(scratch + "/runs"), "run\nrun\n");
    EXPECT_NE(made.err.find("flaky: no frames this time"), std::string::npos) << made.err;
    RunResult frames = run_program({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                                    "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", scratch + "/again.mp4"},
                                   scratch);
    EXPECT_EQ(frames.out, std::to_string(capture_frame_count(800, 811, 60.0)) + "\n");
}

TEST_F(Farm, SegmentThatCannotBeMadeLeavesNoVideo) {
    std::string video = scratch + "/never.mp4";
    // The first segment fails for good, so the farm stops before it renders anything.
    RunResult made = run_program({farm_program(), "--capture", flaky_capture("0", true), "--segments", "2",
                                  "--retries", "2", "--rows", "800:811", "--size", "64x36", "--preset", "ultrafast",
                                  "--video", video},
                                 scratch);
    EXPECT_EQ(made.status, 1) << made.err;
    EXPECT_NE(made.err.find("no video made: segment 0 (frames 0:19) failed in each of its runs"), std::string::npos)
        << made.err;
    EXPECT_EQ(read_file(scratch + "/runs"), "run\nrun\n");
    EXPECT_NE(access(video.c_str(), F_OK), 0);
    EXPECT_EQ(leftovers(scratch), 0);
}

TEST_F(Farm, JoinRefusesAGapOrAShortSegmentAndLeavesNoVideo) {
    // Stand-in segments made by ffmpeg alone, labelled as the capture labels them; the run of
    // rows 800:803 has frames 0:10.
    auto segment = [&](const std::string &name, const char *frames, int held) {
        std::string label = "comment=meridel segment rows=800:803 fps=60000/1000 frames=" + std::string(frames) +
                            " size=64x36 aspect=16:9 crf=18 preset=ultrafast";
        RunResult made = run_program({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=size=64x36:rate=60",
                                      "-frames:v", std::to_string(held), "-c:v", "libx264", "-preset", "ultrafast",
                                      "-metadata", label, scratch + "/" + name},
                                     scratch);
        EXPECT_EQ(made.status, 0) << made.err;
        return scratch + "/" + name;
    };
    std::string head = segment("head.mp4", "0:3", 4), tail = segment("tail.mp4", "6:10", 5),
                rest = segment("rest.mp4", "4:10", 7), cut = segment("cut.mp4", "4:10", 6);
    struct Case {
        std::vector<std::string> segments;
        const char *message;
    } cases[] = {
        {{head, tail}, "frames 4:5 of the run are missing before"},
        {{head, cut}, "holds 6 of its 7 frames (4:10): it was cut short"},
        {{head, scratch + "/none.mp4"}, "cannot find the segment"},
    };
    std::string video = scratch + "/joined.mp4";
    for (const Case &c : cases) {
        std::vector<std::string> join = {built_program("meridel-capture"), "--rows", "800:803", "--quiet"};
        for (const std::string &file : c.segments) join.insert(join.end(), {"--join", file});
        join.insert(join.end(), {"--video", video});
        RunResult result = run_program(join, scratch);
        EXPECT_EQ(result.status, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_NE(access(video.c_str(), F_OK), 0) << c.message;
    }
    // The same pieces, whole and in order, do join.
    RunResult whole = run_program({built_program("meridel-capture"), "--rows", "800:803", "--quiet", "--join", head,
                                   "--join", rest, "--video", video},
                                  scratch);
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(access(video.c_str(), F_OK), 0);
}
