// The capture and the benchmark as a user runs them, under the test run's X server with the
// ffmpeg command: a two-second video holds exactly its frames at the size asked for, with
// sound of the same length that lines up with the music clock; its first frame is the still
// of the same row; progress into a file is a line at each tenth; a stopped run leaves a
// playable video of what was made; errors are clear, a bad option points at --help; the
// benchmark's BENCH line parses.
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_support.h"
#include "timing/music.h"
#include "tools/bench/bench.h"
#include "tools/capture/capture.h"

namespace {

// The command lines below spell these rows and the size out as text, "800:833" and "96x54", so a
// change here has to be made there too.
constexpr int32_t FIRST_ROW = 800, LAST_ROW = 833; // two seconds at 60 fps: 120 frames
constexpr int32_t WIDTH = 96, HEIGHT = 54;
// ffmpeg's AAC encoder rounds the length of its last packet by a few samples.
constexpr double SOUND_LENGTH_TOLERANCE = 0.002;

// Reads key=value pairs, one per line when the separator is a newline and otherwise split at white
// space. Each pair is cut at its first '='; a token without one, such as the leading BENCH, is
// dropped, and a repeated key keeps its last value.
std::map<std::string, std::string> key_values(const std::string &text, char separator) {
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    std::string token;
    while (separator == '\n' ? static_cast<bool>(std::getline(in, token)) : static_cast<bool>(in >> token)) {
        size_t equals = token.find('=');
        if (equals != std::string::npos) values[token.substr(0, equals)] = token.substr(equals + 1);
    }
    return values;
}

// Asks ffprobe for the properties of one stream, "v:0" or "a:0". Callers read the result with [],
// so a property that is absent comes back as an empty string and fails their comparison.
// nb_read_frames needs countFrames, which makes ffprobe read through the whole stream.
std::map<std::string, std::string> probe(const std::string &file, const char *stream, const std::string &scratch,
                                         bool countFrames = false) {
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-select_streams", stream};
    if (countFrames) args.push_back("-count_frames");
    for (const char *arg : {"-show_entries",
                            "stream=codec_name,width,height,pix_fmt,nb_read_frames,duration,sample_rate,channels,"
                            "sample_aspect_ratio",
                            "-of", "default=noprint_wrappers=1"})
        args.push_back(arg);
    args.push_back(file);
    RunResult result = run_program(args, scratch);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(result.status, 0) << result.err;
    return key_values(result.out, '\n');
}

// Reads a PNG as packed 8-bit RGB, the same layout as ffmpeg's rgb24, so the two can be compared
// byte by byte. On a false return the size and the pixels may not have been filled in, so callers
// have to assert the result first.
bool read_png(const std::string &path, int *width, int *height, std::vector<uint8_t> *rgb) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Has to be set before the next line: PNG_IMAGE_SIZE works out the buffer's size from the
    // format, and libpng converts to it when it finishes the read.
    image.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(image));
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
}

// Mean absolute difference per colour byte, from 0 for equal pictures to 255. Both buffers must
// hold the given number of bytes, and that number must not be 0.
double mean_difference(const uint8_t *a, const uint8_t *b, size_t bytes) {
    double sum = 0;
    for (size_t i = 0; i < bytes; i++) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    return sum / static_cast<double>(bytes);
}

// Gives each test a scratch folder of its own and removes it afterwards. A failed ASSERT in SetUp
// skips the test's body, but TearDown still runs.
class CaptureRun : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = make_scratch();
        ASSERT_FALSE(scratch.empty());
        ASSERT_TRUE(program_exists("ffmpeg") && program_exists("ffprobe"))
            << "the capture tests need the ffmpeg command (Debian package ffmpeg)";
    }
    void TearDown() override { remove_scratch(scratch); }
    std::string scratch;
};

} // namespace

TEST_F(CaptureRun, TwoSecondVideoHoldsItsFramesAndTheirSound) {
    std::string video = scratch + "/two.mp4";
    // Crf 0 keeps the encoder's own loss out of the picture comparison below; the ultrafast preset
    // only saves time.
    RunResult made = run_program({built_program("meridel-capture"), "--rows", "800:833", "--size", "96x54", "--crf",
                                  "0", "--preset", "ultrafast", "--video", video, "--quiet"},
                                 scratch);
    ASSERT_EQ(made.status, 0) << made.err;
    const int64_t frames = capture_frame_count(FIRST_ROW, LAST_ROW, 60.0);
    // Pins the count to a number, so that a mistake in capture_frame_count cannot agree with the
    // same mistake in the program: 33 rows at about 0.2756 rows a frame are 119.8, rounded up to
    // 120.
    ASSERT_EQ(frames, 120);

    auto picture = probe(video, "v:0", scratch, true);
    EXPECT_EQ(picture["codec_name"], "h264");
    EXPECT_EQ(picture["pix_fmt"], "yuv420p");
    EXPECT_EQ(picture["width"], std::to_string(WIDTH));
    EXPECT_EQ(picture["height"], std::to_string(HEIGHT));
    EXPECT_EQ(picture["nb_read_frames"], std::to_string(frames));
    auto sound = probe(video, "a:0", scratch);
    EXPECT_EQ(sound["codec_name"], "aac");
    EXPECT_EQ(sound["sample_rate"], "44100");
    EXPECT_EQ(sound["channels"], "2");
    // The tolerance is about 88 samples, far less than one AAC packet of 1024, so a whole packet
    // too many or too few fails.
    EXPECT_NEAR(std::atof(sound["duration"].c_str()), frames / 60.0, SOUND_LENGTH_TOLERANCE);
    EXPECT_NEAR(std::atof(picture["duration"].c_str()), frames / 60.0, 1e-6);

    // The first frame is the still of the first row; the second, with its own grain, is not.
    RunResult still = run_program(
        {built_program("meridel-capture"), "--rows", "800:800", "--size", "96x54", "--png", scratch + "/still", "--quiet"},
        scratch);
    ASSERT_EQ(still.status, 0) << still.err;
    int width = 0, height = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(read_png(scratch + "/still-000000.png", &width, &height, &expected));
    ASSERT_EQ(width, WIDTH);
    ASSERT_EQ(height, HEIGHT);
    RunResult decoded = run_program({"ffmpeg", "-v", "error", "-i", video, "-frames:v", "2", "-f", "rawvideo",
                                     "-pix_fmt", "rgb24", "pipe:1"},
                                    scratch);
    size_t frameBytes = static_cast<size_t>(WIDTH) * HEIGHT * 3;
    // Two frames of 96 * 54 * 3 = 15552 bytes each. This must stay an ASSERT, because the
    // comparisons below read that far through a raw pointer.
    ASSERT_EQ(decoded.out.size(), 2 * frameBytes) << decoded.err;
    const uint8_t *first = reinterpret_cast<const uint8_t *>(decoded.out.data());
    double firstDifference = mean_difference(first, expected.data(), frameBytes);
    double secondDifference = mean_difference(first + frameBytes, expected.data(), frameBytes);
    // 4:2:0 colour costs a little on every frame, even at crf 0.
    EXPECT_LT(firstDifference, 2.0);
    // An absolute limit alone would not notice a video that starts one frame late if neighbouring
    // frames are alike. The second frame therefore has to lie at least one and a half times as far
    // from the still as the first.
    EXPECT_LT(firstDifference * 1.5, secondDifference) << firstDifference << " " << secondDifference;

    // The sound is the music clock's own, from the first frame's row: the best match of the
    // video's sound against the decoded music is at no shift at all.
    RunResult pcm = run_program({"ffmpeg", "-v", "error", "-i", video, "-map", "0:a", "-f", "s16le", "-ac", "2", "-ar",
                                 "44100", "pipe:1"},
                                scratch);
    ASSERT_EQ(pcm.status, 0) << pcm.err;
    int16_t *music = nullptr;
    int64_t musicFrames = 0;
    // The path is relative, so the test has to run from the folder that holds data/.
    ASSERT_TRUE(music_decode_file("data/Tumbra.mp3", &music, &musicFrames));
    // 120 frames at 60 fps are 88200 music frames; times two for the interleaved left and right
    // samples.
    std::vector<int16_t> span(static_cast<size_t>(sound_frames_for(frames, 60000)) * 2);
    sound_cut(music, musicFrames, sound_frame_at_row(FIRST_ROW), static_cast<int64_t>(span.size() / 2), span.data());
    // The decoder hands over a buffer that the caller frees. The span already holds its own copy
    // of the samples.
    std::free(music);
    const int16_t *heard = reinterpret_cast<const int16_t *>(pcm.out.data());
    // A stereo frame of 16-bit samples takes four bytes.
    int64_t heardFrames = static_cast<int64_t>(pcm.out.size() / 4);
    // Shifts of up to 1500 music frames reach just over two pictures of 735 either way. Starting
    // at 1500 and stopping at 30000 keeps i + shift between 0 and 31500, inside the span's 88200
    // frames.
    const int64_t maxShift = 1500, from = maxShift, to = 30000;
    ASSERT_GT(heardFrames, to + maxShift);
    // Adds the channels as doubles, since the sums of products below would soon overflow 16-bit
    // arithmetic.
    auto mono = [](const int16_t *s, int64_t i) { return static_cast<double>(s[2 * i]) + s[2 * i + 1]; };
    int64_t bestShift = 0;
    double best = -1e300, energyHeard = 0, energyMusic = 0;
    // Energies of both signals over the unshifted window, used at the end to bring the best sum
    // onto a scale where 1 is a perfect match.
    for (int64_t i = from; i < to; i++) {
        energyHeard += mono(heard, i) * mono(heard, i);
        energyMusic += mono(span.data(), i) * mono(span.data(), i);
    }
    ASSERT_GT(energyMusic, 0.0) << "the span should not be silent";
    // Cross-correlation: the heard window stays in place while the music slides past it, and the
    // shift with the largest sum of products is where the two line up.
    for (int64_t shift = -maxShift; shift <= maxShift; shift++) {
        double sum = 0;
        for (int64_t i = from; i < to; i++) sum += mono(heard, i) * mono(span.data(), i + shift);
        if (sum > best) best = sum, bestShift = shift;
    }
    EXPECT_EQ(bestShift, 0);
    // Without this check a weak match could still peak at shift 0 by chance. AAC is lossy, so the
    // score falls short of 1 even when the sound is right.
    EXPECT_GT(best / std::sqrt(energyHeard * energyMusic), 0.9);
}

// A soundtrack shorter than the run ends it where the demo would end, with a whole video; one
// that is there but does not decode is named with what failed.
TEST_F(CaptureRun, ShortSoundtrackEndsTheRunWithAWholeVideo) {
    // lame and sox only make the test's input, so their absence skips the test, whereas a missing
    // ffmpeg fails it in SetUp.
    if (!program_exists("lame") || !program_exists("sox"))
        GTEST_SKIP() << "the short soundtrack is made with the lame and sox commands";
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    std::string run = scratch + "/run";
    ASSERT_EQ(run_program({"mkdir", "-p", run + "/data"}, scratch).status, 0);
    // Fills the run's data folder with links to the real files, here as $0 and run as $1.
    // Tumbra.mp3 has to be left out: the test writes its own file under that name twice, and
    // through a link it would overwrite the real soundtrack.
    RunResult links = run_program(
        {"sh", "-c", "for f in \"$0\"/data/*; do [ \"${f##*/}\" = Tumbra.mp3 ] || ln -s \"$f\" \"$1\"/data/; done", here, run},
        scratch);
    ASSERT_EQ(links.status, 0) << links.err;
    ASSERT_EQ(run_program({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", scratch + "/short.wav", "synth", "1",
                           "sine", "300-2000", "vol", "0.5"},
                          scratch)
                  .status,
              0);
    ASSERT_EQ(run_program({"lame", "--quiet", "-b", "192", scratch + "/short.wav", run + "/data/Tumbra.mp3"}, scratch).status, 0);
    int16_t *music = nullptr;
    int64_t musicFrames = 0;
    // Counts the music frames from the decoded MP3 instead of assuming 44100, because MP3 encoding
    // can change a sound's length.
    ASSERT_TRUE(music_decode_file((run + "/data/Tumbra.mp3").c_str(), &music, &musicFrames));
    std::free(music);
    const int64_t frames = sound_run_frames(0, 60.0, musicFrames);
    ASSERT_EQ(frames, 62) << "one second of music: rows 0.001 to 16.534, a frame every 0.276 rows";

    // Starts the capture inside the run folder, where its relative data/ path finds the short
    // soundtrack. The shell gets the folder as $1 and shifts it away, so "$@" is the program and
    // its options; exec hands the program's exit status straight back.
    auto capture = [&](const std::string &video) {
        return run_program({"sh", "-c", "cd \"$1\" && shift && exec \"$@\"", "sh", run, built_program("meridel-capture"),
                            "--rows", "0:100", "--size", "96x54", "--preset", "ultrafast", "--video", video},
                           scratch);
    };
    std::string video = scratch + "/short.mp4";
    RunResult made = capture(video);
    ASSERT_EQ(made.status, 0) << made.err;
    // 363 is what rows 0:100 would make at 60 fps with music to the end: 100 / 0.2756 = 362.9,
    // rounded up.
    EXPECT_NE(made.err.find("the soundtrack ends before row 100: the run ends with it after 62 of 363 frames"),
              std::string::npos)
        << made.err;
    EXPECT_EQ(probe(video, "v:0", scratch, true)["nb_read_frames"], std::to_string(frames));
    // 62 frames last 1.033 seconds, longer than the one second of music, so the sound has to be
    // filled up with silence to match the picture.
    EXPECT_NEAR(std::atof(probe(video, "a:0", scratch)["duration"].c_str()), frames / 60.0, SOUND_LENGTH_TOLERANCE);

    const char text[] = "not a soundtrack\n";
    FILE *file = std::fopen((run + "/data/Tumbra.mp3").c_str(), "w");
    ASSERT_NE(file, nullptr);
    // One byte less than the array, so the closing null does not go into the file.
    std::fwrite(text, 1, sizeof text - 1, file);
    std::fclose(file);
    RunResult refused = capture(scratch + "/refused.mp4");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("cannot decode data/Tumbra.mp3: it holds no MPEG audio frames\n"), std::string::npos)
        << refused.err;
    // The file was found and only its decoding failed, so advice about the folder to run from
    // would send the user the wrong way.
    EXPECT_EQ(refused.err.find("repository root"), std::string::npos) << refused.err;
}

TEST_F(CaptureRun, LetterboxFollowsTheAspect) {
    // 4:3 at 96x72: the 16:9 picture fills 54 lines in the middle, black above and below.
    RunResult still = run_program({built_program("meridel-capture"), "--rows", "800:800", "--size", "96x72", "--aspect",
                                   "4:3", "--png", scratch + "/box", "--quiet"},
                                  scratch);
    ASSERT_EQ(still.status, 0) << still.err;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png(scratch + "/box-000000.png", &width, &height, &rgb));
    // The line numbers below assume 72 lines; with fewer, rowSum would read past the pixels.
    ASSERT_EQ(height, 72);
    auto rowSum = [&](int y) {
        long sum = 0;
        for (int i = 0; i < width * 3; i++) sum += rgb[static_cast<size_t>(y) * width * 3 + i];
        return sum;
    };
    for (int y : {0, 8, 63, 71}) EXPECT_EQ(rowSum(y), 0) << "line " << y;
    long inside = 0;
    for (int y = 9; y < 63; y++) inside += rowSum(y);
    EXPECT_GT(inside, 0);
}

TEST_F(CaptureRun, ProgressIntoAFileIsALineAtEachTenth) {
    RunResult run = run_program({built_program("meridel-capture"), "--rows", "800:833", "--size", "64x36"}, scratch);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<long long> shown;
    std::istringstream lines(run.err);
    std::string line;
    // Every line of standard error has to be a progress line, so a stray message fails the test
    // too.
    while (std::getline(lines, line)) {
        long long done = -1, total = -1;
        // Looks for the end of the bar, so the bar's width does not matter.
        size_t bar = line.find("] ");
        ASSERT_NE(bar, std::string::npos) << line;
        ASSERT_EQ(std::sscanf(line.c_str() + bar, "] %lld/%lld frames", &done, &total), 2) << line;
        EXPECT_EQ(total, 120) << line;
        shown.push_back(done);
    }
    // The first frame, each tenth of the 120, and the last frame once.
    EXPECT_EQ(shown, (std::vector<long long>{1, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120})) << run.err;
}

TEST_F(CaptureRun, StopKeepsAPlayableVideoOfTheFramesMade) {
    std::string video = scratch + "/stopped.mp4";
    std::string err = scratch + "/stopped.err";
    // Rows 0:200 are 726 frames at 60 fps, meant to keep the program busy well after the first
    // progress line has been seen.
    pid_t pid = start_program({built_program("meridel-capture"), "--rows", "0:200", "--size", "64x36", "--preset",
                               "ultrafast", "--video", video},
                              {}, scratch + "/stopped.out", err);
    ASSERT_GT(pid, 0);
    // The first progress line comes with the first frame.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Waits until a frame has been made, because a signal sent earlier could stop the run with
    // nothing to keep. The deadline keeps a program that never reports from hanging the test.
    while (read_file(err).find("frames") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The signal that Ctrl+C sends from a terminal.
    kill(pid, SIGINT);
    int status = wait_program(pid, 120);
    std::string message = read_file(err);
    // 128 plus SIGINT's number 2, the status a shell reports for a program ended by that signal.
    ASSERT_EQ(status, 130) << message;
    long long made = -1, planned = -1;
    size_t at = message.find("stopped after ");
    ASSERT_NE(at, std::string::npos) << message;
    ASSERT_EQ(std::sscanf(message.c_str() + at, "stopped after %lld of %lld", &made, &planned), 2);
    EXPECT_EQ(planned, capture_frame_count(0, 200, 60.0));
    ASSERT_GE(made, 1);
    // If all the frames were made, the run was over before the signal and the test has shown
    // nothing about stopping.
    ASSERT_LT(made, planned);
    auto picture = probe(video, "v:0", scratch, true);
    // The message, the picture and the sound have to agree on the same count, so the frames
    // promised to the user are the ones in the file.
    EXPECT_EQ(picture["nb_read_frames"], std::to_string(made));
    auto sound = probe(video, "a:0", scratch);
    EXPECT_NEAR(std::atof(sound["duration"].c_str()), made / 60.0, SOUND_LENGTH_TOLERANCE) << made << " frames";
}

TEST_F(CaptureRun, ErrorsAreClear) {
    std::string capture = built_program("meridel-capture");
    // Status 1 is a run that could not do its work, status 2 a command line that was refused. The
    // first case points PATH at a folder inside the scratch that this test never makes, so the
    // encoder cannot be found by name.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        const char *message;
    } cases[] = {
        {{"--rows", "0:10", "--video", scratch + "/a.mp4"}, {"PATH=" + scratch + "/empty"}, 1,
         "cannot find the encoder 'ffmpeg'"},
        {{"--rows", "0:10", "--video", scratch + "/a.mp4", "--ffmpeg", scratch + "/no-ffmpeg"}, {}, 1,
         "cannot find the encoder"},
        {{"--rows", "0:10", "--video", scratch + "/no/such/folder/a.mp4"}, {}, 1, "cannot write"},
        {{"--rows", "0:10", "--video", "a.mkv"}, {}, 2, "--video wants a file name ending in .mp4"},
        {{"--rows", "0:10", "--bogus"}, {}, 2, "unknown argument: --bogus"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {capture};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult result = run_program(argv, scratch, c.env);
        EXPECT_EQ(result.status, c.status) << c.message << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Only a refused command line ends with the pointer at --help; the usage would not help
        // with a missing encoder or folder.
        if (c.status == 2) {
            EXPECT_TRUE(result.err.ends_with("\nTry 'meridel-capture --help' for more information.\n")) << result.err;
        }
    }
    RunResult help = run_program({capture, "--help"}, scratch);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--video FILE"), std::string::npos);
}

// A bad option gives its error and a pointer at --help, not the usage, which would scroll the
// error away; --help gives the usage on standard output.
TEST_F(CaptureRun, BadOptionPointsAtHelp) {
    const struct {
        const char *program, *usage;
    } programs[] = {{"meridel-capture", CAPTURE_USAGE}, {"meridel-bench", BENCH_USAGE}};
    for (const auto &p : programs) {
        RunResult bad = run_program({built_program(p.program), "--rows", "0:10", "--frobnicate"}, scratch);
        EXPECT_EQ(bad.status, 2) << p.program;
        // Compares the whole of standard error, so a usage text or any other extra line fails.
        EXPECT_EQ(bad.err, std::string(p.program) + ": unknown argument: --frobnicate\nTry '" + p.program +
                               " --help' for more information.\n");
        EXPECT_EQ(bad.out, "") << p.program;
        RunResult help = run_program({built_program(p.program), "--help"}, scratch);
        EXPECT_EQ(help.status, 0) << p.program;
        EXPECT_EQ(help.out, p.usage);
        EXPECT_EQ(help.err, "") << p.program;
    }
}

TEST_F(CaptureRun, BenchmarkLineParses) {
    // One cold and one warm start, without the pause, through the program's own fresh processes.
    RunResult bench = run_program({built_program("meridel-bench"), "--rows", "0:2", "--size", "64x36", "--quiet",
                                   "--starts", "1", "--pause", "0"},
                                  scratch);
    ASSERT_EQ(bench.status, 0) << bench.err;
    // The newline in front makes sure BENCH starts a line of its own and is not a word inside
    // another one.
    size_t at = bench.out.find("\nBENCH ");
    ASSERT_NE(at, std::string::npos) << bench.out;
    // Cuts out the line without the newlines on either side of it.
    std::string line = bench.out.substr(at + 1, bench.out.find('\n', at + 1) - at - 1);
    auto values = key_values(line, ' ');
    EXPECT_EQ(values["frames"], std::to_string(capture_frame_count(0, 2, 60.0)));
    // Two rows at 0.2756 rows a frame are 7.26, rounded up to 8. The fixed number guards against a
    // mistake shared by the program and capture_frame_count.
    EXPECT_EQ(values["frames"], "8");
    EXPECT_EQ(values["rows"], "0:2");
    EXPECT_EQ(values["size"], "64x36");
    std::string timing = values["pass_timing"];
    EXPECT_TRUE(timing == "timer_query" || timing == "finish" || timing == "none") << timing;
    std::vector<std::string> numbers = {"frame_ms_median", "frame_ms_p95", "frame_ms_max", "fps_median",
                                        "fps_mean",        "load_ms",      "load_cold_ms", "load_warm_ms",
                                        "cpu_ms_mean",     "cpu_ms_p95",   "fullscreen_passes"};
    EXPECT_EQ(values["load_starts"], "1");
    EXPECT_EQ(values["load_pause_s"], "0");
    EXPECT_GT(std::atof(values["load_cold_ms"].c_str()), 0.0);
    for (const char *probe : {"morph", "tunnel", "particle_keys", "sprites", "tracks"})
        numbers.push_back(std::string("cpu_") + probe + "_ms");
    for (const char *pass : {"shadow", "scene", "ssao", "combine", "glow", "dstrukt", "logo"})
        numbers.push_back(std::string("pass_") + pass + "_ms");
    for (const std::string &key : numbers) {
        // Has to come before the lookup by []: that would insert an empty text for a missing key,
        // which strtod reads as 0 with nothing left over, and the check below would pass.
        ASSERT_TRUE(values.count(key)) << key << " missing from " << line;
        char *end = nullptr;
        double value = std::strtod(values[key].c_str(), &end);
        // The whole text has to be a number, so a unit or other trailing text fails, and so do
        // "nan" and "inf", which strtod accepts.
        EXPECT_TRUE(*end == '\0' && value >= 0.0 && std::isfinite(value)) << key << "=" << values[key];
    }
    EXPECT_GE(std::atof(values["frame_ms_p95"].c_str()), std::atof(values["frame_ms_median"].c_str()));
    EXPECT_GT(std::atof(values["frame_ms_median"].c_str()), 0.0);
    // With pass_timing "none" the passes are only held to the check above, which lets 0 through.
    if (timing != "none") {
        EXPECT_GT(std::atof(values["pass_scene_ms"].c_str()), 0.0);
    }
    // Occlusion, combine with the grain, the glow's two blurs and its mix, the distortion: at
    // least these each frame, and the sky and the submarine at the least among the triangles.
    EXPECT_GE(std::atof(values["fullscreen_passes"].c_str()), 6.0);
    ASSERT_TRUE(values.count("triangles")) << line;
    // -1 is accepted in place of a count; any other value has to be above 8192.
    if (values["triangles"] != "-1") {
        EXPECT_GT(std::atof(values["triangles"].c_str()), 8192.0);
    }
}
