// The show set up once per test executable on the shared GL context: content, the warm-up
// frame and the tracks of data/, with helpers to render a frame as the demo does and to
// read the picture back.
#pragma once

#include <cstdint>
#include <vector>

constexpr int SHOW_TEST_WIDTH = 256, SHOW_TEST_HEIGHT = 144;

// False (with a test failure) when there is no GL context.
bool show_test_setup();
// render_frame and, while "logo.br" is above 0, the logo fade, at row; the picture is in the
// window's back buffer.
void show_test_frame(double row);
// RGB pixels of the window, bottom row first.
std::vector<uint8_t> show_test_pixels();

bool read_png_rgb(const char *path, int *width, int *height, std::vector<uint8_t> *pixels);
bool write_png_rgb(const char *path, int width, int height, const std::vector<uint8_t> &pixels);
