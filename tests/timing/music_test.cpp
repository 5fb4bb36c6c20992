// The music clock on SDL's dummy (and disk) audio driver with small MP3 files made here:
// the row of what is heard, seeking, pausing, the start-up reports and the track binding.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "music_fixture.h"
#include "platform/platform.h"
#include "support/report_capture.h"
#include "timing/music.h"
#include "timing/show_tracks.h"

namespace {

constexpr double ONE_FRAME_ROWS = ROWS_PER_SECOND / RATE;
constexpr double BUFFER_ROWS = 1024 * ONE_FRAME_ROWS;
// How far the dummy driver's pace may stray from real time over a second or two. It sleeps
// between buffers, and a busy machine stretches the sleeps (6% slow was seen at a load of
// 8 on two cores); it never runs more than about 1% fast.
constexpr double DUMMY_DRIFT = 0.15;
// Checks of where playback went on after a seek or resume allow short stretches in which
// the busy machine did not run the audio thread at all.
constexpr double STARVED = 0.5;

void writeFile(const char *path, const void *bytes, size_t size) {
    FILE *file = std::fopen(path, "wb");
    ASSERT_NE(file, nullptr);
    if (size) std::fwrite(bytes, 1, size, file);
    std::fclose(file);
}

void sleepSeconds(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

double endRow(size_t frames) { return static_cast<double>(frames) / RATE * ROWS_PER_SECOND + 0.001; }

// Seeks while playing and checks the row read back: the target (to within the frame the
// seek rounds to), and more only when the machine let a whole device buffer pass.
void expectSeekReadsBack(int32_t target, double expected) {
    double before = now();
    music_seek(musicStream, target);
    double row = music_row(musicStream), late = std::max(0.0, now() - before - 0.02);
    EXPECT_GE(row, expected - ONE_FRAME_ROWS) << "row " << target;
    EXPECT_LE(row, expected + ONE_FRAME_ROWS + late * ROWS_PER_SECOND * (1 + DUMMY_DRIFT)) << "row " << target;
}

class MusicClock : public ::testing::Test {
protected:
    MusicDir dir;
    ReportCapture reports;
    Music music;
    double startedBefore = 0;

    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        music = writeTestMusic();
        startedBefore = now();
        start_music();
        ASSERT_TRUE(reports.fatals().empty()) << reports.fatals()[0];
        ASSERT_NE(musicStream, 0u);
    }
    void TearDown() override { stop_music(); }
};

TEST_F(MusicClock, StartsAtTheOffsetAndAdvancesAtTheRowRate) {
    double first = music_row(musicStream);
    double sinceStart = now() - startedBefore;
    EXPECT_GE(first, 0.001);
    EXPECT_LE(first, 0.001 + sinceStart * ROWS_PER_SECOND + 1e-9);
    EXPECT_TRUE(music_is_playing(musicStream));

    sleepSeconds(0.3);
    double t0 = now(), row0 = music_row(musicStream);
    sleepSeconds(2.0);
    double t1 = now(), row1 = music_row(musicStream);
    double rate = (row1 - row0) / (t1 - t0);
    // The row follows the frames the dummy driver takes; the exact rate against the frames
    // handed is checked with the disk driver below.
    EXPECT_NEAR(rate, ROWS_PER_SECOND, ROWS_PER_SECOND * DUMMY_DRIFT);
}

TEST_F(MusicClock, RowsNeverGoBackAndMoveBetweenBuffers) {
    double start = now(), previousBefore = start, previousRow = music_row(musicStream);
    int changes = 0, reads = 0;
    double worstJump = 0;
    while (now() - start < 0.7) {
        double before = now(), row = music_row(musicStream), after = now();
        reads++;
        ASSERT_GE(row, previousRow) << "after " << reads << " reads";
        if (row > previousRow) changes++;
        // A jump beyond what the wall clock allows between the two reads would be a step of
        // a whole buffer.
        worstJump = std::max(worstJump, (row - previousRow) - (after - previousBefore) * ROWS_PER_SECOND);
        previousRow = row;
        previousBefore = before;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // 0.7 s is about 30 callbacks of 1024 frames; the row moves at nearly every read, not
    // once a callback.
    EXPECT_GT(reads, 100);
    EXPECT_GT(changes, reads / 2) << reads << " reads";
    EXPECT_LT(worstJump, 0.1);
}

TEST_F(MusicClock, SeekReadsBackTheRowAndHoldsOutsideTheMusic) {
    sleepSeconds(0.1);
    expectSeekReadsBack(100, 100.001);
    // The new audio is heard only once the buffer already in the device (23 ms) has played:
    // until then the row waits at the target, however soon the next callback comes.
    for (int target = 120; target < 130; target += 2) {
        double seekTime = now();
        music_seek(musicStream, target);
        double held = music_row(musicStream), moved = seekTime, row;
        do {
            row = music_row(musicStream);
            moved = now(); // taken after the read, so a busy machine can only lengthen the hold
        } while (row == held && moved - seekTime < 0.5);
        EXPECT_GE(moved - seekTime, 0.02) << "row " << target;
    }
    double sought = now();
    music_seek(musicStream, 100);
    sleepSeconds(0.5);
    double row = music_row(musicStream);
    double played = (now() - sought) * ROWS_PER_SECOND;
    EXPECT_GT(row, 100.001 + played * (1 - STARVED) - 3 * BUFFER_ROWS);
    EXPECT_LE(row, 100.001 + played * (1 + DUMMY_DRIFT));
    EXPECT_TRUE(music_is_playing(musicStream));

    // Before the start plays from the start.
    expectSeekReadsBack(-40, 0.001);
    EXPECT_TRUE(music_is_playing(musicStream));

    // Past the end stands at the end, whose row tells the exact decoded length: every
    // encoded sample and nothing of the encoder's delay or padding.
    music_seek(musicStream, 100000);
    EXPECT_DOUBLE_EQ(music_row(musicStream), endRow(music.left.size()));
    EXPECT_FALSE(music_is_playing(musicStream));
    sleepSeconds(0.1);
    EXPECT_DOUBLE_EQ(music_row(musicStream), endRow(music.left.size()));

    expectSeekReadsBack(16, 16.001);
    EXPECT_TRUE(music_is_playing(musicStream));
}

TEST_F(MusicClock, PauseHoldsTheRowAndResumeContinuesFromIt) {
    sleepSeconds(0.4);
    double t0 = now(), before = music_row(musicStream);
    music_pause(musicStream, true);
    double held = music_row(musicStream), t1 = now();
    EXPECT_GE(held, before);
    EXPECT_LE(held - before, (t1 - t0) * ROWS_PER_SECOND * (1 + DUMMY_DRIFT) + 1e-9);
    EXPECT_FALSE(music_is_playing(musicStream));
    sleepSeconds(0.3);
    EXPECT_EQ(music_row(musicStream), held);

    // Pausing again changes nothing; seeking moves the row but leaves the music paused.
    music_pause(musicStream, true);
    EXPECT_EQ(music_row(musicStream), held);
    music_seek(musicStream, 50);
    EXPECT_NEAR(music_row(musicStream), 50.001, ONE_FRAME_ROWS);
    sleepSeconds(0.2);
    EXPECT_NEAR(music_row(musicStream), 50.001, ONE_FRAME_ROWS);
    EXPECT_FALSE(music_is_playing(musicStream));

    double resumed = now();
    music_pause(musicStream, false);
    double first = music_row(musicStream), firstTime = now();
    EXPECT_TRUE(music_is_playing(musicStream));
    EXPECT_GE(first, 50.001 - ONE_FRAME_ROWS);
    EXPECT_LE(first, 50.001 + (firstTime - resumed) * ROWS_PER_SECOND * (1 + DUMMY_DRIFT) + ONE_FRAME_ROWS);
    sleepSeconds(0.5);
    double row = music_row(musicStream), played = (now() - resumed) * ROWS_PER_SECOND;
    // Resumed audio is heard once the next callback has come and the device's buffer has
    // played: up to two buffers, and some for a busy machine.
    EXPECT_GT(row, 50.001 + played * (1 - STARVED) - 3 * BUFFER_ROWS);
    EXPECT_LE(row, 50.001 + played * (1 + DUMMY_DRIFT));
    music_pause(musicStream, false);
    EXPECT_TRUE(music_is_playing(musicStream));
}

TEST_F(MusicClock, UpdateAndStopLeaveNothingPlaying) {
    for (int i = 0; i < 5; i++) music_update();
    // A working output is never taken for a lost one.
    EXPECT_TRUE(reports.reports().empty());
    uint32_t stream = musicStream;
    stop_music();
    EXPECT_EQ(musicStream, 0u);
    EXPECT_FALSE(music_is_playing(stream));
    EXPECT_EQ(music_row(stream), 0.001);
    // The stopped stream's handle moves nothing, a resume included, and the frame's update
    // has no output left to look at.
    music_seek(stream, 10);
    music_pause(stream, true);
    music_pause(stream, false);
    music_update();
    EXPECT_FALSE(music_is_playing(stream));
    EXPECT_EQ(music_row(stream), 0.001);
    EXPECT_TRUE(reports.reports().empty());
}

TEST_F(MusicClock, EndsOnceTheLastSampleIsHeard) {
    EXPECT_FALSE(music_has_ended(musicStream));
    music_seek(musicStream, 100000);
    EXPECT_TRUE(music_has_ended(musicStream));
    music_seek(musicStream, 16);
    EXPECT_FALSE(music_has_ended(musicStream));
    // Played to the end: ended only once the row is the end's.
    double nearEnd = static_cast<double>(music.left.size()) / RATE - 0.3;
    music_seek(musicStream, static_cast<int32_t>(nearEnd * ROWS_PER_SECOND));
    EXPECT_FALSE(music_has_ended(musicStream));
    for (double t0 = now(); !music_has_ended(musicStream) && now() - t0 < 30; sleepSeconds(0.005)) {
    }
    EXPECT_DOUBLE_EQ(music_row(musicStream), endRow(music.left.size()));
    EXPECT_TRUE(music_has_ended(musicStream));
    stop_music();
    EXPECT_FALSE(music_has_ended(musicStream));
}

// MPEG audio frame starts of a file without ID3 tags (LAME's output here), the info frame first.
std::vector<size_t> mp3FrameStarts(const std::vector<unsigned char> &bytes) {
    static const int KBPS[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    std::vector<size_t> starts;
    for (size_t at = 0; at + 4 <= bytes.size();) {
        // MPEG-1 layer III at 44100 Hz: 144 x bit rate / rate bytes, one more when padded.
        if (bytes[at] != 0xFF || (bytes[at + 1] & 0xFE) != 0xFA || (bytes[at + 2] & 0x0C) != 0) break;
        int kbps = KBPS[bytes[at + 2] >> 4];
        if (kbps == 0) break;
        starts.push_back(at);
        at += static_cast<size_t>(144 * kbps * 1000 / 44100 + ((bytes[at + 2] >> 1) & 1));
    }
    return starts;
}

// A file cut short (a failed copy) keeps its info tag, whose length no longer matches, and a tag
// can announce a wrong number of frames: the music must still start on the same sample, not the
// encoder's delay later.
TEST(MusicDecode, ACutFileOrAWrongTagStartsOnTheSameSampleAsTheWholeOne) {
    MusicDir dir;
    Music music = writeTestMusic(3.0);
    FILE *file = std::fopen("data/Tumbra.mp3", "rb");
    ASSERT_NE(file, nullptr);
    std::vector<unsigned char> bytes(1 << 20);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    std::vector<size_t> starts = mp3FrameStarts(bytes);
    ASSERT_GT(starts.size(), 100u);
    size_t thirdLast = starts[starts.size() - 3];
    writeFile("data/cut.mp3", bytes.data(), thirdLast + (starts[starts.size() - 2] - thirdLast) / 2);
    // LAME's info tag after the side information of the first frame (MPEG-1 stereo: 32 bytes),
    // its frame count big-endian after the flags; here it announces 20 frames too many.
    const size_t tag = 4 + 32;
    ASSERT_TRUE(std::memcmp(&bytes[tag], "Info", 4) == 0 || std::memcmp(&bytes[tag], "Xing", 4) == 0);
    ASSERT_TRUE(bytes[tag + 7] & 1) << "the tag holds a frame count";
    const uint32_t count = uint32_t(bytes[tag + 8]) << 24 | uint32_t(bytes[tag + 9]) << 16 |
                           uint32_t(bytes[tag + 10]) << 8 | bytes[tag + 11];

    int16_t *whole = nullptr, *cut = nullptr;
    int64_t wholeFrames = 0, cutFrames = 0;
    ASSERT_TRUE(music_decode_file("data/Tumbra.mp3", &whole, &wholeFrames));
    ASSERT_TRUE(music_decode_file("data/cut.mp3", &cut, &cutFrames)) << music_decode_failure();
    EXPECT_EQ(wholeFrames, static_cast<int64_t>(music.left.size()));
    // Two frames and a half of 1152 samples fewer, give or take the decoder's overlap.
    EXPECT_LT(cutFrames, wholeFrames - 2 * 1152);
    EXPECT_GT(cutFrames, wholeFrames - 4 * 1152);
    auto firstDifference = [&](const int16_t *other, int64_t frames) {
        for (int64_t i = 0; i < 2 * frames; i++)
            if (whole[i] != other[i]) return i / 2;
        return int64_t(-1);
    };
    EXPECT_EQ(firstDifference(cut, cutFrames - 2 * 1152), -1) << "the cut file parts from the whole one";
    // A tag that claims more frames than there are, by a little or by hours of sound that the
    // file's size cannot hold: the buffer follows what decodes, not the claim.
    for (uint32_t claimed : {count + 20, 0x00FFFFFFu}) {
        std::vector<unsigned char> wrongTag = bytes;
        for (int b = 0; b < 4; b++) wrongTag[tag + 8 + b] = static_cast<unsigned char>(claimed >> (24 - 8 * b));
        writeFile("data/wrong_tag.mp3", wrongTag.data(), wrongTag.size());
        int16_t *wrong = nullptr;
        int64_t wrongFrames = 0;
        ASSERT_TRUE(music_decode_file("data/wrong_tag.mp3", &wrong, &wrongFrames)) << claimed << ": "
                                                                                   << music_decode_failure();
        EXPECT_GE(wrongFrames, wholeFrames) << claimed;
        EXPECT_LT(wrongFrames, wholeFrames + 2 * 1152) << claimed;
        EXPECT_EQ(firstDifference(wrong, wholeFrames - 2 * 1152), -1) << claimed << ": the file parts from the whole one";
        std::free(wrong);
    }
    std::free(whole);
    std::free(cut);
}

// What the capture and the tools say when the soundtrack does not decode.
TEST(MusicDecode, FailuresSayWhatFailed) {
    MusicDir dir;
    const char text[] = "plain text, no audio frames in it at all\n";
    writeFile("data/text.mp3", text, sizeof text - 1);
    writeFile("data/empty.mp3", "", 0);
    const struct {
        const char *path, *failure;
    } cases[] = {
        {"data/none.mp3", "cannot open it: No such file or directory"},
        {"data/empty.mp3", "it holds no MPEG audio frames"},
        {"data/text.mp3", "it holds no MPEG audio frames"},
    };
    for (const auto &c : cases) {
        int16_t *samples = reinterpret_cast<int16_t *>(1);
        int64_t frames = 1;
        EXPECT_FALSE(music_decode_file(c.path, &samples, &frames)) << c.path;
        EXPECT_EQ(samples, nullptr);
        EXPECT_EQ(frames, 0);
        EXPECT_STREQ(music_decode_failure(), c.failure) << c.path;
    }
}

TEST(MusicTracks, StartBindsTheSlotsInTableOrder) {
    // Empty slots, as before the first start, read 0.
    for (int i = 0; i < SHOW_TRACK_COUNT; i++) {
        showTracks[i] = nullptr;
        EXPECT_EQ(sync_int(showTracks[i], 12.0), 0);
    }
    MusicDir dir;
    ReportCapture reports;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    writeTestMusic(1.0);
    // "logo.num" from 1 to 2 over ten rows, step from there; "cam.rot" has no file.
    const unsigned char logo[] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3f, 1, 10, 0, 0, 0, 0, 0, 0, 0x40, 0};
    writeFile("data/sync_logo.num.track", logo, sizeof logo);
    start_music();
    EXPECT_TRUE(reports.fatals().empty());
    for (int i = 0; i < SHOW_TRACK_COUNT; i++) {
        ASSERT_NE(showTracks[i], nullptr);
        EXPECT_STREQ(showTracks[i]->name, showTrackTable[i].name);
    }
    EXPECT_EQ(showTracks[TRACK_LOGO_NUM]->keyCount, 2);
    EXPECT_EQ(sync_int(showTracks[TRACK_LOGO_NUM], 7.0), 1); // 1.7 selects logo 1
    EXPECT_FLOAT_EQ(sync_float(showTracks[TRACK_LOGO_NUM], 7.0), 1.7f);
    EXPECT_EQ(sync_int(showTracks[TRACK_LOGO_NUM], 30.0), 2);
    EXPECT_EQ(showTracks[TRACK_CAM_ROT]->keyCount, 0);
    EXPECT_EQ(sync_float(showTracks[TRACK_CAM_ROT], 30.0), 0.0f);
    stop_music();
}

TEST(MusicStart, ReportsEachFailureInOrder) {
    MusicDir dir;
    ReportCapture reports;
    const struct {
        const char *name, *driver;
        const char *file; // contents of data/Tumbra.mp3, null for none
        std::vector<std::string> fatals;
    } cases[] = {
        {"no audio output", "no-such-driver", nullptr, {"failed to init bass", "error opening tune"}},
        {"no music file", "dummy", nullptr, {"error opening tune"}},
        {"empty music file", "dummy", "", {"error opening tune"}},
        {"not an mp3", "dummy", "plain text, no audio frames in it at all\n", {"error opening tune"}},
    };
    for (const auto &c : cases) {
        reports.clear();
        unlink("data/Tumbra.mp3");
        if (c.file) writeFile("data/Tumbra.mp3", c.file, std::strlen(c.file));
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        start_music();
        EXPECT_EQ(reports.fatals(), c.fatals) << c.name;
        // A report that returns leaves a clock that stands at the start and a bound track set.
        EXPECT_EQ(musicStream, 0u) << c.name;
        EXPECT_EQ(music_row(musicStream), 0.001) << c.name;
        EXPECT_FALSE(music_is_playing(musicStream)) << c.name;
        EXPECT_NE(showTracks[TRACK_BALLS_MOVE], nullptr) << c.name;
        stop_music();
    }
}

// Mono at another rate is brought to 44100 Hz stereo and keeps its duration.
TEST(MusicStart, OtherRatesAndMonoKeepTheirLength) {
    MusicDir dir;
    ReportCapture reports;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<int16_t> mono = sweep(48000, 3.0, 300, 900);
    writeMp3("data/Tumbra.mp3", mono, mono, 48000, 1);
    start_music();
    ASSERT_TRUE(reports.fatals().empty());
    music_seek(musicStream, 100000);
    EXPECT_NEAR(music_row(musicStream), 3.0 * ROWS_PER_SECOND + 0.001, 4 * ONE_FRAME_ROWS);
    stop_music();
}

// The disk driver writes what it is handed: the music from its first sample, left and right
// in place, the MP3's coding error aside.
TEST(MusicStart, DiskDriverHearsTheMusicFromItsFirstSample) {
    MusicDir dir;
    ReportCapture reports;
    Music music = writeTestMusic(2.0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "heard.raw", 1);
    start_music();
    ASSERT_TRUE(reports.fatals().empty());
    // Rows against the frames the driver has written so far (the file lags by what stdio
    // still buffers): a straight line of slope 248/15 rows per 44100 frames.
    std::vector<double> written, rows;
    for (double t0 = now(); now() - t0 < 1.5; sleepSeconds(0.01)) {
        struct stat info;
        if (stat("heard.raw", &info) != 0) continue;
        written.push_back(static_cast<double>(info.st_size / 4));
        rows.push_back(music_row(musicStream));
    }
    stop_music();
    unsetenv("SDL_DISKAUDIOFILE");
    ASSERT_GT(written.size(), 50u);
    double mx = 0, my = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < written.size(); i++) mx += written[i], my += rows[i];
    mx /= written.size();
    my /= rows.size();
    for (size_t i = 0; i < written.size(); i++)
        sxx += (written[i] - mx) * (written[i] - mx), sxy += (written[i] - mx) * (rows[i] - my);
    EXPECT_NEAR(sxy / sxx * RATE, ROWS_PER_SECOND, ROWS_PER_SECOND * 0.02);

    FILE *file = std::fopen("heard.raw", "rb");
    ASSERT_NE(file, nullptr);
    std::vector<int16_t> heard(RATE * 2);
    size_t got = std::fread(heard.data(), 4, heard.size() / 2, file);
    std::fclose(file);
    // The device plays silence, in whole buffers, until the music starts.
    size_t start = 0;
    while (start < got && heard[start * 2] == 0 && heard[start * 2 + 1] == 0) start++;
    ASSERT_LT(start, got);
    EXPECT_EQ(start % 1024, 0u);
    const int window = RATE / 8;
    ASSERT_GE(got, start + window + 1200);
    // Correlation of what was heard with the source, shifted by `shift` frames.
    auto match = [&](int shift, int channel, const std::vector<int16_t> &source) {
        double sum = 0, energy = 0;
        for (int i = 0; i < window; i++) {
            double a = heard[(start + static_cast<size_t>(i + shift)) * 2 + channel];
            double b = source[static_cast<size_t>(i)];
            sum += a * b;
            energy += b * b;
        }
        return sum / energy;
    };
    for (int channel = 0; channel < 2; channel++) {
        const std::vector<int16_t> &source = channel == 0 ? music.left : music.right;
        // A decoder that kept LAME's delay would put the music 1105 samples late.
        int best = 0;
        double bestMatch = match(0, channel, source);
        for (int shift = 1; shift <= 1200; shift++) {
            double m = match(shift, channel, source);
            if (m > bestMatch) best = shift, bestMatch = m;
        }
        EXPECT_EQ(best, 0) << "channel " << channel;
        EXPECT_GT(match(0, channel, source), 0.9) << "channel " << channel;
    }
}

// An output that fails while the music plays: the disk driver writing into /dev/full, which
// refuses every write as a full disk does. The frame's update reports it once per start, however
// often it runs; under the capture (as under the developer override) the report returns.
TEST(MusicStart, LostOutputIsReportedOnce) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full to stand for a full disk";
    MusicDir dir;
    ReportCapture reports;
    writeTestMusic(2.0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/full", 1);
    for (int start = 0; start < 2; start++) {
        reports.clear();
        start_music();
        ASSERT_NE(musicStream, 0u);
        // The device fails at its first write; the limit only catches an output never seen lost.
        for (double t0 = now(); reports.reports().empty() && now() - t0 < 30; sleepSeconds(0.01)) music_update();
        for (int i = 0; i < 20; i++) music_update();
        EXPECT_EQ(reports.fatals(), std::vector<std::string>{"sound device lost"}) << "start " << start;
        EXPECT_TRUE(reports.warnings().empty()) << "start " << start;
        stop_music();
    }
    unsetenv("SDL_DISKAUDIOFILE");
}

} // namespace
