// Stand-in music clock until the soundtrack plays: rows advance with wall time at 248/15
// rows per second; pause and seek act on that clock.
#include "timing/music.h"

#include "platform/platform.h"

uint32_t musicStream = 0;

namespace {
double startSeconds = 0, pausedRow = 0;
bool playing = false;
} // namespace

void start_music() {
    musicStream = 1;
    startSeconds = platSeconds();
    playing = true;
}

double music_row(uint32_t) {
    double seconds = playing ? platSeconds() - startSeconds : pausedRow / ROWS_PER_SECOND;
    return seconds * ROWS_PER_SECOND + 0.001;
}

void music_pause(uint32_t stream, bool flag) {
    if (flag && playing) {
        pausedRow = music_row(stream) - 0.001;
        playing = false;
    } else if (!flag && !playing) {
        startSeconds = platSeconds() - pausedRow / ROWS_PER_SECOND;
        playing = true;
    }
}

void music_seek(uint32_t, int32_t row) {
    double seconds = row / ROWS_PER_SECOND;
    if (playing) startSeconds = platSeconds() - seconds;
    else pausedRow = row;
}

bool music_is_playing(uint32_t) { return playing; }
void music_update() {}
void stop_music() { playing = false; }
