// Modal message boxes on FLTK: a caption, an icon for the kind, the text and one OK button.
#include "platform/platform.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <X11/Xlib.h>

#include <algorithm>

namespace {

// FLTK ends the process when it cannot reach a display; ask first, so that a report made
// without any display (a headless tool) is dropped instead of ending the program.
bool displayAvailable() {
    static int known = -1;
    if (known < 0) {
        Display *display = XOpenDisplay(nullptr);
        known = display != nullptr;
        if (display) XCloseDisplay(display);
    }
    return known == 1;
}

void closeBox(Fl_Widget *, void *window) { static_cast<Fl_Window *>(window)->hide(); }

} // namespace

void platMessageBox(const char *text, const char *caption, PlatBoxKind kind) {
    if (!displayAvailable()) return;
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
