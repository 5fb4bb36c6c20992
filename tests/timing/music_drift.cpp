// The music clock's row against the wall clock over a long run, for the record: a measurement
// built beside the tests, not run by them. MERIDEL_DRIFT_SECONDS sets its length (60 s by default).
// Run: SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/tmp/heard.raw build/tests/timing/music_drift
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "music_fixture.h"
#include "support/report_capture.h"
#include "timing/music.h"

namespace {

TEST(MusicMeasure, DriftAgainstTheWallClock) {
    const char *driver = std::getenv("SDL_AUDIODRIVER");
    const char *length = std::getenv("MERIDEL_DRIFT_SECONDS");
    double seconds = length ? std::atof(length) : 60.0;
    MusicDir dir;
    ReportCapture reports;
    writeTestMusic(seconds + 5);
    start_music();
    ASSERT_TRUE(reports.fatals().empty());
    // With the disk driver the file holds every frame the device took: the row less that
    // position shows the latency subtracted (plus what stdio still buffers).
    const char *diskFile = driver && std::strcmp(driver, "disk") == 0 ? std::getenv("SDL_DISKAUDIOFILE") : nullptr;
    auto writtenMs = [&]() {
        struct stat info;
        return diskFile && stat(diskFile, &info) == 0 ? static_cast<double>(info.st_size / 4) / RATE * 1000 : 0.0;
    };
    double t0 = now(), row0 = music_row(musicStream);
    double worstAhead = -1e9, worstBehind = 1e9, previous = row0, lagLow = 1e9, lagHigh = -1e9;
    int backwards = 0;
    long reads = 0;
    while (now() - t0 < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        double written = writtenMs();
        double row = music_row(musicStream), wall = (now() - t0) * ROWS_PER_SECOND;
        double drift = (row - row0) - wall;
        worstAhead = std::max(worstAhead, drift);
        worstBehind = std::min(worstBehind, drift);
        double lag = written - (row - 0.001) / ROWS_PER_SECOND * 1000;
        if (now() - t0 > 1.0) lagLow = std::min(lagLow, lag), lagHigh = std::max(lagHigh, lag);
        if (row < previous) backwards++;
        previous = row;
        reads++;
    }
    double t1 = now(), row1 = music_row(musicStream);
    double drift = (row1 - row0) - (t1 - t0) * ROWS_PER_SECOND;
    std::printf("driver %s, %.1f s, %ld reads\n", driver ? driver : "(default)", t1 - t0, reads);
    std::printf("row drift against the wall clock at the end: %+.4f rows = %+.2f ms (%+.3f%% rate)\n", drift,
                drift / ROWS_PER_SECOND * 1000, drift / ((t1 - t0) * ROWS_PER_SECOND) * 100);
    std::printf("drift range over the run: %+.2f .. %+.2f ms; reads going back: %d\n",
                worstBehind / ROWS_PER_SECOND * 1000, worstAhead / ROWS_PER_SECOND * 1000, backwards);
    if (diskFile) {
        // The device wrote silence while it waited, paused, for the music to start.
        FILE *file = std::fopen(diskFile, "rb");
        long silent = 0;
        int16_t frame[2];
        while (file && std::fread(frame, 4, 1, file) == 1 && frame[0] == 0 && frame[1] == 0) silent++;
        if (file) std::fclose(file);
        double silentMs = static_cast<double>(silent) / RATE * 1000;
        std::printf("music frames written to the device ahead of the row: %.2f .. %.2f ms\n", lagLow - silentMs,
                    lagHigh - silentMs);
    }
    stop_music();
    EXPECT_EQ(backwards, 0);
}

} // namespace
