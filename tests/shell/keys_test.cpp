// The keys of the main loop on the real music clock (SDL's dummy audio driver), and the
// messages that end the loop: Escape, the destroy of a window with and without a
// replacement under way, and a termination request.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>

#include "base/window.h"
#include "shell/app.h"
#include "support/report_capture.h"
#include "timing/music.h"

namespace {

constexpr double ROW_TOLERANCE = 1e-3;

// Sends a key the way the main loop does: through the window procedure, then key_command.
void pressKey(uint32_t key) {
    tackWindowProc(nullptr, PLAT_WM_KEYDOWN, key, 0);
    key_command();
}

// Plays until the row is between n + 0.5 and n + 1 and pauses there, so that rounding and
// taking the floor of it differ.
double pauseInSecondHalfOfARow(int32_t row) {
    for (;;) {
        music_pause(musicStream, true);
        music_seek(musicStream, row);
        music_pause(musicStream, false);
        while (music_row(musicStream) < row + 0.6) {
        }
        music_pause(musicStream, true);
        double held = music_row(musicStream);
        if (held < row + 1) return held;
    }
}

bool queuedQuit() {
    PlatMessage message;
    while (platPeekMessage(&message))
        if (message.message == PLAT_WM_QUIT) return true;
    return false;
}

} // namespace

TEST(MainLoopKeys, SeekPauseAndEscape) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    ReportCapture reports;
    start_music();
    ASSERT_TRUE(reports.fatals().empty()) << reports.fatals()[0];
    ASSERT_NE(musicStream, 0u);

    // Each case starts paused at a row of its own; "paused" is whether the music is paused
    // when the key comes, rowAfter the row the key leads to (NAN: the row stays).
    struct Case {
        const char *what;
        int32_t startRow;
        bool fractional; // start half-way through the row, not at its beginning
        bool paused;
        uint32_t key;
        double rowAfter;
        bool playingAfter;
    } cases[] = {
        {"Page Down from the floor of the row", 200, true, true, PLAT_VK_NEXT, 216.001, false},
        {"Page Up from the floor of the row", 200, true, true, PLAT_VK_PRIOR, 184.001, false},
        {"Down one row", 200, true, true, PLAT_VK_DOWN, 201.001, false},
        {"Up one row", 200, true, true, PLAT_VK_UP, 199.001, false},
        {"Page Up below row 16 plays from the start", 5, false, true, PLAT_VK_PRIOR, 0.001, false},
        {"Page Down while playing keeps playing", 300, false, false, PLAT_VK_NEXT, 316.001, true},
        {"Space pauses", 300, false, false, PLAT_VK_SPACE, NAN, false},
        {"Space resumes", 300, false, true, PLAT_VK_SPACE, NAN, true},
        {"another key does nothing", 300, true, true, 0x25, NAN, false},
        {"Escape does nothing to the music", 300, true, true, PLAT_VK_ESCAPE, NAN, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        double before;
        if (c.fractional) {
            before = pauseInSecondHalfOfARow(c.startRow);
        } else {
            music_pause(musicStream, true);
            music_seek(musicStream, c.startRow);
            before = music_row(musicStream);
        }
        if (!c.paused) music_pause(musicStream, false);
        int32_t quitsBefore = quitCounter;
        pressKey(c.key);
        double after = music_row(musicStream);
        EXPECT_EQ(music_is_playing(musicStream), c.playingAfter);
        if (c.playingAfter) music_pause(musicStream, true);
        if (std::isnan(c.rowAfter)) {
            // Paused: exactly the same row; resumed: it goes on from there.
            if (c.playingAfter) EXPECT_GE(after, before);
            else EXPECT_EQ(after, before);
        } else {
            // A row is read back to a sample (a few ten-thousandths of a row); a playing clock
            // may have moved on since the seek.
            EXPECT_GE(after, c.rowAfter - ROW_TOLERANCE);
            EXPECT_LT(after, c.rowAfter + (c.playingAfter ? 8.0 : ROW_TOLERANCE));
        }
        EXPECT_EQ(quitCounter - quitsBefore, c.key == PLAT_VK_ESCAPE ? 1 : 0);
    }
    // Space twice returns to playing from the same position.
    music_pause(musicStream, true);
    music_seek(musicStream, 400);
    music_pause(musicStream, false);
    pressKey(PLAT_VK_SPACE);
    double held = music_row(musicStream);
    pressKey(PLAT_VK_SPACE);
    EXPECT_TRUE(music_is_playing(musicStream));
    EXPECT_GE(music_row(musicStream), held);
    EXPECT_LT(music_row(musicStream), held + 1.0);
    stop_music();
}

TEST(MainLoopMessages, DestroyPostsQuitUnlessTheWindowIsBeingReplaced) {
    while (queuedQuit()) {
    }
    replacingWindow = 1;
    tackWindowProc(nullptr, PLAT_WM_DESTROY, 0, 0);
    replacingWindow = 0;
    EXPECT_FALSE(queuedQuit());
    tackWindowProc(nullptr, PLAT_WM_DESTROY, 0, 0);
    EXPECT_TRUE(queuedQuit());
}

TEST(MainLoopMessages, TerminationRequestQueuesQuitAndCutsSleepShort) {
    platCatchTermination();
    EXPECT_FALSE(platQuitRequested());
    std::raise(SIGTERM);
    EXPECT_TRUE(platQuitRequested());
    EXPECT_TRUE(queuedQuit());
    EXPECT_FALSE(queuedQuit()); // once
    auto start = std::chrono::steady_clock::now();
    platSleep(60000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}
