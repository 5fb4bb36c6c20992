// The platform layer: windows and their messages, display modes, message boxes, the
// environment, sleeping, OpenGL contexts and entry-point lookup. It stands in for the
// desktop system the engine was designed against and sits on SDL2 (windows, GL, input) and
// FLTK (message boxes). Nothing above this layer includes SDL or FLTK headers, except the
// parts that are themselves platform glue (the set-up dialog, the music clock).
#pragma once

#include <cstdint>

// Message identifiers carried by PlatMessage, with the desktop system's numbers.
enum : uint32_t {
    PLAT_WM_DESTROY = 0x0002,
    PLAT_WM_CLOSE = 0x0010,
    PLAT_WM_QUIT = 0x0012,
    PLAT_WM_KEYDOWN = 0x0100,
};

// Virtual-key codes carried in the first parameter of a key-down message.
enum : uint32_t {
    PLAT_VK_ESCAPE = 0x1B,
    PLAT_VK_SPACE = 0x20,
    PLAT_VK_PRIOR = 0x21, // Page Up
    PLAT_VK_NEXT = 0x22,  // Page Down
    PLAT_VK_UP = 0x26,
    PLAT_VK_DOWN = 0x28,
};

struct PlatWindow;
struct PlatContext;

typedef intptr_t (*PlatWindowProc)(PlatWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam);

struct PlatMessage {
    PlatWindow *window; // null for the quit message
    uint32_t message;
    uintptr_t wparam;
    intptr_t lparam;
};

// Takes one pending message without waiting; false when the queue is empty.
bool platPeekMessage(PlatMessage *message);
// Hands a message to its window's procedure; returns the procedure's result (0 for none).
intptr_t platDispatchMessage(const PlatMessage *message);
// Queues the quit message with an exit code.
void platPostQuitMessage(int exitCode);
// What the default window procedure does with a message: a close request destroys the window.
intptr_t platDefWindowProc(PlatWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// One display mode of the primary display. bitsPerPixel is bytes per pixel times 8.
struct PlatDisplayMode {
    char deviceName[32];
    int width, height, bitsPerPixel, refreshRate;
};
// The mode of the primary display with that number; false past the last one.
bool platEnumDisplayMode(int number, PlatDisplayMode *mode);

// Results of a display change, with the desktop system's numbers.
enum {
    PLAT_DISP_CHANGE_SUCCESSFUL = 0,
    PLAT_DISP_CHANGE_RESTART = 1,
    PLAT_DISP_CHANGE_FAILED = -1,
    PLAT_DISP_CHANGE_BADMODE = -2,
    PLAT_DISP_CHANGE_NOTUPDATED = -3,
    PLAT_DISP_CHANGE_BADFLAGS = -4,
};

// Window styles used by the engine.
enum PlatWindowStyle { PLAT_STYLE_POPUP = 0, PLAT_STYLE_CAPTION = 1 };

// Creates a visible window whose client area is width x height; format is the pixel format
// its contexts get. When no visual has that many alpha (or depth) bits, the window gets the
// best visual there is and its contexts report what they have. A windowed (caption) window
// at (0, 0) is placed with its frame, not its client area, at the desktop's top-left
// corner. A popup window made while a display mode is held (platChangeDisplayMode) takes the
// mode over at once, full-screen in it, so that the mode stays when the window that set it
// is destroyed. A null window means failure.
struct PlatPixelFormat {
    int colorBits, alphaBits, depthBits, stencilBits, doubleBuffer, accelerated;
};
PlatWindow *platCreateWindow(const char *className, const char *caption, PlatWindowStyle style, int x, int y,
                             int width, int height, const PlatPixelFormat *format, PlatWindowProc proc);
// Sends the destroy message to the window's procedure, then destroys it. Destroying the
// window that holds the display mode, with no other full-screen window to take it over,
// returns the display to the desktop's mode.
void platDestroyWindow(PlatWindow *window);
const char *platWindowClassName(PlatWindow *window);
// The size in pixels of the window's drawable (may differ from its size on high-DPI desktops).
void platDrawableSize(PlatWindow *window, int *width, int *height);

// Applies a display mode to a full-screen window until platRestoreDisplayMode.
int platChangeDisplayMode(PlatWindow *window, const PlatDisplayMode *mode);
int platRestoreDisplayMode();
// The one call through which the platform changes the display's mode: the mode for a
// full-screen window, or null mode for the desktop's own. Returns a PLAT_DISP_CHANGE result.
// Tests put a counting stand-in here; the call in place before is returned.
typedef int (*PlatModeCall)(PlatWindow *window, const PlatDisplayMode *mode);
PlatModeCall platSetModeCall(PlatModeCall call);
void platShowCursor(bool show);

// A context with the window's pixel format, made current; null on failure.
PlatContext *platCreateContext(PlatWindow *window);
bool platMakeCurrent(PlatWindow *window, PlatContext *context);
void platDeleteContext(PlatContext *context);
void platSwapBuffers(PlatWindow *window);
// The entry point of that name, or null when the current context does not provide it: it is
// neither core in the context's version nor part of an extension the context lists
// (platform/gl_names.h). Drivers that answer every name with a stub get null too.
void *platGetProcAddress(const char *name);

// A hidden window with a current context of the final pixel format (8/8/8/8, depth 16),
// for programs and tests that render off-screen without the dialog.
PlatWindow *platCreateHiddenGLWindow(int width, int height);
enum PlatBoxKind { PLAT_BOX_ERROR, PLAT_BOX_WARNING };
// A modal box with one OK button; returns when it is closed. Where no box can be shown (no
// display to show it on), the text goes to standard error instead, as one line.
void platMessageBox(const char *text, const char *caption, PlatBoxKind kind);
// Why the set-up dialog and the program's windows cannot be shown, in a sentence for the
// user, or null when they can. On Linux they are X11 windows: no DISPLAY, a desktop that
// offers only Wayland (no XWayland) and an X server that refuses the connection each have
// their own sentence. The dialog asks before it makes its first widget.
const char *platDisplayProblem();

// When the working folder has no folder `name` (the content, "data"), makes the folder where
// the program's package puts it the working folder, so that the program starts from any
// folder: on Linux the folder above the executable's (bin/meridel beside data/, and
// build/meridel in a clone), on Windows the executable's own. A working folder with its own
// `name` keeps it; nothing changes either when the package's folder lacks it too (false).
bool platFindContentFolder(const char *name);

// The value of an environment variable, or null when it does not exist.
const char *platGetEnv(const char *name);
// Returns early when a termination request arrives (platCatchTermination).
void platSleep(uint32_t milliseconds);

// From this call on, a termination request (SIGINT, SIGTERM; Ctrl+C or closing the console
// on Windows) no longer ends the process on the spot: platQuitRequested turns true and the
// quit message is queued, so that the program ends through its own shutdown. Waits of the
// platform (message boxes, sleeping) return early once it has arrived.
void platCatchTermination();
bool platQuitRequested();

// From this call on, losing the display (its server ends, the connection breaks) ends the
// process at once with `exitCode`: one line on stderr says so, `finish` runs when given (what
// the program can still save, such as the capture's video of the frames made; it touches no GL
// and no window), and the audio output is closed; no exit handlers run. Windows, GL contexts
// and the display mode are left alone, for they went with the display and releasing them would
// only talk to it again. FLTK puts a handler of its own in place when it opens its display (it
// ends the process with code 1); whoever shows an FLTK window calls
// platKeepCatchingDisplayLoss afterwards, which does nothing before platCatchDisplayLoss.
void platCatchDisplayLoss(int exitCode, void (*finish)() = nullptr);
void platKeepCatchingDisplayLoss();
// Looks, without waiting, whether the display connection still works, and ends the process as
// above when it does not. For programs that otherwise send the server nothing for a long time
// (rendering off-screen), so that its loss is noticed; nothing before platCatchDisplayLoss.
void platCheckDisplay();

// Milliseconds and high-resolution seconds since an arbitrary start.
uint64_t platTicks();
double platSeconds();
