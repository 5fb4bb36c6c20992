// The capture program: renders the show's real frame and logo fade offscreen at rows of its
// own choosing, without the set-up dialog or an audio device, and hands every frame to a
// sink (PNG files). Frame k is at row first + k x (248/15) / fps.
#pragma once

#include <cstdint>
#include <vector>

struct CaptureOptions {
    int32_t width = 1280, height = 720;
    int32_t firstRow = 0, lastRow = 0; // inclusive
    double fps = 60.0;
    const char *pngPrefix = nullptr; // null: render and time only
    bool quiet = false;
};

// Fills options from the command line; false with a message in error (its size given) for
// an argument it cannot use.
bool capture_parse_args(int argc, char **argv, CaptureOptions *options, char *error, int errorSize);
// Number of frames and the row of frame k for the options.
int64_t capture_frame_count(const CaptureOptions &options);
double capture_frame_row(const CaptureOptions &options, int64_t k);

// Where rendered frames go. Rows of pixels come bottom first, RGB, width x 3 bytes each.
enum SinkKind { SINK_NONE, SINK_PNG };
struct FrameSink {
    SinkKind kind;
    const char *prefix;
    int32_t width, height;
};
bool sink_write(const FrameSink &sink, int64_t frame, const uint8_t *pixels);

// Writes an RGB image (rows bottom first) as PNG; false when the file cannot be written.
bool write_png(const char *path, int32_t width, int32_t height, const uint8_t *pixels);

// Hidden window, context, engine checks, content, warm-up frame and the bound tracks; false
// when no context could be made.
bool capture_start(const CaptureOptions &options);
// Renders the frame and the logo fade at row into the window's back buffer; returns the
// first GL error the frame raised (GL_NO_ERROR for none).
unsigned capture_render(double row);
// The window's back buffer as RGB, bottom row first.
void capture_read(std::vector<uint8_t> *pixels);
