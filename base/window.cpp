// The render window: the dialog's results, the first window with the classic pixel format,
// its replacement by the final window, presenting, the alpha check and the release at
// shutdown.
#include "base/window.h"

#include "base/report.h"

namespace {
constexpr double PICTURE_ASPECT = 1.7777777777777777; // 16:9
// (name, value) pairs of the final window's attribute list, its terminating pair included.
constexpr int FINAL_ATTRIBUTE_COUNT = 18;
} // namespace

// The dialog's results: written by the set-up dialog (or tackUseWindow), read by the window
// and the viewport.
int32_t fullscreenFlag = 1;
int32_t displayModeNumber = 0;
float displayAspect = 1.2f;
float letterboxScale = 0.75f;

// Written by the window's operations below; the chooser by the entry-point loading.
int32_t renderWidth = 1024, renderHeight = 768;
int32_t replacingWindow = 0;
PlatWindow *tackWindow = nullptr;
PlatWindowProc firstWindowProc = nullptr;
PFNWGLCHOOSEPIXELFORMATARBPROC wglChoosePixelFormatARB = nullptr;

namespace {

// The first window and its context; released when the final window replaces them.
PlatWindow *firstWindow = nullptr;
PlatContext *firstContext = nullptr;
// The final window's context.
PlatContext *finalContext = nullptr;
int modeBitsPerPixel = 32;
bool displayChanged = false;

// The pixel-format attribute list of the final window: 24-bit colour, 8-bit alpha, the
// caller's depth, no stencil, double-buffered, fully accelerated, no multisampling.
void finalAttributes(int depthBits, int attribs[FINAL_ATTRIBUTE_COUNT]) {
    const int list[FINAL_ATTRIBUTE_COUNT] = {WGL_DRAW_TO_WINDOW_ARB, 1,
                                             WGL_SUPPORT_OPENGL_ARB, 1,
                                             WGL_ACCELERATION_ARB, WGL_FULL_ACCELERATION_ARB,
                                             WGL_COLOR_BITS_ARB, 24,
                                             WGL_ALPHA_BITS_ARB, 8,
                                             WGL_DEPTH_BITS_ARB, depthBits,
                                             WGL_STENCIL_BITS_ARB, 0,
                                             WGL_DOUBLE_BUFFER_ARB, 1,
                                             0, 0};
    for (int i = 0; i < FINAL_ATTRIBUTE_COUNT; i++) attribs[i] = list[i];
}

PlatWindow *createStyled(const char *className, int fullscreen, const char *caption, int x, int y,
                         const PlatPixelFormat &format, PlatWindowProc proc) {
    // Windowed: the client area is the mode's size (the frame is the desktop's business).
    if (fullscreen)
        return platCreateWindow(className, caption, PLAT_STYLE_POPUP, 0, 0, renderWidth, renderHeight, &format, proc);
    return platCreateWindow(className, caption, PLAT_STYLE_CAPTION, x, y, renderWidth, renderHeight, &format, proc);
}

} // namespace

PlatWindow *tackRegisterAndCreate(const char *className, int fullscreen, const char *caption, int x, int y,
                                  const PlatPixelFormat &format, PlatWindowProc proc) {
    PlatWindow *window = createStyled(className, fullscreen, caption, x, y, format, proc);
    if (!window) tackWarn("RegisterClass failed");
    return window;
}

PlatWindow *tackCreateWindow(int fullscreen, int depthBits, const char *caption, int x, int y,
                             PlatWindowProc windowProc) {
    PlatDisplayMode mode;
    if (!platEnumDisplayMode(displayModeNumber, &mode)) return nullptr;
    renderWidth = mode.width;
    renderHeight = mode.height;
    modeBitsPerPixel = mode.bitsPerPixel;
    // The classic descriptor: colour bits from the mode, the caller's depth, no alpha.
    PlatPixelFormat format = {modeBitsPerPixel & 0xFF, 0, depthBits, 0, 1, 0};
    PlatWindow *window = tackRegisterAndCreate("TACK", fullscreen, caption, x, y, format, windowProc);
    if (!window) return nullptr;
    if (fullscreen) {
        displayChanged = true;
        if (platChangeDisplayMode(window, &mode) != PLAT_DISP_CHANGE_SUCCESSFUL) return nullptr;
    }
    platShowCursor(!fullscreen);
    firstContext = platCreateContext(window);
    if (!firstContext || !platMakeCurrent(window, firstContext)) return nullptr;
    firstWindow = window;
    tackWindow = window;
    firstWindowProc = windowProc;
    return window;
}

// The final window is made before the first one goes: in full-screen mode it takes the
// display mode over from the first (platCreateWindow), so the display stays in the chosen
// mode throughout instead of returning to the desktop's between the two windows.
int tackRecreateWindow(int fullscreen, int depthBits, const char *caption, int x, int y, PlatWindowProc windowProc) {
    if (firstContext) {
        platMakeCurrent(nullptr, nullptr);
        platDeleteContext(firstContext);
        firstContext = nullptr;
    }
    PlatDisplayMode mode;
    PlatWindow *window = nullptr;
    if (platEnumDisplayMode(displayModeNumber, &mode))
        window = tackRegisterAndCreate("TACK (FSAA)", fullscreen, caption, x, y, {24, 8, depthBits, 0, 1, 1},
                                       windowProc);
    if (firstWindow) {
        replacingWindow = 1;
        platDestroyWindow(firstWindow);
        replacingWindow = 0;
        firstWindow = nullptr;
    }
    tackWindow = window;
    if (!window) return 0;
    int attribs[FINAL_ATTRIBUTE_COUNT];
    finalAttributes(depthBits, attribs);
    const float floatAttribs[2] = {0, 0};
    int chosen = 0;
    unsigned found = 0;
    if (!wglChoosePixelFormatARB || !wglChoosePixelFormatARB(window, attribs, floatAttribs, 1, &chosen, &found) ||
        found == 0)
        tackFatal("Did not find any suitable pixelformats without multisampling, try with FSAA");
    finalContext = platCreateContext(window);
    if (!finalContext || !platMakeCurrent(window, finalContext)) return 0;
    // On a high-DPI desktop the drawable has more pixels than the mode has; render at the
    // drawable's size so that the picture fills the window instead of a corner of it.
    int drawableWidth = 0, drawableHeight = 0;
    platDrawableSize(window, &drawableWidth, &drawableHeight);
    if (drawableWidth > 0 && drawableHeight > 0) {
        renderWidth = drawableWidth;
        renderHeight = drawableHeight;
    }
    return 1;
}

void tackSetDisplayAspect(float aspect) {
    displayAspect = aspect;
    letterboxScale = static_cast<float>(static_cast<double>(aspect) / PICTURE_ASPECT);
}

void tackUseWindow(PlatWindow *window, int32_t width, int32_t height, float aspect) {
    tackWindow = window;
    fullscreenFlag = 0;
    renderWidth = width;
    renderHeight = height;
    tackSetDisplayAspect(aspect);
}

void tackSwap() { platSwapBuffers(tackWindow); }

void tackCheckAlpha() {
    GLint alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    if (alphaBits == 0) tackFatal("Failed to initialize 32bpp mode (framebuffer alpha channel is required)");
}

void tackCloseWindow() {
    if (finalContext) {
        platMakeCurrent(nullptr, nullptr);
        platDeleteContext(finalContext);
        finalContext = nullptr;
    }
    if (tackWindow && !firstWindow) {
        PlatWindow *window = tackWindow;
        tackWindow = nullptr;
        platDestroyWindow(window);
    }
    platShowCursor(true);
    if (fullscreenFlag && displayChanged) {
        int result = platRestoreDisplayMode();
        if (result != PLAT_DISP_CHANGE_SUCCESSFUL) {
            const char *name = "DISP_CHANGE_FAILED";
            switch (result) {
            case PLAT_DISP_CHANGE_RESTART: name = "DISP_CHANGE_RESTART"; break;
            case PLAT_DISP_CHANGE_BADFLAGS: name = "DISP_CHANGE_BADFLAGS"; break;
            case PLAT_DISP_CHANGE_FAILED: name = "DISP_CHANGE_FAILED"; break;
            case PLAT_DISP_CHANGE_BADMODE: name = "DISP_CHANGE_BADMODE"; break;
            case PLAT_DISP_CHANGE_NOTUPDATED: name = "DISP_CHANGE_NOTUPDATED"; break;
            default: name = "unknown error"; break;
            }
            tackWarnf("Error restoring display mode: %s", name);
        }
    }
}
