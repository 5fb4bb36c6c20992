// The capture's and the benchmark's command lines, the soundtrack cut to a run of frames,
// the sample aspect of a letterboxed frame, the progress line and the frame-time quantile.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "timing/music.h"
#include "tools/bench/bench.h"
#include "tools/capture/capture.h"

namespace {

// Holds the message as a std::string because the buffer the parser writes into is local to parse()
// and is gone when it returns.
struct ParseResult {
    bool ok;
    std::string error;
};

// Runs capture_parse_args or bench_parse_args on a test's arguments the way main would: a program
// name goes in front, so an empty list still gives an argc of 1. Options may keep pointers to the
// argument texts, as joinFiles does. That holds up after the return because the tests pass string
// literals; the argv array itself is gone by then.
template <typename Options, typename Parse>
ParseResult parse(std::vector<const char *> args, Options *options, Parse parseArgs) {
    // The const_cast only fits the parser's char ** parameter. The texts are string literals, so a
    // parser that wrote into them would be undefined behaviour. No null pointer closes the array
    // either, so the parser has to stop at argc.
    std::vector<char *> argv = {const_cast<char *>("program")};
    for (const char *arg : args) argv.push_back(const_cast<char *>(arg));
    // Starts empty, so a parser that accepts the line and writes nothing gives back an empty
    // error.
    char error[512] = "";
    bool ok = parseArgs(static_cast<int>(argv.size()), argv.data(), options, error, static_cast<int>(sizeof error));
    return {ok, error};
}

} // namespace

TEST(CaptureOptions, SizesFollowTheOutputAndAspect) {
    // Without --size the height is 720, or 1080 with --video, and the width follows the aspect:
    // 720 * 16 / 10 = 1152, 1080 * 4 / 3 = 1440. An explicit --size wins over both, as the last
    // case shows by pairing 4:3 with 640x360. The a.MP4 case keeps the extension check blind to
    // case.
    struct Case {
        std::vector<const char *> args;
        int32_t width, height;
    } cases[] = {
        {{"--rows", "0:10"}, 1280, 720},
        {{"--rows", "0:10", "--aspect", "16:10"}, 1152, 720},
        {{"--rows", "0:10", "--video", "a.mp4"}, 1920, 1080},
        {{"--rows", "0:10", "--video", "a.MP4", "--aspect", "4:3"}, 1440, 1080},
        {{"--rows", "0:10", "--video", "a.mov", "--aspect", "16:10"}, 1728, 1080},
        {{"--rows", "0:10", "--video", "a.m4v"}, 1920, 1080},
        {{"--rows", "0:10", "--video", "a.mp4", "--aspect", "4:3", "--size", "640x360"}, 640, 360},
    };
    for (const Case &c : cases) {
        CaptureOptions options;
        ParseResult result = parse(c.args, &options, capture_parse_args);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(options.width, c.width) << c.args[c.args.size() - 1];
        EXPECT_EQ(options.height, c.height) << c.args[c.args.size() - 1];
    }
}

TEST(CaptureOptions, RefusesWhatItCannotUse) {
    // The message is a fragment looked for inside the error, so the rest of the wording may change
    // freely. Rows 0:10 at the default 60 fps make 37 frames, numbered 0 to 36, and --frames
    // includes its last number; so 0:37 is one too many. 29.9999 fps is refused because it comes
    // to 29999.9 thousandths.
    struct Case {
        std::vector<const char *> args;
        const char *message;
    } cases[] = {
        {{}, "--rows FIRST:LAST is required"},
        {{"--rows", "10:5"}, "--rows wants"},
        {{"--rows", "0:x"}, "--rows wants"},
        {{"--rows", "0:10", "--fps"}, "--fps needs a value"},
        {{"--rows", "0:10", "--fps", "0"}, "--fps wants"},
        {{"--rows", "0:10", "--size", "15x100"}, "--size wants"},
        {{"--rows", "0:10", "--aspect", "5:4"}, "--aspect wants"},
        {{"--rows", "0:10", "--video", "a.avi"}, "--video wants"},
        {{"--rows", "0:10", "--video", "a.mkv"}, "--video wants"},
        {{"--rows", "0:10", "--video", ".mp4x"}, "--video wants"},
        {{"--rows", "0:10", "--crf", "52"}, "--crf wants"},
        {{"--rows", "0:10", "--preset", "turbo"}, "--preset wants"},
        {{"--rows", "0:10", "--ffmpeg", ""}, "--ffmpeg wants"},
        {{"--rows", "0:10", "--frobnicate"}, "unknown argument: --frobnicate"},
        {{"--rows", "0:10", "--video", "a.mp4", "--png", "p"}, "do not go together"},
        {{"--rows", "0:10", "--video", "a.mp4", "--size", "321x180"}, "even width and height"},
        {{"--rows", "0:10", "--video", "a.mp4", "--fps", "29.9999"}, "whole thousandths"},
        {{"--rows", "0:10", "--frames", "5:2"}, "--frames wants"},
        {{"--rows", "0:10", "--frames", "5"}, "--frames wants"},
        {{"--rows", "0:10", "--frames", "0:37"}, "goes past the run's last frame, 36"},
        {{"--rows", "0:10", "--join", "a.mp4"}, "--join wants --video"},
        {{"--rows", "0:10", "--join", "a.mp4", "--video", "b.mp4", "--crf", "0"}, "--crf has no place here"},
        {{"--rows", "0:10", "--join", "a.mp4", "--video", "b.mp4", "--frames", "0:1"}, "--frames has no place"},
    };
    for (const Case &c : cases) {
        CaptureOptions options;
        ParseResult result = parse(c.args, &options, capture_parse_args);
        EXPECT_FALSE(result.ok) << c.message;
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    }
    CaptureOptions options;
    // A bad value ahead of --help still fails the line, while --help alone passes although --rows
    // is missing, which is an error on any other line.
    EXPECT_FALSE(parse({"--rows", "bad", "--help"}, &options, capture_parse_args).ok);
    EXPECT_TRUE(parse({"--help"}, &options, capture_parse_args).ok);
    EXPECT_TRUE(options.help);
}

TEST(CaptureOptions, SegmentsAndTheirJoin) {
    CaptureOptions segment;
    // 36 is the last frame of rows 0:10, so this also checks that the highest allowed number is
    // accepted.
    ASSERT_TRUE(parse({"--rows", "0:10", "--frames", "3:36", "--video", "s.mp4"}, &segment, capture_parse_args).ok);
    EXPECT_TRUE(segment.segment());
    EXPECT_EQ(segment.firstFrame, 3);
    EXPECT_EQ(segment.lastFrame, 36);
    CaptureOptions join;
    ParseResult result = parse({"--rows", "0:10", "--join", "b.mp4", "--join", "a.mp4", "--video", "j.mp4"}, &join,
                               capture_parse_args);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(join.segment());
    ASSERT_EQ(join.joinFiles.size(), 2u);
    // The names are given out of alphabetical order on purpose: the join has to keep the order of
    // the command line, not sort it.
    EXPECT_STREQ(join.joinFiles[0], "b.mp4");
    EXPECT_STREQ(join.joinFiles[1], "a.mp4");
}

TEST(BenchOptions, DefaultsAndErrors) {
    BenchOptions defaults;
    ASSERT_TRUE(parse({}, &defaults, bench_parse_args).ok);
    EXPECT_EQ(defaults.firstRow, 0);
    EXPECT_EQ(defaults.lastRow, 4224);
    EXPECT_EQ(defaults.width, 640);
    EXPECT_EQ(defaults.height, 360);
    EXPECT_EQ(defaults.fps, 60.0);
    EXPECT_EQ(defaults.starts, 3);
    EXPECT_EQ(defaults.pauseSeconds, 3);
    BenchOptions options;
    ASSERT_TRUE(parse({"--rows", "16:32", "--fps", "30", "--size", "1280x720", "--pass-times", "--starts", "0",
                       "--pause", "10"},
                      &options, bench_parse_args)
                    .ok);
    EXPECT_EQ(options.firstRow, 16);
    EXPECT_EQ(options.lastRow, 32);
    EXPECT_EQ(options.fps, 30.0);
    EXPECT_EQ(options.width, 1280);
    EXPECT_TRUE(options.passTimes);
    EXPECT_EQ(options.starts, 0);
    EXPECT_EQ(options.pauseSeconds, 10);
    // The first element spells out its type so that the list's element type can be deduced; the
    // bare braces after it then convert to the same vector. Together with the accepted values
    // above, the cases bound --starts to 0 from below and under 21, and --pause under 61.
    for (std::vector<const char *> bad :
         {std::vector<const char *>{"--rows", "5:1"}, {"--size", "big"}, {"--fps"}, {"--video", "a.mp4"},
          {"--starts", "-1"}, {"--starts", "21"}, {"--starts", "2x"}, {"--pause", "61"}, {"--pause"}}) {
        BenchOptions o;
        EXPECT_FALSE(parse(bad, &o, bench_parse_args).ok) << bad[0];
    }
}

TEST(Soundtrack, FramesOfTheRunMeetTheirRows) {
    EXPECT_EQ(sound_frame_at_row(MUSIC_ROW_OFFSET), 0);
    EXPECT_EQ(sound_frame_at_row(ROWS_PER_SECOND + MUSIC_ROW_OFFSET), MUSIC_RATE);
    // Rounding to the nearest frame gives -3 here, where cutting off the fraction would give -2.
    EXPECT_EQ(sound_frame_at_row(0.0), -3); // the first row stands 0.001 rows (2.7 frames) before the music
    EXPECT_EQ(sound_frames_for(120, 60000), 88200);
    // 44100 / 29.97 is 1471.47 music frames, rounded to 1471.
    EXPECT_EQ(sound_frames_for(1, 29970), 1471);
    EXPECT_EQ(sound_frames_for(0, 60000), 0);
    // The sound of frame k of a run begins where the music clock would stand at its row, to
    // the nearest music frame, however long the run.
    struct Case {
        int32_t firstRow;
        double fps;
    } cases[] = {{0, 60.0}, {800, 60.0}, {1234, 29.97}, {4000, 24.0}, {17, 1000.0}};
    for (const Case &c : cases) {
        int64_t fpsT = fps_thousandths(c.fps);
        ASSERT_GT(fpsT, 0);
        // The large indices catch a length that is rounded per frame and then multiplied. At 29.97
        // fps that would lose 0.47 music frames each time, over 7000 by frame 15325.
        for (int64_t k : {0, 1, 7, 1000, 15325}) {
            double row = capture_frame_row(c.firstRow, c.fps, k);
            double exact = (row - MUSIC_ROW_OFFSET) / ROWS_PER_SECOND * MUSIC_RATE;
            // Two roundings are added here, the run's start and the length up to frame k. Each is
            // off by half a music frame at most, hence the tolerance of 1.0 below.
            int64_t start = sound_frame_at_row(c.firstRow) + sound_frames_for(k, fpsT);
            EXPECT_LE(std::fabs(static_cast<double>(start) - exact), 1.0) << c.firstRow << " frame " << k;
        }
    }
}

// A run with a short soundtrack keeps its frames up to the first one that stands at or past the
// row where the music's last sample is heard, as the demo presents that frame and ends.
TEST(Soundtrack, RunEndsOnTheFirstFrameThatHearsTheMusicEnd) {
    // 735 music frames are exactly one picture at 60 fps, and 11554200 are 262 whole seconds. Rows
    // 17 and 100 already lie past the end of a one-second soundtrack.
    struct Case {
        int32_t firstRow;
        double fps;
        int64_t musicFrames;
    } cases[] = {{0, 60.0, 44100}, {0, 60.0, 735}, {800, 29.97, 11554200}, {16, 24.0, 44100}, {17, 60.0, 44100},
                 {100, 60.0, 44100}, {0, 60.0, 0}};
    for (const Case &c : cases) {
        // The music clock turned round, from samples to rows: 44100 frames are one second, which
        // ends at about row 16.534.
        double endRow = static_cast<double>(c.musicFrames) / MUSIC_RATE * ROWS_PER_SECOND + MUSIC_ROW_OFFSET;
        int64_t n = sound_run_frames(c.firstRow, c.fps, c.musicFrames);
        ASSERT_GE(n, 1);
        EXPECT_GE(capture_frame_row(c.firstRow, c.fps, n - 1), endRow) << c.firstRow << " " << c.musicFrames;
        // Together with the check above this pins n exactly: the last frame is at or past the end
        // and the one before it is not. A run of one frame has no earlier frame to look at.
        if (n > 1) {
            EXPECT_LT(capture_frame_row(c.firstRow, c.fps, n - 2), endRow) << c.firstRow << " " << c.musicFrames;
        }
    }
    // Frame 60 stands at row 16.533, just short of the end at 16.534, so frame 61 is the last one
    // and the count is 62.
    EXPECT_EQ(sound_run_frames(0, 60.0, 44100), 62);
    EXPECT_EQ(sound_run_frames(100, 60.0, 44100), 1); // a run that starts after the music ends at once
}

TEST(Soundtrack, CutPadsWithSilenceOutsideTheMusic) {
    std::vector<int16_t> music;
    // Ten stereo frames, 1 to 10 on the left and the negated value on the right, so a shifted cut
    // or swapped channels show up in the numbers.
    for (int16_t i = 1; i <= 10; i++) music.insert(music.end(), {i, static_cast<int16_t>(-i)});
    struct Case {
        int64_t first, count;
        std::vector<int16_t> left; // left channel; right is its negation
    } cases[] = {
        {2, 3, {3, 4, 5}},       {-3, 5, {0, 0, 0, 1, 2}}, {8, 4, {9, 10, 0, 0}},
        {-2, 13, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}}, {20, 2, {0, 0}}, {-9, 3, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Filled with 77 so that a sample sound_cut leaves unwritten cannot pass for silence.
        std::vector<int16_t> out(static_cast<size_t>(c.count) * 2, 77);
        sound_cut(music.data(), 10, c.first, c.count, out.data());
        for (int64_t i = 0; i < c.count; i++) {
            EXPECT_EQ(out[2 * i], c.left[i]) << "first " << c.first << " frame " << i;
            EXPECT_EQ(out[2 * i + 1], -c.left[i]) << "first " << c.first << " frame " << i;
        }
    }
}

// Frame numbers in PNG names are as wide as the run's last frame needs, six digits at least,
// so the names sort in frame order at any length of run.
TEST(PngNames, DigitsCoverTheRunsLastFrame) {
    // The width comes from the last frame's number, one less than the count: 1000000 frames end at
    // 999999 and fit six digits, 1000001 frames end at 1000000 and need seven.
    const struct {
        int64_t frames;
        int digits;
    } cases[] = {{0, 6}, {1, 6}, {1000000, 6}, {1000001, 7}, {10000000, 7}, {10000001, 8}, {INT64_MAX, 19}};
    for (const auto &c : cases) EXPECT_EQ(png_name_digits(c.frames), c.digits) << c.frames;
}

TEST(VideoFrame, SampleAspectShowsTheChosenShape) {
    // The sample aspect is the chosen shape divided by the frame's own, in lowest terms. For
    // 1920x1080 shown as 4:3 that is (4/3) / (16/9) = 3/4; for 1280x1024 it is (4/3) / (5/4) =
    // 16/15.
    struct Case {
        int32_t width, height;
        AspectChoice aspect;
        int32_t num, den;
    } cases[] = {
        {1920, 1080, ASPECT_16_9, 1, 1}, {1440, 1080, ASPECT_4_3, 1, 1}, {1728, 1080, ASPECT_16_10, 1, 1},
        {1920, 1080, ASPECT_4_3, 3, 4},  {640, 480, ASPECT_16_9, 4, 3},  {1280, 1024, ASPECT_4_3, 16, 15},
    };
    for (const Case &c : cases) {
        int32_t num = 0, den = 0;
        video_sample_aspect(c.width, c.height, c.aspect, &num, &den);
        EXPECT_EQ(num, c.num) << c.width << "x" << c.height;
        EXPECT_EQ(den, c.den) << c.width << "x" << c.height;
    }
}

TEST(Progress, LineShowsFramesRateAndTimeLeft) {
    char line[256];
    // With no frame done there is no rate to work out the time left from, so dashes take its
    // place.
    progress_line(line, sizeof line, 0, 100, 0.0, 10);
    EXPECT_STREQ(line, "[----------] 0/100 frames  0.0 fps  --:-- left");
    progress_line(line, sizeof line, 50, 100, 10.0, 10);
    EXPECT_STREQ(line, "[#####-----] 50/100 frames  5.0 fps  0:10 left");
    // 10 frames in 2 seconds are 5 fps, and the remaining 14990 take 2998 seconds, or 49:58. The
    // bar rounds down, so it stays empty.
    progress_line(line, sizeof line, 10, 15000, 2.0, 4);
    EXPECT_STREQ(line, "[----] 10/15000 frames  5.0 fps  49:58 left");
    // 19999 frames at 0.1 fps are 199990 seconds; past an hour the time gains an hours field,
    // 55:33:10.
    progress_line(line, sizeof line, 1, 20000, 10.0, 4);
    EXPECT_STREQ(line, "[----] 1/20000 frames  0.1 fps  55:33:10 left");
}

TEST(BenchStatistics, QuantileByNearestRank) {
    std::vector<double> values = {5, 1, 4, 2, 3};
    // The values are unsorted on purpose. Rank 0.5 * 5 = 2.5 goes up to 3, and quantile 0 still
    // takes the first rank.
    EXPECT_EQ(bench_quantile(values, 0.5), 3);
    EXPECT_EQ(bench_quantile(values, 0.0), 1);
    EXPECT_EQ(bench_quantile(values, 1.0), 5);
    std::vector<double> hundred;
    for (int i = 100; i >= 1; i--) hundred.push_back(i);
    // Nearest rank returns a value that was measured; interpolating between neighbours would give
    // 95.05 here.
    EXPECT_EQ(bench_quantile(hundred, 0.95), 95);
    // An empty list gives 0 instead of reading an element that is not there.
    EXPECT_EQ(bench_quantile({}, 0.5), 0);
}
