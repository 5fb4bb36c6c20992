// The render window and its OpenGL context: the display that the set-up dialog chose, the
// first window with the classic pixel format, its replacement by the final window (8-bit
// alpha, 16-bit depth), presenting frames, the alpha check, and the release at shutdown with
// the display mode restored. Needs only the platform; everything above draws into it.
#pragma once

#include <cstdint>

#include <GL/gl.h>

#include "platform/platform.h"

// The set-up dialog's results, written when Run is pressed (shell/dialog.h).
extern int32_t fullscreenFlag;
extern int32_t displayModeNumber;
extern float displayAspect;  // 4/3, 16/10 or 16/9 as 32-bit floats
extern float letterboxScale; // displayAspect / (16/9): 0.75, 0.9 or 1.0

// Size of the chosen display mode; everything is rendered at this size.
extern int32_t renderWidth, renderHeight;
// 1 only while the first window is being destroyed; the window procedure then posts no quit.
extern int32_t replacingWindow;
// The final window (the first one until it is replaced).
extern PlatWindow *tackWindow;
// The window procedure the first window was made with; the final window gets the same.
extern PlatWindowProc firstWindowProc;

// The pixel-format chooser of the final window: integer and float attribute lists as
// (name, value) pairs ending in 0, room for maxFormats results. It has the calling
// convention of the GL entry points (APIENTRY: the system's own on 32-bit Windows).
typedef int(APIENTRY *PFNWGLCHOOSEPIXELFORMATARBPROC)(void *dc, const int *intAttribs, const float *floatAttribs,
                                                      unsigned maxFormats, int *formats, unsigned *numFormats);

// Attribute names of the pixel-format interface, as the chooser above reads them.
enum {
    WGL_DRAW_TO_WINDOW_ARB = 0x2001,
    WGL_ACCELERATION_ARB = 0x2003,
    WGL_SUPPORT_OPENGL_ARB = 0x2010,
    WGL_DOUBLE_BUFFER_ARB = 0x2011,
    WGL_COLOR_BITS_ARB = 0x2014,
    WGL_ALPHA_BITS_ARB = 0x201B,
    WGL_DEPTH_BITS_ARB = 0x2022,
    WGL_STENCIL_BITS_ARB = 0x2023,
    WGL_FULL_ACCELERATION_ARB = 0x2027,
};

// The chooser is fetched with the GL entry points (engine/gl/extensions.h) into this
// process-wide pointer, kept beside them in namespace tackgl.
#define TACK_GL_PIXELFORMAT_PROCS(X) X(wglChoosePixelFormatARB, PFNWGLCHOOSEPIXELFORMATARBPROC)
namespace tackgl {
extern PFNWGLCHOOSEPIXELFORMATARBPROC wglChoosePixelFormatARB;
} // namespace tackgl
#define wglChoosePixelFormatARB tackgl::wglChoosePixelFormatARB

PlatWindow *tackCreateWindow(int fullscreen, int depthBits, const char *caption, int x, int y,
                             PlatWindowProc windowProc);
int tackRecreateWindow(int fullscreen, int depthBits, const char *caption, int x, int y, PlatWindowProc windowProc);
// Sets displayAspect and the letterboxScale that fits the 16:9 picture into it.
void tackSetDisplayAspect(float aspect);
// Takes a window that a program made itself (hidden, for off-screen rendering and tests) as
// the render window: windowed, width x height, the 16:9 picture letterboxed for a monitor of
// the aspect given, as the dialog would set it.
void tackUseWindow(PlatWindow *window, int32_t width, int32_t height, float aspect);
void tackCloseWindow();
void tackSwap();
void tackCheckAlpha();
