// The encoder's pipes against stand-in encoder programs: every frame and exactly the sound of
// the frames arrive, in order; an encoder that fails is reported with its own words; a
// missing one is refused before anything starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "run_support.h"
#include "timing/music.h"
#include "tools/capture/capture.h"

namespace {

// Ends that come at all come within seconds; the bound only catches a wait without end, on a
// machine as busy as it may be.
constexpr double SAFETY_NET_SECONDS = 60.0;

VideoSettings settings_for(const std::string &program, const std::string &path, int32_t width, int32_t height) {
    static std::string keepProgram, keepPath;
    keepProgram = program;
    keepPath = path;
    return {keepProgram.c_str(), keepPath.c_str(), width, height, 60000, ASPECT_16_9, 18, "medium"};
}

class Encoder : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        scratch = make_scratch();
        ASSERT_FALSE(scratch.empty());
    }
    void TearDown() override { remove_scratch(scratch); }
    std::string scratch;
};

} // namespace

TEST_F(Encoder, FramesAndTheirSoundArriveWhole) {
    // Keeps what arrives on standard input and on descriptor 3, reading both at once.
    std::string program =
        write_script(scratch, "keep", "cat <&3 > \"$KEEP/sound.raw\" &\ncat > \"$KEEP/frames.raw\"\nwait\n");
    setenv("KEEP", scratch.c_str(), 1);
    const int32_t width = 320, height = 180;
    const size_t frameBytes = static_cast<size_t>(width) * height * 3;
    // A run planned for 40 frames that stops after 25, as Ctrl-C would leave it. Its sound
    // starts 300 frames into a music that ends before the run does (silence after it), and is
    // cut from it in several blocks on the way.
    const int64_t planned = 40, made = 25, soundFirst = 300;
    const int64_t soundFrames = sound_frames_for(planned, 60000), musicFrames = soundFrames / 2;
    std::vector<int16_t> music(static_cast<size_t>(musicFrames) * MUSIC_CHANNELS);
    for (size_t i = 0; i < music.size(); i++) music[i] = static_cast<int16_t>(i * 7919);
    std::vector<int16_t> sound(static_cast<size_t>(soundFrames) * MUSIC_CHANNELS);
    sound_cut(music.data(), musicFrames, soundFirst, soundFrames, sound.data());
    VideoEncoder encoder;
    std::string error;
    ASSERT_TRUE(video_open(&encoder, settings_for(program, scratch + "/out.mp4", width, height),
                           RunSound{music.data(), musicFrames, soundFirst, soundFrames}, &error))
        << error;
    std::vector<uint8_t> frame(frameBytes);
    for (int64_t k = 0; k < made; k++) {
        std::memset(frame.data(), static_cast<int>(k + 1), frameBytes);
        frame[k] = 0xAB;
        ASSERT_TRUE(video_write(&encoder, frame.data(), frameBytes, sound_frames_for(k + 1, 60000)));
        EXPECT_LE(video_audio_sent(encoder), std::max<int64_t>(sound_frames_for(k + 1, 60000), 1024));
    }
    ASSERT_TRUE(video_close(&encoder, sound_frames_for(made, 60000), &error)) << error;

    std::string frames = read_file(scratch + "/frames.raw");
    ASSERT_EQ(frames.size(), frameBytes * made);
    for (int64_t k = 0; k < made; k++) {
        EXPECT_EQ(static_cast<uint8_t>(frames[k * frameBytes + k]), 0xAB) << k;
        EXPECT_EQ(static_cast<uint8_t>(frames[k * frameBytes + frameBytes - 1]), k + 1) << k;
    }
    std::string received = read_file(scratch + "/sound.raw");
    ASSERT_EQ(received.size(), static_cast<size_t>(sound_frames_for(made, 60000)) * MUSIC_CHANNELS * 2);
    EXPECT_EQ(std::memcmp(received.data(), sound.data(), received.size()), 0);
}

TEST_F(Encoder, FailureIsReportedWithTheEncodersWords) {
    std::string program = write_script(scratch, "refuse", "echo 'Unknown encoder libx264' >&2\nexit 3\n");
    std::vector<int16_t> sound(44100 * MUSIC_CHANNELS);
    VideoEncoder encoder;
    std::string error;
    ASSERT_TRUE(video_open(&encoder, settings_for(program, scratch + "/out.mp4", 320, 180),
                           RunSound{sound.data(), 44100, 0, 44100}, &error));
    std::vector<uint8_t> frame(320 * 180 * 3);
    bool failed = false;
    for (int k = 0; k < 60 && !failed; k++) failed = !video_write(&encoder, frame.data(), frame.size(), 735 * (k + 1));
    EXPECT_TRUE(failed);
    EXPECT_FALSE(video_close(&encoder, 735, &error));
    EXPECT_NE(error.find("exit status 3"), std::string::npos) << error;
    EXPECT_NE(error.find("Unknown encoder libx264"), std::string::npos) << error;
}

TEST_F(Encoder, MissingProgramIsRefused) {
    EXPECT_TRUE(program_exists("sh"));
    EXPECT_TRUE(program_exists("/bin/sh"));
    EXPECT_FALSE(program_exists("no-such-encoder-here"));
    std::string plain = write_script(scratch, "plain", "exit 0\n");
    chmod(plain.c_str(), 0644);
    EXPECT_FALSE(program_exists(plain.c_str()));
    EXPECT_FALSE(program_exists(""));
    VideoEncoder encoder;
    std::string error;
    int16_t silence[4] = {};
    EXPECT_FALSE(video_open(&encoder, settings_for(scratch + "/no-encoder", scratch + "/out.mp4", 64, 36),
                            RunSound{silence, 2, 0, 2}, &error));
    EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
}

TEST(EncoderArguments, OutputNameIsNeverAnOption) {
    VideoSettings settings = {"ffmpeg", "-i.mp4", 64, 36, 60000, ASPECT_16_9, 18, "medium"};
    std::vector<std::string> args = video_arguments(settings);
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.front(), "ffmpeg");
    EXPECT_EQ(args.back(), "file:-i.mp4");
}

// ---- Faults of the encoder: every one ends the write and the close within seconds, with the
// encoder ended and reaped and its own words in the reason. ---------------------------------

namespace {

// Feeds frames until a write fails (at most frames of them); the seconds it took.
double feed_until_failure(VideoEncoder *encoder, int frames, bool *failed) {
    std::vector<uint8_t> frame(320 * 180 * 3);
    auto start = std::chrono::steady_clock::now();
    *failed = false;
    for (int k = 0; k < frames && !*failed; k++)
        *failed = !video_write(encoder, frame.data(), frame.size(), sound_frames_for(k + 1, 60000));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// Starts a stand-in encoder for 320x180 frames with a second of silence to send; a stall limit
// of 0 keeps the default.
bool open_stand_in(const std::string &program, const std::string &dir, double stallSeconds, VideoEncoder *encoder,
                   std::string *error) {
    static const std::vector<int16_t> silence(44100 * MUSIC_CHANNELS);
    if (stallSeconds > 0) encoder->stallSeconds = stallSeconds;
    return video_open(encoder, settings_for(program, dir + "/out.mp4", 320, 180), 
                      RunSound{silence.data(), 44100, 0, 44100}, error);
}

} // namespace

TEST_F(Encoder, SilentEncoderThatStopsReadingIsEndedAtTheStallLimit) {
    // Takes a little, then reads nothing more and stays alive, saying nothing; its child too.
    std::string program =
        write_script(scratch, "silent", "head -c 100000 >/dev/null\necho $$ > \"$KEEP/pid\"\nsleep 600 &\nwait\n");
    setenv("KEEP", scratch.c_str(), 1);
    VideoEncoder encoder;
    std::string error;
    ASSERT_TRUE(open_stand_in(program, scratch, 1.0, &encoder, &error));
    const pid_t pid = encoder.pid;
    bool failed = false;
    double seconds = feed_until_failure(&encoder, 600, &failed);
    EXPECT_TRUE(failed);
    EXPECT_LT(seconds, SAFETY_NET_SECONDS);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(video_close(&encoder, 735, &error));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), SAFETY_NET_SECONDS);
    EXPECT_NE(error.find("the encoder took no input for"), std::string::npos) << error;
    EXPECT_TRUE(process_gone(pid));
    EXPECT_EQ(encoder.pid, -1);
}

TEST_F(Encoder, ErrorWordsWhileNotReadingStopTheRunAtOnce) {
    // As ffmpeg on a full disk: its error, then no more reading, alive.
    std::string program = write_script(
        scratch, "full", "head -c 200000 >/dev/null\necho 'av_interleaved_write_frame(): No space left on device' >&2\n"
                         "exec sleep 600\n");
    VideoEncoder encoder;
    std::string error;
    // The default stall limit: the error alone must end it.
    ASSERT_TRUE(open_stand_in(program, scratch, 0, &encoder, &error));
    const pid_t pid = encoder.pid;
    bool failed = false;
    double seconds = feed_until_failure(&encoder, 600, &failed);
    EXPECT_TRUE(failed);
    EXPECT_LT(seconds, SAFETY_NET_SECONDS);
    EXPECT_FALSE(video_close(&encoder, 735, &error));
    EXPECT_NE(error.find("the encoder stopped reading"), std::string::npos) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_TRUE(process_gone(pid));
}

TEST_F(Encoder, EncoderThatExitsOrIsKilledMidRunIsReported) {
    struct Case {
        const char *body, *reason, *words;
    } cases[] = {
        {"head -c 300000 >/dev/null\necho 'Conversion failed!' >&2\nexit 1\n", "failed (exit status 1)",
         "Conversion failed!"},
        {"head -c 300000 >/dev/null\necho 'about to go' >&2\nkill -9 $$\n", "was killed by signal 9", "about to go"},
    };
    for (const Case &c : cases) {
        std::string program = write_script(scratch, "dies", c.body);
        VideoEncoder encoder;
        std::string error;
        ASSERT_TRUE(open_stand_in(program, scratch, 0, &encoder, &error));
        bool failed = false;
        double seconds = feed_until_failure(&encoder, 600, &failed);
        EXPECT_TRUE(failed) << c.reason;
        EXPECT_LT(seconds, SAFETY_NET_SECONDS);
        EXPECT_FALSE(video_close(&encoder, 735, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(c.words), std::string::npos) << error;
    }
}

TEST_F(Encoder, EncoderThatNeverFinishesAfterItsInputIsEnded) {
    // Takes everything, then neither exits nor works.
    std::string program =
        write_script(scratch, "hang", "cat <&3 >/dev/null &\ncat >/dev/null\nwait\nexec sleep 600\n");
    VideoEncoder encoder;
    std::string error;
    ASSERT_TRUE(open_stand_in(program, scratch, 1.0, &encoder, &error));
    const pid_t pid = encoder.pid;
    bool failed = false;
    feed_until_failure(&encoder, 10, &failed);
    EXPECT_FALSE(failed);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(video_close(&encoder, sound_frames_for(10, 60000), &error));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), SAFETY_NET_SECONDS);
    EXPECT_NE(error.find("did not finish the file"), std::string::npos) << error;
    EXPECT_TRUE(process_gone(pid));
}
