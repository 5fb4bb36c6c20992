// A hidden window with a current OpenGL context of the final pixel format and every entry
// point loaded, shared by all GL tests of one executable. Needs an X display (Xvfb).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gl/glprocs.h"

// Creates the context on first use (render size width x height, 16:9 letterbox by default);
// later calls return at once. Fails the calling test when no display is available.
bool tackTestGLContext(int width = 256, int height = 144);

// RGBA8 pixels of the current read framebuffer, bottom row first.
std::vector<uint8_t> tackTestReadPixels(int x, int y, int width, int height);
