// The show rendered off-screen at rows of the caller's choosing, shared by the capture and
// the benchmark: a hidden window with the demo's start-up (without the dialog, the black
// pause and an audio device), the real frame with its logo fade, and reading it back. Frame
// k of a run is at row first + k x (248/15) / fps.
#pragma once

#include <csignal>
#include <cstdint>
#include <vector>

// The monitor shapes the demo's dialog offers, as display aspect ratios.
enum AspectChoice { ASPECT_4_3, ASPECT_16_10, ASPECT_16_9 };
float aspect_ratio(AspectChoice aspect);

// Seconds each start-up stage took in capture_start.
struct StartTimes {
    double context, content, warmup;
};

// Hidden width x height window, context, engine checks, the three built-in textures,
// content, warm-up frame and the bound tracks. From here on the engine's reports go to
// standard error, and a fatal one ends the program with code 1. The picture is composed at 16:9 and
// letterboxed into a frame of the aspect's shape, as the demo does for that dialog choice.
// False when no context could be made or the tracks cannot be read.
bool capture_start(int32_t width, int32_t height, AspectChoice aspect, StartTimes *times);
// Renders the frame and the logo fade at row into the window's back buffer and waits for it;
// returns the first GL error the frame raised (GL_NO_ERROR for none).
unsigned capture_render(double row);
// The window's back buffer as RGB, bottom row first.
void capture_read(std::vector<uint8_t> *pixels);

// Advances the state that carries from frame to frame (the film grain's random sequence) as
// rendering that many frames would, so that a run starting at frame k of a clock renders
// frame k exactly as a run from frame 0 does.
void capture_skip_frames(int64_t frames);

// Number of frames from first to last (inclusive rows) at fps, and the row of frame k.
int64_t capture_frame_count(int32_t firstRow, int32_t lastRow, double fps);
double capture_frame_row(int32_t firstRow, double fps, int64_t k);

// Set by Ctrl-C (or a termination request) once catch_stop_signals has run: the run ends
// after the frame being made. A second Ctrl-C ends the program at once.
extern volatile sig_atomic_t stopRequested;
void catch_stop_signals();
