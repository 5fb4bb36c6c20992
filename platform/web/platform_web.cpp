// The platform layer in a browser: the page's canvas is the one window, its WebGL2 context
// carries the GL layer (platform/web/gl), the page's keys become key-down messages, and
// waiting (a frame's presentation, sleeping, a message box) hands control back to the
// browser until it is done, so the program's own loop runs as on the desktop. Escape, or the
// page's own end button, is also a quit request: it ends the loading, the black pause and
// the wait for the soundtrack at once, as a termination request does on the desktop.
#include "platform/platform.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/message_queue.h"
#include "platform/web/audio_web.h"
#include "platform/web/gl/gl_layer.h"
#include "platform/web/page.h"

struct PlatWindow {
    bool used;
    PlatWindowProc proc;
    char className[32];
    int width, height;
};

struct PlatContext {
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl;
};

namespace {

constexpr const char *CANVAS = "#canvas";

PlatWindow windows[4];
PlatContext theContext = {0};
bool contextMade = false;

PlatWindow *frontWindow() {
    for (PlatWindow &window : windows)
        if (window.used) return &window;
    return nullptr;
}

uint32_t virtualKey(const EmscriptenKeyboardEvent *event) {
    const char *code = event->code;
    if (std::strcmp(code, "Escape") == 0) return PLAT_VK_ESCAPE;
    if (std::strcmp(code, "Space") == 0) return PLAT_VK_SPACE;
    if (std::strcmp(code, "PageUp") == 0) return PLAT_VK_PRIOR;
    if (std::strcmp(code, "PageDown") == 0) return PLAT_VK_NEXT;
    if (std::strcmp(code, "ArrowUp") == 0) return PLAT_VK_UP;
    if (std::strcmp(code, "ArrowDown") == 0) return PLAT_VK_DOWN;
    return 0;
}

bool quitRequested = false;
// A key of the music (Space, the seeks) has been taken from the queue: once the program has
// acted on it, the sound already scheduled ahead is replaced.
bool musicKeyTaken = false;

void requestQuit() {
    quitRequested = true;
    webPageWake();
}

EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent *event, void *) {
    uint32_t key = virtualKey(event);
    PlatWindow *window = frontWindow();
    if (!key || !window) return EM_FALSE;
    if (key == PLAT_VK_ESCAPE) {
        // In full screen the first Escape is the browser's: it leaves full screen.
        if (webPageTakeEscape()) return EM_TRUE;
        requestQuit();
    }
    platQueuePush(window, PLAT_WM_KEYDOWN, key, 0);
    return EM_TRUE; // the page does not scroll on the show's keys
}

bool keysWatched = false;

void watchKeys() {
    if (keysWatched) return;
    keysWatched = true;
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, onKeyDown);
}

void sizeCanvas(int width, int height) {
    emscripten_set_canvas_element_size(CANVAS, width, height);
    webPageShowCanvas(width, height);
}

PlatWindow *newWindow(const char *className, int width, int height, PlatWindowProc proc) {
    for (PlatWindow &window : windows) {
        if (window.used) continue;
        window = {true, proc, {}, width, height};
        std::snprintf(window.className, sizeof window.className, "%s", className ? className : "");
        sizeCanvas(width, height);
        watchKeys();
        return &window;
    }
    return nullptr;
}

// The canvas has one WebGL2 context for the page's life; a context the program makes after
// deleting one is the same context with its state put back to a new context's.
PlatContext *makeContext() {
    if (!contextMade) {
        EmscriptenWebGLContextAttributes attributes;
        emscripten_webgl_init_context_attributes(&attributes);
        attributes.majorVersion = 2;
        attributes.minorVersion = 0;
        attributes.alpha = EM_TRUE;
        attributes.depth = EM_TRUE;
        attributes.stencil = EM_TRUE;
        attributes.antialias = EM_FALSE;
        attributes.premultipliedAlpha = EM_FALSE;
        // The frame stays readable after it is shown (the still, the capture's readback).
        attributes.preserveDrawingBuffer = EM_TRUE;
        attributes.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
        theContext.webgl = emscripten_webgl_create_context(CANVAS, &attributes);
        if (theContext.webgl <= 0) return nullptr;
        emscripten_webgl_make_context_current(theContext.webgl);
        // Float colour buffers: the scene's distance target.
        if (!emscripten_webgl_enable_extension(theContext.webgl, "EXT_color_buffer_float")) return nullptr;
        emscripten_webgl_enable_extension(theContext.webgl, "OES_texture_float_linear");
        contextMade = true;
    }
    emscripten_webgl_make_context_current(theContext.webgl);
    glLayerReset();
    return &theContext;
}

} // namespace

// The page's end button: Escape, as the show's window would get it.
extern "C" EMSCRIPTEN_KEEPALIVE void web_platform_end() {
    requestQuit();
    if (PlatWindow *window = frontWindow()) platQueuePush(window, PLAT_WM_KEYDOWN, PLAT_VK_ESCAPE, 0);
}

bool platPeekMessage(PlatMessage *message) {
    // The call after the one that gave a music key comes once the program has acted on it.
    if (musicKeyTaken) {
        musicKeyTaken = false;
        webAudioReschedule();
    }
    if (!platQueuePop(message)) return false;
    if (message->message == PLAT_WM_KEYDOWN && message->wparam != PLAT_VK_ESCAPE) musicKeyTaken = true;
    return true;
}

intptr_t platDispatchMessage(const PlatMessage *message) {
    if (!message->window || !message->window->proc) return 0;
    return message->window->proc(message->window, message->message, message->wparam, message->lparam);
}

// The one mode: the size the page gives the picture (the screen in full screen, the
// page's area otherwise), at 32 bits.
bool platEnumDisplayMode(int number, PlatDisplayMode *mode) {
    if (number != 0) return false;
    int width = 0, height = 0;
    webPageModeSize(&width, &height);
    if (width <= 0 || height <= 0) return false;
    std::snprintf(mode->deviceName, sizeof mode->deviceName, "canvas");
    mode->width = width;
    mode->height = height;
    mode->bitsPerPixel = 32;
    mode->refreshRate = 60;
    return true;
}

PlatWindow *platCreateWindow(const char *className, const char *, PlatWindowStyle, int, int, int width, int height,
                             const PlatPixelFormat *, PlatWindowProc proc) {
    return newWindow(className, width, height, proc);
}

void platDestroyWindow(PlatWindow *window) {
    if (!window || !window->used) return;
    if (window->proc) window->proc(window, PLAT_WM_DESTROY, 0, 0);
    window->used = false;
    platQueueForgetWindow(window);
}

const char *platWindowClassName(PlatWindow *window) { return window ? window->className : ""; }

void platDrawableSize(PlatWindow *window, int *width, int *height) {
    *width = window ? window->width : 0;
    *height = window ? window->height : 0;
}

// The page goes full screen when Run is pressed (a browser allows it only then), so the
// mode is already there.
int platChangeDisplayMode(PlatWindow *, const PlatDisplayMode *) { return PLAT_DISP_CHANGE_SUCCESSFUL; }
int platRestoreDisplayMode() { return PLAT_DISP_CHANGE_SUCCESSFUL; }
PlatModeCall platSetModeCall(PlatModeCall call) { return call; }
void platShowCursor(bool show) { webPageShowCursor(show); }

PlatContext *platCreateContext(PlatWindow *window) { return window ? makeContext() : nullptr; }
bool platMakeCurrent(PlatWindow *window, PlatContext *context) {
    if (!window || !context) return true;
    return emscripten_webgl_make_context_current(context->webgl) == EMSCRIPTEN_RESULT_SUCCESS;
}
void platDeleteContext(PlatContext *) {}

// Shows the frame: its alpha made opaque (the page would otherwise see through the picture
// where the engine leaves alpha below 1, which a desktop window ignores), then the browser
// composites it, and the program goes on at the next animation frame. Before the music
// starts (the loading bar), a quit request that arrived while the frame was shown ends the
// program there: the step that follows would only load more.
void platSwapBuffers(PlatWindow *) {
    glLayerOpaqueFrame();
    webPageWaitFrame();
    if (quitRequested && !webAudioStarted()) std::exit(0);
}

namespace {

// The pixel-format chooser the engine asks for by name: the canvas's context is made with
// 8-bit alpha and a depth buffer, which is what the final window asks for.
int choosePixelFormat(void *, const int *intAttribs, const float *, unsigned maxFormats, int *formats,
                      unsigned *numFormats) {
    if (numFormats) *numFormats = 0;
    if (!intAttribs) return 0;
    if (maxFormats > 0 && formats) formats[0] = 1;
    if (numFormats) *numFormats = 1;
    return 1;
}

} // namespace

void *platGetProcAddress(const char *name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "wglChoosePixelFormatARB") == 0) return reinterpret_cast<void *>(choosePixelFormat);
    return glLayerProc(name);
}

PlatWindow *platCreateHiddenGLWindow(int width, int height) {
    PlatWindow *window = newWindow("hidden", width, height, platDefWindowProc);
    if (!window) return nullptr;
    if (!makeContext()) {
        window->used = false;
        return nullptr;
    }
    return window;
}

void platMessageBox(const char *text, const char *caption, PlatBoxKind kind) {
    webPageMessageBox(text ? text : "", caption ? caption : "", kind == PLAT_BOX_ERROR);
}

const char *platGetEnv(const char *name) { return name ? std::getenv(name) : nullptr; }

void platSleep(uint32_t milliseconds) {
    if (!quitRequested) webPageSleep(milliseconds);
}

// A page is not ended by signals, and its display does not go away under it; its quit
// requests are the visitor's Escape and the page's end button.
void platCatchTermination() {}
bool platQuitRequested() { return quitRequested; }
void platCatchDisplayLoss(int, void (*)()) {}
void platKeepCatchingDisplayLoss() {}
void platCheckDisplay() {}

uint64_t platTicks() { return static_cast<uint64_t>(emscripten_get_now()); }
double platSeconds() { return emscripten_get_now() / 1000.0; }
