// Modal message boxes on FLTK: a caption, an icon for the kind, the text and one OK button;
// and whether FLTK's windows (these boxes, the set-up dialog) can be shown at all.
#include "platform/platform.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <X11/Xlib.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h> // usleep, between attempts to reach the display

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// How long a refused connection to the display is tried again: 50 times 100 ms, as the
// SDL layer does (a server refuses a program started the moment another has gone).
constexpr int DISPLAY_ATTEMPTS = 50;
constexpr useconds_t DISPLAY_RETRY_US = 100000;

// Whether the display could be opened: -1 not asked yet; written by displayAvailable.
int displayKnown = -1;

bool environmentSet(const char *name) {
    const char *value = std::getenv(name);
    return value && *value;
}

// FLTK ends the process when it cannot reach a display; ask first, so that a report made
// without any display goes to standard error instead of ending the program unseen.
bool displayAvailable() {
    if (displayKnown >= 0) return displayKnown == 1;
    displayKnown = 0;
    if (!environmentSet("DISPLAY")) return false;
    for (int attempt = 0; attempt < DISPLAY_ATTEMPTS; attempt++) {
        if (Display *display = XOpenDisplay(nullptr)) {
            XCloseDisplay(display);
            displayKnown = 1;
            return true;
        }
        if (platQuitRequested()) break;
        usleep(DISPLAY_RETRY_US);
    }
    return false;
}

// FLTK opens its fonts through Xft and does not initialise fontconfig first; whether Xft does
// before its first use of fontconfig's default configuration depends on its version, and
// newer fontconfig warns on standard error at every start when that comes first. Initialised
// here, once, before FLTK opens its first font.
void initFonts() {
    static bool done = false;
    if (!done) FcInit();
    done = true;
}

// One line on standard error, for a box that cannot be shown.
void printReport(const char *text, PlatBoxKind kind) {
    std::fprintf(stderr, "%s: %s%s\n", program_invocation_short_name, kind == PLAT_BOX_WARNING ? "warning: " : "",
                 text);
    std::fflush(stderr);
}

void closeBox(Fl_Widget *, void *window) { static_cast<Fl_Window *>(window)->hide(); }

} // namespace

const char *platDisplayProblem() {
    static char problem[512];
    if (!environmentSet("DISPLAY")) {
        if (environmentSet("WAYLAND_DISPLAY"))
            return "This Wayland desktop runs no XWayland, and the program needs an X11 display "
                   "(DISPLAY is not set). Start XWayland, or a desktop session that runs it, and "
                   "start the program again.";
        return "There is no display to show the program on: DISPLAY is not set. Start it on an "
               "X11 desktop, or on Wayland with XWayland.";
    }
    if (displayAvailable()) {
        initFonts();
        return nullptr;
    }
    std::snprintf(problem, sizeof problem, "Cannot open the X11 display %s.", std::getenv("DISPLAY"));
    return problem;
}

void platMessageBox(const char *text, const char *caption, PlatBoxKind kind) {
    if (!text) text = "";
    if (!displayAvailable()) {
        printReport(text, kind);
        return;
    }
    initFonts();
    fl_font(FL_HELVETICA, 14);
    int textWidth = 360, textHeight = 0;
    fl_measure(text, textWidth, textHeight);
    textWidth = std::clamp(textWidth, 200, 900);
    textHeight = std::clamp(textHeight, 24, 600);
    int width = textWidth + 90, height = textHeight + 70;

    Fl_Window window(width, height, caption);
    Fl_Box icon(12, 12, 48, 48, kind == PLAT_BOX_ERROR ? "X" : "!");
    icon.box(FL_OVAL_BOX);
    icon.color(kind == PLAT_BOX_ERROR ? FL_RED : FL_YELLOW);
    icon.labelcolor(kind == PLAT_BOX_ERROR ? FL_WHITE : FL_BLACK);
    icon.labelsize(28);
    icon.labelfont(FL_HELVETICA_BOLD);
    Fl_Box message(72, 12, textWidth, textHeight, text);
    message.align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    message.labelsize(14);
    Fl_Return_Button ok(width - 92, height - 40, 80, 28, "OK");
    ok.callback(closeBox, &window);
    window.callback(closeBox, &window);
    window.end();
    window.set_modal();
    window.show();
    platKeepCatchingDisplayLoss();
    // A termination request closes the box; the caller ends the program.
    while (window.shown() && !platQuitRequested()) Fl::wait(0.05);
    window.hide();
    Fl::flush();
}
