// The platform layer on Win32 and WGL: window classes and windows, the thread's message
// queue, display modes and full-screen mode changes, pixel formats and OpenGL contexts,
// message boxes, the environment and the clocks. Messages, virtual-key codes and display
// change results are the system's own, so they pass through unchanged.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gl_names.h"

struct PlatWindow {
    HWND hwnd;
    HDC dc;
    PlatWindowProc proc;
    char className[32];
    PlatPixelFormat format;
    int chosenFormat; // the format wglChoosePixelFormatARB picked for the window, 0 for none
    bool hidden;
};

struct PlatContext {
    HGLRC glrc;
};

namespace {

constexpr int MAX_WINDOWS = 8;
// Display-change field mask: bits per pixel, width, height and refresh rate.
constexpr DWORD MODE_FIELDS = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;

// Windows that exist; written by platCreateWindow and platDestroyWindow.
PlatWindow windows[MAX_WINDOWS];
bool windowUsed[MAX_WINDOWS];

// The message platPeekMessage took last, handed to the system again when it is dispatched.
MSG peeked;

// A termination request (Ctrl+C or closing the console) arrived; set on the console's
// handler thread, read by the main thread.
volatile LONG quitRequested = 0;
bool quitQueued = false;

// The display change through which every mode change goes (tests put a stand-in here) and
// the window that holds a changed mode.
int systemModeCall(PlatWindow *, const PlatDisplayMode *mode) {
    if (!mode) return static_cast<int>(ChangeDisplaySettingsA(nullptr, 0));
    DEVMODEA devmode = {};
    devmode.dmSize = sizeof devmode;
    devmode.dmFields = MODE_FIELDS;
    devmode.dmBitsPerPel = static_cast<DWORD>(mode->bitsPerPixel);
    devmode.dmPelsWidth = static_cast<DWORD>(mode->width);
    devmode.dmPelsHeight = static_cast<DWORD>(mode->height);
    devmode.dmDisplayFrequency = static_cast<DWORD>(mode->refreshRate);
    // A temporary change, not written to the registry.
    return static_cast<int>(ChangeDisplaySettingsA(&devmode, CDS_FULLSCREEN));
}
PlatModeCall modeCall = systemModeCall;
bool modeHeld = false;

BOOL WINAPI onTermination(DWORD) {
    InterlockedExchange(&quitRequested, 1);
    return TRUE;
}

// The driver's pixel-format chooser, fetched with wglGetProcAddress.
typedef BOOL(WINAPI *ChoosePixelFormatARB)(HDC, const int *, const FLOAT *, UINT, int *, UINT *);
ChoosePixelFormatARB driverChoosePixelFormat = nullptr;

PlatWindow *findWindow(HWND hwnd) {
    if (!hwnd) return nullptr;
    for (int i = 0; i < MAX_WINDOWS; i++)
        if (windowUsed[i] && windows[i].hwnd == hwnd) return &windows[i];
    return nullptr;
}

int freeSlot() {
    for (int i = 0; i < MAX_WINDOWS; i++)
        if (!windowUsed[i]) return i;
    return -1;
}

// Every window of the program has this procedure; it hands each message to the window's
// own procedure, which ends in platDefWindowProc. Messages sent while CreateWindowEx runs,
// before the window is known, take the default path.
LRESULT CALLBACK routeMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    PlatWindow *window = findWindow(hwnd);
    if (!window && (message == WM_NCCREATE || message == WM_CREATE)) {
        window = static_cast<PlatWindow *>(reinterpret_cast<CREATESTRUCTA *>(lparam)->lpCreateParams);
        if (window) window->hwnd = hwnd;
    }
    if (window && window->proc) return window->proc(window, message, wparam, lparam);
    return DefWindowProcA(hwnd, message, wparam, lparam);
}

// Registers a class once per name: no extra bytes, no menu, the black brush, the arrow
// cursor, the logo icon, this program's instance. Full-screen windows need no redraw on
// resize; windowed ones get CS_HREDRAW and CS_VREDRAW.
bool registerClass(const char *name, bool redrawOnResize) {
    WNDCLASSA existing;
    if (GetClassInfoA(GetModuleHandleA(nullptr), name, &existing)) return true;
    WNDCLASSA windowClass = {};
    windowClass.style = redrawOnResize ? CS_HREDRAW | CS_VREDRAW : 0;
    windowClass.lpfnWndProc = routeMessage;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_WINLOGO));
    windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = name;
    return RegisterClassA(&windowClass) != 0;
}

// The classic descriptor: double-buffered RGBA for a window, the format's colour, alpha and
// depth bits.
PIXELFORMATDESCRIPTOR descriptor(const PlatPixelFormat &format) {
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | (format.doubleBuffer ? PFD_DOUBLEBUFFER : 0);
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = static_cast<BYTE>(format.colorBits & 0xFF);
    pfd.cAlphaBits = static_cast<BYTE>(format.alphaBits);
    pfd.cDepthBits = static_cast<BYTE>(format.depthBits);
    pfd.cStencilBits = static_cast<BYTE>(format.stencilBits);
    pfd.iLayerType = PFD_MAIN_PLANE;
    return pfd;
}

// What the engine fetches as wglChoosePixelFormatARB: the driver's chooser, asked on the
// window's device context (the engine hands the window itself). The first format it finds
// is kept for the window's context.
BOOL WINAPI choosePixelFormat(void *target, const int *intAttribs, const float *floatAttribs, unsigned maxFormats,
                              int *formats, unsigned *numFormats) {
    PlatWindow *window = static_cast<PlatWindow *>(target);
    if (numFormats) *numFormats = 0;
    if (!window || !window->dc || !driverChoosePixelFormat) return FALSE;
    UINT found = 0;
    BOOL ok = driverChoosePixelFormat(window->dc, intAttribs, floatAttribs, maxFormats, formats, &found);
    if (numFormats) *numFormats = found;
    if (ok && found > 0 && formats && maxFormats > 0) window->chosenFormat = formats[0];
    return ok;
}

} // namespace

void platCatchTermination() { SetConsoleCtrlHandler(onTermination, TRUE); }

bool platQuitRequested() { return quitRequested != 0; }

// The desktop outlives every program on it: there is no display to lose.
void platCatchDisplayLoss(int, void (*)()) {}
void platKeepCatchingDisplayLoss() {}

PlatModeCall platSetModeCall(PlatModeCall call) {
    PlatModeCall previous = modeCall;
    modeCall = call ? call : systemModeCall;
    return previous;
}

bool platPeekMessage(PlatMessage *message) {
    if (quitRequested && !quitQueued) {
        quitQueued = true;
        PostQuitMessage(0);
    }
    if (!PeekMessageA(&peeked, nullptr, 0, 0, PM_REMOVE)) return false;
    message->window = findWindow(peeked.hwnd);
    message->message = peeked.message;
    message->wparam = peeked.wParam;
    message->lparam = peeked.lParam;
    return true;
}

intptr_t platDispatchMessage(const PlatMessage *message) {
    MSG msg = peeked;
    // A message made up by the caller rather than taken from the queue goes to its window.
    if (msg.message != message->message || msg.wParam != message->wparam || msg.lParam != message->lparam) {
        msg = {};
        msg.hwnd = message->window ? message->window->hwnd : nullptr;
        msg.message = message->message;
        msg.wParam = message->wparam;
        msg.lParam = message->lparam;
    }
    TranslateMessage(&msg);
    return DispatchMessageA(&msg);
}

void platPostQuitMessage(int exitCode) { PostQuitMessage(exitCode); }

intptr_t platDefWindowProc(PlatWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return DefWindowProcA(window ? window->hwnd : nullptr, message, wparam, lparam);
}

bool platEnumDisplayMode(int number, PlatDisplayMode *mode) {
    if (number < 0) return false;
    DEVMODEA devmode = {};
    devmode.dmSize = sizeof devmode;
    if (!EnumDisplaySettingsA(nullptr, static_cast<DWORD>(number), &devmode)) return false;
    std::snprintf(mode->deviceName, sizeof mode->deviceName, "%.*s", static_cast<int>(sizeof devmode.dmDeviceName),
                  reinterpret_cast<const char *>(devmode.dmDeviceName));
    mode->width = static_cast<int>(devmode.dmPelsWidth);
    mode->height = static_cast<int>(devmode.dmPelsHeight);
    mode->bitsPerPixel = static_cast<int>(devmode.dmBitsPerPel);
    mode->refreshRate = static_cast<int>(devmode.dmDisplayFrequency);
    return true;
}

PlatWindow *platCreateWindow(const char *className, const char *caption, PlatWindowStyle style, int x, int y,
                             int width, int height, const PlatPixelFormat *format, PlatWindowProc proc) {
    int slot = freeSlot();
    if (slot < 0 || !registerClass(className, style != PLAT_STYLE_POPUP)) return nullptr;
    PlatWindow &window = windows[slot];
    window = {};
    window.proc = proc;
    window.format = *format;
    std::snprintf(window.className, sizeof window.className, "%s", className);
    DWORD windowStyle = style == PLAT_STYLE_POPUP ? WS_POPUP | WS_VISIBLE : WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
    // The client area is the mode's size: the frame and caption come on top, as wide as
    // the desktop draws them.
    RECT frame = {0, 0, width, height};
    if (style != PLAT_STYLE_POPUP) AdjustWindowRectEx(&frame, windowStyle, FALSE, 0);
    windowUsed[slot] = true;
    HWND hwnd = CreateWindowExA(0, className, caption, windowStyle, x, y, frame.right - frame.left,
                                frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleA(nullptr), &window);
    if (!hwnd) {
        windowUsed[slot] = false;
        return nullptr;
    }
    window.hwnd = hwnd;
    ShowWindow(hwnd, SW_SHOWNORMAL);
    UpdateWindow(hwnd);
    window.dc = GetDC(hwnd);
    if (!window.dc) {
        DestroyWindow(hwnd);
        windowUsed[slot] = false;
        return nullptr;
    }
    return &window;
}

PlatWindow *platCreateHiddenGLWindow(int width, int height) {
    const char *name = "TACK (offscreen)";
    int slot = freeSlot();
    if (slot < 0 || !registerClass(name, false)) return nullptr;
    PlatWindow &window = windows[slot];
    window = {};
    window.format = {24, 8, 16, 0, 1, 0};
    window.hidden = true;
    std::snprintf(window.className, sizeof window.className, "%s", name);
    windowUsed[slot] = true;
    // Never shown: the picture lives in the back buffer and in framebuffer objects.
    HWND hwnd = CreateWindowExA(0, name, "TACK", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                GetModuleHandleA(nullptr), &window);
    window.hwnd = hwnd;
    window.dc = hwnd ? GetDC(hwnd) : nullptr;
    PlatContext *context = window.dc ? platCreateContext(&window) : nullptr;
    if (!context || !platMakeCurrent(&window, context)) {
        if (hwnd) DestroyWindow(hwnd);
        windowUsed[slot] = false;
        return nullptr;
    }
    return &window;
}

void platDestroyWindow(PlatWindow *window) {
    if (!window || !window->hwnd) return;
    HWND hwnd = window->hwnd;
    if (window->dc) ReleaseDC(hwnd, window->dc);
    window->dc = nullptr;
    // DestroyWindow sends the destroy message to the window's procedure first.
    DestroyWindow(hwnd);
    window->hwnd = nullptr;
    for (int i = 0; i < MAX_WINDOWS; i++)
        if (&windows[i] == window) windowUsed[i] = false;
}

const char *platWindowClassName(PlatWindow *window) { return window ? window->className : ""; }

void platDrawableSize(PlatWindow *window, int *width, int *height) {
    *width = *height = 0;
    RECT client;
    if (window && window->hwnd && GetClientRect(window->hwnd, &client)) {
        *width = client.right - client.left;
        *height = client.bottom - client.top;
    }
}

// The display mode belongs to the desktop, not to a window: it stays when the window that
// set it is destroyed, until platRestoreDisplayMode.
int platChangeDisplayMode(PlatWindow *window, const PlatDisplayMode *mode) {
    if (!mode) return PLAT_DISP_CHANGE_FAILED;
    int result = modeCall(window, mode);
    if (result == PLAT_DISP_CHANGE_SUCCESSFUL) modeHeld = true;
    return result;
}

int platRestoreDisplayMode() {
    if (!modeHeld) return PLAT_DISP_CHANGE_SUCCESSFUL;
    modeHeld = false;
    return modeCall(nullptr, nullptr);
}

void platShowCursor(bool show) { ShowCursor(show ? TRUE : FALSE); }

PlatContext *platCreateContext(PlatWindow *window) {
    if (!window || !window->dc) return nullptr;
    PIXELFORMATDESCRIPTOR pfd = descriptor(window->format);
    // A window's pixel format can be set once; a second context on it reuses it.
    if (GetPixelFormat(window->dc) == 0) {
        int format = window->chosenFormat ? window->chosenFormat : ChoosePixelFormat(window->dc, &pfd);
        if (format == 0 || !SetPixelFormat(window->dc, format, &pfd)) return nullptr;
    }
    HGLRC glrc = wglCreateContext(window->dc);
    if (!glrc) return nullptr;
    PlatContext *context = static_cast<PlatContext *>(std::malloc(sizeof(PlatContext)));
    if (!context) {
        wglDeleteContext(glrc);
        return nullptr;
    }
    context->glrc = glrc;
    return context;
}

bool platMakeCurrent(PlatWindow *window, PlatContext *context) {
    if (!context) return wglMakeCurrent(nullptr, nullptr) != FALSE;
    return window && window->dc && wglMakeCurrent(window->dc, context->glrc) != FALSE;
}

void platDeleteContext(PlatContext *context) {
    if (!context) return;
    if (wglGetCurrentContext() == context->glrc) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context->glrc);
    std::free(context);
}

void platSwapBuffers(PlatWindow *window) {
    if (window && window->dc) SwapBuffers(window->dc);
}

void *platGetProcAddress(const char *name) {
    if (!name || !wglGetCurrentContext()) return nullptr;
    if (std::strcmp(name, "wglChoosePixelFormatARB") == 0) {
        driverChoosePixelFormat = reinterpret_cast<ChoosePixelFormatARB>(wglGetProcAddress(name));
        return driverChoosePixelFormat ? reinterpret_cast<void *>(choosePixelFormat) : nullptr;
    }
    // Only what the context provides: some drivers hand out entry points of extensions they
    // do not list.
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    if (!platGLProvides(name, version, extensions)) return nullptr;
    return reinterpret_cast<void *>(wglGetProcAddress(name));
}

void platMessageBox(const char *text, const char *caption, PlatBoxKind kind) {
    MessageBoxA(nullptr, text, caption, MB_OK | (kind == PLAT_BOX_ERROR ? MB_ICONERROR : MB_ICONWARNING));
}

const char *platGetEnv(const char *name) {
    // An existing variable may be empty: only "not found" means absent.
    static char value[32768];
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return nullptr;
    if (length >= sizeof value) value[0] = '\0';
    return value;
}

void platCheckDisplay() {}

// The desktop is always there to show the dialog on.
const char *platDisplayProblem() { return nullptr; }

namespace {

bool isFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

bool platFindContentFolder(const char *name) {
    if (isFolder(GetFileAttributesA(name))) return true;
    // The zip puts the content beside meridel.exe. Wide names, so that a folder whose name
    // the ANSI code page cannot spell is found too.
    wchar_t folder[MAX_PATH * 4];
    DWORD length = GetModuleFileNameW(nullptr, folder, sizeof folder / sizeof folder[0]);
    if (length == 0 || length >= sizeof folder / sizeof folder[0]) return false;
    wchar_t *slash = nullptr;
    for (wchar_t *c = folder; *c; c++)
        if (*c == L'\\' || *c == L'/') slash = c;
    if (!slash) return false;
    *slash = L'\0';
    // The name is one of ours, plain ASCII: widened a character at a time.
    std::wstring content = std::wstring(folder) + L'\\';
    for (const char *c = name; *c; c++) content += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    if (!isFolder(GetFileAttributesW(content.c_str()))) return false;
    return SetCurrentDirectoryW(folder) != 0;
}

void platSleep(uint32_t milliseconds) {
    constexpr uint32_t STEP_MS = 20;
    while (milliseconds > 0 && !quitRequested) {
        uint32_t step = std::min(milliseconds, STEP_MS);
        Sleep(step);
        milliseconds -= step;
    }
}

uint64_t platTicks() { return GetTickCount64(); }

double platSeconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}
