// The soundtrack of a captured run: the music clock's own decoded samples, cut to the frames.
#include <cmath>
#include <cstring>

#include "timing/music.h"
#include "tools/capture/capture.h"

int64_t sound_frame_at_row(double row) {
    return std::llround((row - MUSIC_ROW_OFFSET) / ROWS_PER_SECOND * MUSIC_RATE);
}

int64_t sound_frames_for(int64_t videoFrames, int64_t fpsThousandths) {
    if (videoFrames <= 0 || fpsThousandths <= 0) return 0;
    // videoFrames x MUSIC_RATE x 1000 / fpsThousandths, to the nearest frame.
    int64_t scaled = videoFrames * MUSIC_RATE * 1000;
    return (2 * scaled + fpsThousandths) / (2 * fpsThousandths);
}

int64_t sound_run_frames(int32_t firstRow, double fps, int64_t musicFrames) {
    double endRow = static_cast<double>(musicFrames) / MUSIC_RATE * ROWS_PER_SECOND + MUSIC_ROW_OFFSET;
    double span = (endRow - firstRow) * fps / ROWS_PER_SECOND;
    if (!(span > 0)) return 1;
    // The same whisker as the run's own count: a frame that falls on the end row is the last.
    return static_cast<int64_t>(std::ceil(span - 1e-9)) + 1;
}

void sound_cut(const int16_t *music, int64_t musicFrames, int64_t first, int64_t count, int16_t *out) {
    if (count <= 0) return;
    std::memset(out, 0, static_cast<size_t>(count) * MUSIC_CHANNELS * sizeof(int16_t));
    int64_t from = first > 0 ? first : 0;
    int64_t to = first + count < musicFrames ? first + count : musicFrames;
    if (!music || to <= from) return;
    std::memcpy(out + (from - first) * MUSIC_CHANNELS, music + from * MUSIC_CHANNELS,
                static_cast<size_t>(to - from) * MUSIC_CHANNELS * sizeof(int16_t));
}
