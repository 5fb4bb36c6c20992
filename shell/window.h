// The render window and its OpenGL context: the first window with the classic pixel format,
// its replacement by the final window (8-bit alpha, 16-bit depth), presenting frames, the
// alpha check, and the release at shutdown with the display mode restored.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Size of the chosen display mode; everything is rendered at this size.
extern int32_t renderWidth, renderHeight;
// 1 only while the first window is being destroyed; the window procedure then posts no quit.
extern int32_t replacingWindow;
// The final window (the first one until it is replaced).
extern PlatWindow *tackWindow;

PlatWindow *tackCreateWindow(int fullscreen, int depthBits, const char *caption, int x, int y,
                             PlatWindowProc windowProc);
int tackRecreateWindow(int fullscreen, int depthBits, const char *caption, int x, int y, PlatWindowProc windowProc);
void tackCloseWindow();
void tackSwap();
void tackCheckAlpha();
