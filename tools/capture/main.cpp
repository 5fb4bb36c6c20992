// meridel-capture: renders the show offscreen at a fixed frame rate, frame-exact with the
// music, and writes the frames as PNG files.
//
//   meridel-capture --rows FIRST:LAST [--size WxH] [--fps N] [--png PREFIX] [--quiet]
//
// Without --png the frames are rendered and timed only. Run it from the repository root (it
// reads data/) with an X display for the hidden window.
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "tools/capture/capture.h"

int main(int argc, char **argv) {
    CaptureOptions options;
    char error[256];
    if (!capture_parse_args(argc, argv, &options, error, sizeof error)) {
        std::fprintf(stderr, "meridel-capture: %s\n"
                             "usage: meridel-capture --rows FIRST:LAST [--size WxH] [--fps N] [--png PREFIX] [--quiet]\n",
                     error);
        return 2;
    }
    if (!capture_start(options)) {
        std::fprintf(stderr, "meridel-capture: no OpenGL context (is DISPLAY set?) or no sync device\n");
        return 1;
    }
    FrameSink sink = {options.pngPrefix ? SINK_PNG : SINK_NONE, options.pngPrefix, options.width, options.height};
    int64_t frames = capture_frame_count(options);
    std::vector<uint8_t> pixels;
    double renderSeconds = 0.0;
    for (int64_t k = 0; k < frames; k++) {
        double row = capture_frame_row(options, k);
        double start = platSeconds();
        unsigned glError = capture_render(row);
        renderSeconds += platSeconds() - start;
        if (glError != 0) {
            std::fprintf(stderr, "\nmeridel-capture: GL error 0x%x in the frame at row %.3f\n", glError, row);
            return 1;
        }
        if (sink.kind != SINK_NONE) {
            capture_read(&pixels);
            if (!sink_write(sink, k, pixels.data())) {
                std::fprintf(stderr, "meridel-capture: cannot write frame %lld\n", static_cast<long long>(k));
                return 1;
            }
        }
        if (!options.quiet)
            std::fprintf(stderr, "\rframe %lld/%lld  row %.2f", static_cast<long long>(k + 1),
                         static_cast<long long>(frames), row);
    }
    if (!options.quiet) std::fprintf(stderr, "\n");
    std::fflush(stderr);
    std::printf("%lld frames at %dx%d, rendering %.3f s: %.2f frames per second\n", static_cast<long long>(frames),
                options.width, options.height, renderSeconds, renderSeconds > 0 ? frames / renderSeconds : 0.0);
    return 0;
}
