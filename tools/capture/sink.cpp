// Where the captured frames go, and the progress line.
#include <cstdio>

#include "tools/capture/capture.h"

// Sends a captured frame to nothing, a PNG file or the video encoder, and formats the progress
// text. png_name_digits counts the digits of the last frame index, with a floor of six: 1000
// frames end at 999 and get six, 1000001 frames end at 1000000 and get seven.
int png_name_digits(int64_t runFrames) {
    int digits = 1;
    for (int64_t last = runFrames - 1; last >= 10; last /= 10) digits++;
    return digits > 6 ? digits : 6;
}

bool sink_write(const FrameSink &sink, int64_t frame, const uint8_t *pixels, std::string *error) {
    switch (sink.kind) {
    case SINK_NONE:
        return true;
    case SINK_PNG: {
        char path[4096];
        int n = std::snprintf(path, sizeof path, "%s-%0*lld.png", sink.prefix, sink.digits, static_cast<long long>(frame));
        // snprintf returns the length the whole name needed, so a value at or past the buffer size
        // means it was cut.
        if (n < 0 || n >= static_cast<int>(sizeof path)) {
            if (error) *error = "the file name is too long";
            return false;
        }
        return write_png(path, sink.width, sink.height, pixels, error);
    }
    case SINK_VIDEO: {
        size_t bytes = static_cast<size_t>(sink.width) * sink.height * 3;
        // The sound goes as far as the end of this frame, never further: a run stopped here
        // ends both streams together.
        return video_write(sink.video, pixels, bytes, sound_frames_for(frame + 1, sink.fpsThousandths));
    }
    }
    return false;
}

namespace {

// "m:ss" or "h:mm:ss"; "--:--" for a time not known yet.
void format_duration(char *out, size_t size, double seconds) {
    // Written as a negation so that NaN lands here too. 359999 is 99:59:59, the longest time
    // shown.
    if (!(seconds >= 0) || seconds > 359999) {
        std::snprintf(out, size, "--:--");
        return;
    }
    long total = static_cast<long>(seconds + 0.5);
    if (total >= 3600)
        std::snprintf(out, size, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(out, size, "%ld:%02ld", total / 60, total % 60);
}

} // namespace

void progress_line(char *out, size_t size, int64_t done, int64_t total, double seconds, int barWidth) {
    if (size == 0) return;
    char bar[128];
    if (barWidth < 0) barWidth = 0;
    if (barWidth > static_cast<int>(sizeof bar) - 1) barWidth = static_cast<int>(sizeof bar) - 1;
    // 50 of 200 frames on a bar 40 wide fills 10; a total of zero leaves it empty.
    int filled = total > 0 ? static_cast<int>(barWidth * static_cast<double>(done) / total) : 0;
    if (filled > barWidth) filled = barWidth;
    for (int i = 0; i < barWidth; i++) bar[i] = i < filled ? '#' : '-';
    bar[barWidth] = '\0';
    double fps = seconds > 0 && done > 0 ? done / seconds : 0.0;
    char left[32];
    // The average rate so far predicts the rest: 100 frames in 4 s is 25 fps, so 50 more show
    // 0:02. Without a rate, -1 selects the dashes.
    format_duration(left, sizeof left, fps > 0 ? (total - done) / fps : -1.0);
    std::snprintf(out, size, "[%s] %lld/%lld frames  %.1f fps  %s left", bar, static_cast<long long>(done),
                  static_cast<long long>(total), fps, left);
}
