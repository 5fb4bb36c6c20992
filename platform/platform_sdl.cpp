// The platform layer on SDL2: windows, the message queue, display modes, OpenGL contexts.
#include "platform/platform.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <limits.h> // PATH_MAX
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h> // write and _exit, for the lost display; readlink and chdir, for the content

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/audio.h"
#include "platform/gl_names.h"
#include "platform/message_queue.h"

struct PlatWindow {
    SDL_Window *sdl;
    PlatWindowProc proc;
    char className[32];
    PlatPixelFormat format;   // what its contexts are made with
    PlatPixelFormat created;  // what its visual was chosen with
    PlatWindowStyle style;
    bool hidden;
};

struct PlatContext {
    SDL_GLContext sdl;
};

namespace {

constexpr int MAX_WINDOWS = 8;
// How long a refused connection to the display is tried again: 50 times 100 ms.
constexpr int VIDEO_INIT_ATTEMPTS = 50;
constexpr Uint32 VIDEO_INIT_RETRY_MS = 100;

// Windows that exist; written by platCreateWindow and platDestroyWindow.
PlatWindow windows[MAX_WINDOWS];
bool windowUsed[MAX_WINDOWS];

bool videoReady = false;

// Set by the signal handler; the quit message for it is queued once. An atomic, not a volatile
// flag: the signal lands on any thread, and platSleep reads it on any thread (the preview
// sleeps on a thread of its own).
std::atomic<int> quitRequested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");
bool quitQueued = false;
bool catchingTermination = false;

// Set by platCatchDisplayLoss.
bool catchingDisplayLoss = false;
int displayLossExitCode = 0;
void (*displayLossFinish)() = nullptr;

// The display mode set by platChangeDisplayMode and the full-screen window that holds it;
// written by the mode calls and by windows taking the mode over or going away.
PlatWindow *modeHolder = nullptr;
PlatDisplayMode heldMode;

// The X display of the program's windows, null without one (another video driver).
Display *x11Display() {
    for (int i = 0; i < MAX_WINDOWS; i++) {
        if (!windowUsed[i] || !windows[i].sdl) continue;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(windows[i].sdl, &info) && info.subsystem == SDL_SYSWM_X11) return info.info.x11.display;
        return nullptr;
    }
    return nullptr;
}

bool initVideo() {
    if (videoReady) return true;
    // The set-up dialog and the message boxes are X11 windows, so the show's window is one
    // too, on the same display: SDL's X11 driver, even where SDL would prefer Wayland (a
    // compositor without a seat crashes SDL's Wayland mouse set-up). Without DISPLAY there is
    // no X server to reach and nothing to wait for; a driver the user names in
    // SDL_VIDEODRIVER still comes first.
    const char *xDisplay = std::getenv("DISPLAY");
    bool driverNamed = std::getenv("SDL_VIDEODRIVER") != nullptr;
    if ((!xDisplay || !*xDisplay) && !driverNamed) return false;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // The engine decides itself when the program ends; closing the last window is a message.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Once platCatchTermination has run, termination requests are ours: SDL's handlers
    // would only queue them for a main loop that may not be running yet. Programs that do
    // not catch them keep SDL's (a request becomes the window's close).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, catchingTermination ? "1" : "0");
    // Now and then the X server refuses the connection of a program started the moment
    // another has gone; SDL then finds no video driver at all, and the set-up dialog would
    // report no display modes. Such a refusal passes within moments: try again for a while.
    for (int attempt = 0; SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0; attempt++) {
        if (attempt == VIDEO_INIT_ATTEMPTS || quitRequested) return false;
        SDL_Delay(VIDEO_INIT_RETRY_MS);
    }
    // SDL's X11 start-up may set a handler of its own: ours again on top.
    platKeepCatchingDisplayLoss();
    videoReady = true;
    return true;
}

PlatWindow *findWindow(Uint32 sdlId) {
    for (int i = 0; i < MAX_WINDOWS; i++)
        if (windowUsed[i] && SDL_GetWindowID(windows[i].sdl) == sdlId) return &windows[i];
    return nullptr;
}

PlatWindow *newestWindow() {
    for (int i = MAX_WINDOWS - 1; i >= 0; i--)
        if (windowUsed[i]) return &windows[i];
    return nullptr;
}

// Virtual-key code of an SDL key; 0 for keys the engine has no code for.
uint32_t virtualKey(SDL_Keycode key) {
    switch (key) {
    case SDLK_ESCAPE: return PLAT_VK_ESCAPE;
    case SDLK_SPACE: return PLAT_VK_SPACE;
    case SDLK_PAGEUP: return PLAT_VK_PRIOR;
    case SDLK_PAGEDOWN: return PLAT_VK_NEXT;
    case SDLK_UP: return PLAT_VK_UP;
    case SDLK_DOWN: return PLAT_VK_DOWN;
    case SDLK_LEFT: return 0x25;
    case SDLK_RIGHT: return 0x27;
    case SDLK_RETURN: return 0x0D;
    case SDLK_TAB: return 0x09;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_LEFTBRACKET: return 0xDB;  // the desktop system's codes for the [ and ] keys
    case SDLK_RIGHTBRACKET: return 0xDD;
    default:
        if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint32_t>('A' + (key - SDLK_a));
        if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>(key);
        return 0;
    }
}

// Moves pending SDL events into the queue as messages.
void translateEvents() {
    SDL_Event event;
    while (!platQueueFull() && SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN: {
            PlatWindow *window = findWindow(event.key.windowID);
            uint32_t vk = virtualKey(event.key.keysym.sym);
            if (window) platQueuePush(window, PLAT_WM_KEYDOWN, vk, event.key.repeat ? 0x40000000 : 0);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                PlatWindow *window = findWindow(event.window.windowID);
                if (window) platQueuePush(window, PLAT_WM_CLOSE, 0, 0);
            }
            break;
        case SDL_QUIT: {
            // A quit request from the desktop session: treat it as closing the window.
            PlatWindow *window = newestWindow();
            if (window) platQueuePush(window, PLAT_WM_CLOSE, 0, 0);
            else platQueuePush(nullptr, PLAT_WM_QUIT, 0, 0);
            break;
        }
        default: break;
        }
    }
}

// The class name becomes the window's class on X11 (WM_CLASS), as the desktop shows it.
// SDL names every window after the program, so it is set here before the window is mapped.
void setClassName(const PlatWindow &window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window.sdl, &info) || info.subsystem != SDL_SYSWM_X11) return;
    XClassHint hint;
    hint.res_name = const_cast<char *>(window.className);
    hint.res_class = const_cast<char *>(window.className);
    XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
}

void applyFormat(const PlatPixelFormat &format) {
    int perChannel = format.colorBits >= 24 ? 8 : (format.colorBits >= 15 ? 5 : 8);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, perChannel);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, perChannel);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, perChannel);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, format.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, format.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, format.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, format.doubleBuffer);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, 0);
    // A compatibility context: the engine is fixed-function OpenGL with ARB extensions.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    // Software renderers report no "accelerated" visual class on every driver; ask only
    // where the caller insists and fall back to any visual otherwise (see platCreateWindow).
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, format.accelerated ? 1 : -1);
}

// The pixel-format chooser that the engine fetches by name for its final window: it
// accepts the attribute names it knows and answers with the one format that satisfies them.
int choosePixelFormat(void *dc, const int *intAttribs, const float *, unsigned maxFormats, int *formats,
                      unsigned *numFormats) {
    if (numFormats) *numFormats = 0;
    PlatWindow *window = static_cast<PlatWindow *>(dc);
    if (!window || !intAttribs) return 0;
    PlatPixelFormat format = {24, 0, 16, 0, 1, 1};
    for (const int *a = intAttribs; a[0] != 0; a += 2) {
        switch (a[0]) {
        case 0x2001: case 0x2010: if (a[1] != 1) return 0; break;        // draw to window, OpenGL
        case 0x2003: format.accelerated = a[1] == 0x2027; break;         // acceleration
        case 0x2014: format.colorBits = a[1]; break;
        case 0x201B: format.alphaBits = a[1]; break;
        case 0x2022: format.depthBits = a[1]; break;
        case 0x2023: format.stencilBits = a[1]; break;
        case 0x2011: format.doubleBuffer = a[1]; break;
        default: return 0; // an attribute we cannot honour
        }
    }
    if (format.colorBits > 24 || format.alphaBits > 8 || format.depthBits > 24 || format.stencilBits > 8) return 1;
    // The visual was chosen when the window was made; a format it lacks the bits for cannot
    // be set on it, so the chosen one has what the visual has (the alpha check reports a
    // framebuffer without alpha).
    format.alphaBits = std::min(format.alphaBits, window->created.alphaBits);
    format.depthBits = std::min(format.depthBits, window->created.depthBits);
    window->format = format;
    if (maxFormats > 0 && formats) formats[0] = 1;
    if (numFormats) *numFormats = 1;
    return 1;
}

// The mode call of the SDL layer: SDL changes the display's mode for a window that goes
// full screen, and returns it to the desktop's when the window leaves full screen.
int sdlModeCall(PlatWindow *window, const PlatDisplayMode *mode) {
    if (!window || !window->sdl) return PLAT_DISP_CHANGE_FAILED;
    if (!mode) return SDL_SetWindowFullscreen(window->sdl, 0) == 0 ? PLAT_DISP_CHANGE_SUCCESSFUL : PLAT_DISP_CHANGE_FAILED;
    SDL_DisplayMode wanted = {0, mode->width, mode->height, mode->refreshRate, nullptr};
    SDL_DisplayMode closest;
    if (!SDL_GetClosestDisplayMode(0, &wanted, &closest)) return PLAT_DISP_CHANGE_FAILED;
    if (SDL_SetWindowDisplayMode(window->sdl, &closest) != 0) return PLAT_DISP_CHANGE_FAILED;
    if (SDL_SetWindowFullscreen(window->sdl, SDL_WINDOW_FULLSCREEN) != 0) return PLAT_DISP_CHANGE_FAILED;
    return PLAT_DISP_CHANGE_SUCCESSFUL;
}

PlatModeCall modeCall = sdlModeCall;

// A popup window made while a mode is held goes full screen in that same mode before it is
// shown. SDL then finds the display already in the mode and changes nothing, and when the
// window that set the mode goes, this one still holds it, so SDL does not restore the
// desktop's mode in between.
void takeModeOver(PlatWindow &window) {
    SDL_DisplayMode wanted = {0, heldMode.width, heldMode.height, heldMode.refreshRate, nullptr};
    SDL_DisplayMode closest;
    if (SDL_GetClosestDisplayMode(0, &wanted, &closest)) SDL_SetWindowDisplayMode(window.sdl, &closest);
    SDL_SetWindowFullscreen(window.sdl, SDL_WINDOW_FULLSCREEN);
    modeHolder = &window;
}

void onTermination(int) { quitRequested.store(1); }

// Xlib calls this when the connection to the display breaks, from whichever call noticed,
// and ends the process itself (code 1) should it return. Only the audio output is released:
// everything else belongs to the display, and exit handlers could reach GL or X again.
int onDisplayLost(Display *display) {
    char text[256];
    const char *name = display ? DisplayString(display) : nullptr;
    int length = std::snprintf(text, sizeof text, "%s: lost the connection to the display %s\n",
                               program_invocation_short_name, name ? name : "");
    if (length > 0) {
        size_t size = std::min(static_cast<size_t>(length), sizeof text - 1);
        while (write(STDERR_FILENO, text, size) < 0 && errno == EINTR) {
        }
    }
    if (displayLossFinish) displayLossFinish();
    platAudioClose();
    _exit(displayLossExitCode);
}

// SDL_CreateWindow with the format's attributes, then with less until a visual fits: any
// visual class instead of an accelerated one, then no alpha bits. The window remembers what
// its visual was chosen with.
SDL_Window *createWithBestVisual(PlatWindow &window, const char *caption, int x, int y, int width, int height,
                                 Uint32 flags) {
    PlatPixelFormat tries[3] = {window.format, window.format, window.format};
    tries[1].accelerated = 0;
    tries[2].accelerated = 0;
    tries[2].alphaBits = 0;
    for (const PlatPixelFormat &format : tries) {
        applyFormat(format);
        SDL_Window *sdl = SDL_CreateWindow(caption, x, y, width, height, flags);
        if (sdl) {
            window.created = format;
            window.format = format;
            return sdl;
        }
    }
    return nullptr;
}

// True when a window manager runs on the window's screen (it frames windows).
bool windowManagerRuns(SDL_Window *sdl) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display *display = info.info.x11.display;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                    &count, &after, &data) == Success &&
                 type == XA_WINDOW && count == 1;
    if (data) XFree(data);
    return found;
}

// Puts the frame of a window with a caption, not its client area, at the desktop's top-left
// corner: SDL positions the client area, so move it by the frame's left and top widths,
// which the window manager tells once it has framed the window.
void placeFrameAtOrigin(SDL_Window *sdl) {
    int top = 0, left = 0, bottom = 0, right = 0;
    for (int wait = 0; wait < 50 && windowManagerRuns(sdl); wait++) {
        SDL_PumpEvents();
        if (SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right) == 0 && (top > 0 || left > 0)) break;
        SDL_Delay(10);
    }
    SDL_SetWindowPosition(sdl, left, top);
}

} // namespace

void platCatchTermination() {
    catchingTermination = true;
    struct sigaction action = {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool platQuitRequested() { return quitRequested.load() != 0; }

void platCatchDisplayLoss(int exitCode, void (*finish)()) {
    catchingDisplayLoss = true;
    displayLossExitCode = exitCode;
    displayLossFinish = finish;
    XSetIOErrorHandler(onDisplayLost);
}

void platKeepCatchingDisplayLoss() {
    if (catchingDisplayLoss) XSetIOErrorHandler(onDisplayLost);
}

PlatModeCall platSetModeCall(PlatModeCall call) {
    PlatModeCall previous = modeCall;
    modeCall = call ? call : sdlModeCall;
    return previous;
}

bool platPeekMessage(PlatMessage *message) {
    if (quitRequested && !quitQueued) {
        quitQueued = true;
        platQueuePush(nullptr, PLAT_WM_QUIT, 0, 0);
    }
    if (platQueuePop(message)) return true;
    if (videoReady) translateEvents();
    return platQueuePop(message);
}

intptr_t platDispatchMessage(const PlatMessage *message) {
    if (!message->window || !message->window->proc) return 0;
    return message->window->proc(message->window, message->message, message->wparam, message->lparam);
}

bool platEnumDisplayMode(int number, PlatDisplayMode *mode) {
    if (!initVideo() || number < 0) return false;
    if (number >= SDL_GetNumDisplayModes(0)) return false;
    SDL_DisplayMode sdlMode;
    if (SDL_GetDisplayMode(0, number, &sdlMode) != 0) return false;
    const char *name = SDL_GetDisplayName(0);
    std::snprintf(mode->deviceName, sizeof mode->deviceName, "%s", name ? name : "DISPLAY1");
    mode->width = sdlMode.w;
    mode->height = sdlMode.h;
    mode->bitsPerPixel = SDL_BYTESPERPIXEL(sdlMode.format) * 8;
    mode->refreshRate = sdlMode.refresh_rate;
    return true;
}

PlatWindow *platCreateWindow(const char *className, const char *caption, PlatWindowStyle style, int x, int y,
                             int width, int height, const PlatPixelFormat *format, PlatWindowProc proc) {
    if (!initVideo()) return nullptr;
    int slot = -1;
    for (int i = 0; i < MAX_WINDOWS && slot < 0; i++)
        if (!windowUsed[i]) slot = i;
    if (slot < 0) return nullptr;
    PlatWindow &window = windows[slot];
    window = {};
    window.proc = proc;
    window.style = style;
    std::snprintf(window.className, sizeof window.className, "%s", className ? className : "");
    window.format = *format;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (style == PLAT_STYLE_POPUP) flags |= SDL_WINDOW_BORDERLESS;
    window.sdl = createWithBestVisual(window, caption, x, y, width, height, flags | SDL_WINDOW_HIDDEN);
    if (!window.sdl) return nullptr;
    windowUsed[slot] = true;
    setClassName(window);
    if (style == PLAT_STYLE_POPUP && modeHolder) takeModeOver(window);
    SDL_ShowWindow(window.sdl);
    if (x == 0 && y == 0) {
        if (style == PLAT_STYLE_CAPTION) placeFrameAtOrigin(window.sdl);
        else SDL_SetWindowPosition(window.sdl, 0, 0);
    }
    return &window;
}

PlatWindow *platCreateHiddenGLWindow(int width, int height) {
    if (!initVideo()) return nullptr;
    int slot = -1;
    for (int i = 0; i < MAX_WINDOWS && slot < 0; i++)
        if (!windowUsed[i]) slot = i;
    if (slot < 0) return nullptr;
    PlatWindow &window = windows[slot];
    window = {};
    window.format = {24, 8, 16, 0, 1, 0};
    window.created = window.format;
    window.hidden = true;
    std::snprintf(window.className, sizeof window.className, "TACK (offscreen)");
    applyFormat(window.format);
    window.sdl = SDL_CreateWindow("TACK", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window.sdl) return nullptr;
    windowUsed[slot] = true;
    PlatContext *context = platCreateContext(&window);
    if (!context) {
        SDL_DestroyWindow(window.sdl);
        windowUsed[slot] = false;
        return nullptr;
    }
    SDL_GL_SetSwapInterval(0);
    return &window;
}

void platCheckDisplay() {
    // The socket itself, without waiting: Xlib reads nothing here while events the program
    // never takes are queued, and a server that ended shows only as the socket's end.
    Display *display = videoReady && catchingDisplayLoss ? x11Display() : nullptr;
    if (!display) return;
    pollfd socket = {ConnectionNumber(display), POLLIN, 0};
    if (poll(&socket, 1, 0) <= 0) return;
    char byte;
    if ((socket.revents & (POLLHUP | POLLERR | POLLNVAL)) ||
        ((socket.revents & POLLIN) && recv(socket.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)) {
        onDisplayLost(display);
    }
}

void platDestroyWindow(PlatWindow *window) {
    if (!window || !window->sdl) return;
    if (window->proc) window->proc(window, PLAT_WM_DESTROY, 0, 0);
    // The last holder of the display mode gives it back before it goes (SDL would do so
    // itself, out of sight of the mode call).
    if (window == modeHolder) platRestoreDisplayMode();
    SDL_DestroyWindow(window->sdl);
    window->sdl = nullptr;
    // Messages still queued for the window have nobody to go to.
    platQueueForgetWindow(window);
    for (int i = 0; i < MAX_WINDOWS; i++)
        if (&windows[i] == window) windowUsed[i] = false;
}

const char *platWindowClassName(PlatWindow *window) { return window ? window->className : ""; }

void platDrawableSize(PlatWindow *window, int *width, int *height) {
    *width = *height = 0;
    if (window && window->sdl) SDL_GL_GetDrawableSize(window->sdl, width, height);
}

int platChangeDisplayMode(PlatWindow *window, const PlatDisplayMode *mode) {
    if (!window || !window->sdl || !mode) return PLAT_DISP_CHANGE_FAILED;
    int result = modeCall(window, mode);
    if (result == PLAT_DISP_CHANGE_SUCCESSFUL) {
        modeHolder = window;
        heldMode = *mode;
    }
    return result;
}

int platRestoreDisplayMode() {
    if (!modeHolder) return PLAT_DISP_CHANGE_SUCCESSFUL;
    PlatWindow *holder = modeHolder;
    modeHolder = nullptr;
    return modeCall(holder, nullptr);
}

void platShowCursor(bool show) {
    if (videoReady) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

PlatContext *platCreateContext(PlatWindow *window) {
    if (!window || !window->sdl) return nullptr;
    applyFormat(window->format);
    SDL_GLContext sdl = SDL_GL_CreateContext(window->sdl);
    if (!sdl && window->format.accelerated) {
        SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, -1);
        sdl = SDL_GL_CreateContext(window->sdl);
    }
    if (!sdl) {
        // The visual the window was made with is the best there is.
        applyFormat(window->created);
        sdl = SDL_GL_CreateContext(window->sdl);
    }
    if (!sdl) return nullptr;
    // Presenting waits for the display's refresh where the driver can; elsewhere frames run free.
    SDL_GL_SetSwapInterval(1);
    PlatContext *context = static_cast<PlatContext *>(std::malloc(sizeof(PlatContext)));
    if (!context) {
        SDL_GL_DeleteContext(sdl);
        return nullptr;
    }
    context->sdl = sdl;
    return context;
}

bool platMakeCurrent(PlatWindow *window, PlatContext *context) {
    if (!videoReady) return false;
    return SDL_GL_MakeCurrent(window ? window->sdl : nullptr, context ? context->sdl : nullptr) == 0;
}

void platDeleteContext(PlatContext *context) {
    if (!context) return;
    SDL_GL_DeleteContext(context->sdl);
    std::free(context);
}

void platSwapBuffers(PlatWindow *window) {
    if (window && window->sdl) SDL_GL_SwapWindow(window->sdl);
}

void *platGetProcAddress(const char *name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "wglChoosePixelFormatARB") == 0) return reinterpret_cast<void *>(choosePixelFormat);
    if (!videoReady || !SDL_GL_GetCurrentContext()) return nullptr;
    // GLX answers every name with a stub; ask the context what it has first.
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    if (!platGLProvides(name, version, extensions)) return nullptr;
    return SDL_GL_GetProcAddress(name);
}

const char *platGetEnv(const char *name) { return std::getenv(name); }

bool platFindContentFolder(const char *name) {
    struct stat status;
    if (stat(name, &status) == 0 && S_ISDIR(status.st_mode)) return true;
    char executable[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", executable, sizeof executable);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof executable)) return false;
    executable[length] = '\0';
    char *slash = std::strrchr(executable, '/');
    if (!slash) return false;
    *slash = '\0';
    // The package puts the program in bin/ and the content beside bin/; a build folder in a
    // clone lies beside the content in the same way.
    std::string folder = std::string(executable) + "/..";
    if (stat((folder + "/" + name).c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return false;
    return chdir(folder.c_str()) == 0;
}

void platSleep(uint32_t milliseconds) {
    constexpr uint32_t STEP_MS = 20;
    while (milliseconds > 0 && !quitRequested) {
        uint32_t step = std::min(milliseconds, STEP_MS);
        SDL_Delay(step);
        milliseconds -= step;
    }
}

uint64_t platTicks() { return SDL_GetTicks64(); }

double platSeconds() {
    static const Uint64 frequency = SDL_GetPerformanceFrequency();
    return static_cast<double>(SDL_GetPerformanceCounter()) / static_cast<double>(frequency);
}
