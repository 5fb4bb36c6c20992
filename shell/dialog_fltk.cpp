// The display set-up dialog's window in FLTK; its logic is in dialog.cpp.
#include "shell/dialog_fltk.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/report.h"

namespace {

constexpr int LIST_TEXT_SIZE = 11;
// What a list line needs beside its text: the browser's inset on either side of it.
constexpr int LIST_LINE_MARGIN = 10;

// A click on the empty space below the last entry deselects a hold browser; each list keeps
// exactly one selected line, so the previous one comes back.
void keepSelection(Fl_Widget *widget, void *data) {
    Fl_Hold_Browser *list = static_cast<Fl_Hold_Browser *>(widget);
    int &line = *static_cast<int *>(data);
    if (list->value() > 0) line = list->value();
    else if (line > 0) list->value(line);
}

// Keeps the dialog above other windows: a window manager that follows the desktop
// conventions is asked to put it in the "above" layer.
void keepAbove(Fl_Window &window) {
    Display *display = fl_display;
    Window xid = fl_xid(&window);
    if (!display || !xid) return;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = xid;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
    event.xclient.data.l[3] = 1; // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// Escape, the close box and every other command leave the dialog open.
void ignoreClose(Fl_Widget *, void *) {}

void pressExit(Fl_Widget *, void *data) {
    SetupDialog *dialog = static_cast<SetupDialog *>(data);
    dialog->result = 0;
    dialog->done = true;
}

void pressRun(Fl_Widget *, void *data) {
    SetupDialog *dialog = static_cast<SetupDialog *>(data);
    fullscreenFlag = dialog->fullscreen->value() ? 1 : 0;
    int modeLine = dialog->modes->value();
    if (modeLine <= 0) tackFatal("Error 7678");
    else displayModeNumber = static_cast<int32_t>(reinterpret_cast<intptr_t>(dialog->modes->data(modeLine)));
    int aspectLine = dialog->aspects->value();
    if (aspectLine <= 0) tackFatal("Error 9822");
    else tackDialogApplyAspect(static_cast<int>(reinterpret_cast<intptr_t>(dialog->aspects->data(aspectLine))));
    dialog->result = 1;
    dialog->done = true;
}

// Dialog units of the layout, turned into pixels for an 8-point system font.
int px(int units) { return units * 3 / 2; }
int py(int units) { return units * 13 / 8; }

// The width the mode list needs so that its longest entry shows whole beside a vertical
// scroll bar: the template's width when that is enough, at most the screen's.
int modeListWidth(const std::vector<DialogModeEntry> &entries, Fl_Hold_Browser &list, int room) {
    fl_font(list.textfont(), list.textsize());
    double longest = 0;
    for (const DialogModeEntry &entry : entries) longest = std::max(longest, fl_width(entry.text));
    int needed = static_cast<int>(longest + 0.999) + LIST_LINE_MARGIN + Fl::box_dw(list.box()) + Fl::scrollbar_size();
    return std::clamp(needed, px(144), std::max(px(144), room));
}

} // namespace

SetupDialog *tackBuildSetupDialog(const std::vector<DialogModeEntry> &entries) {
    SetupDialog *dialog = new SetupDialog();
    Fl_Window *window = new Fl_Window(px(186), py(63), "TACK");
    dialog->window = window;
    Fl_Hold_Browser *modes = new Fl_Hold_Browser(px(3), py(3), px(144), py(39));
    modes->textsize(LIST_TEXT_SIZE);
    Fl_Hold_Browser *aspects = new Fl_Hold_Browser(px(150), py(3), px(33), py(39));
    aspects->textsize(LIST_TEXT_SIZE);
    Fl_Check_Button *fullscreen = new Fl_Check_Button(px(3), py(48), px(46), py(11), "Fullscreen");
    fullscreen->labelsize(11);
    Fl_Button *exitButton = new Fl_Button(px(114), py(45), px(34), py(15), "Exit");
    exitButton->labelsize(11);
    exitButton->box(FL_FLAT_BOX);
    exitButton->down_box(FL_FLAT_BOX);
    exitButton->color(fl_rgb_color(225, 225, 225));
    Fl_Return_Button *runButton = new Fl_Return_Button(px(150), py(45), px(34), py(15), "Run");
    runButton->labelsize(11);
    runButton->box(FL_FLAT_BOX);
    runButton->color(fl_rgb_color(225, 225, 225));
    runButton->clear_visible_focus();
    window->end();
    dialog->modes = modes;
    dialog->aspects = aspects;
    dialog->fullscreen = fullscreen;
    dialog->exitButton = exitButton;
    dialog->runButton = runButton;

    // The entry texts name the display as the system does ("screen0 15\": 1280 x 720, ..."
    // under XWayland), longer than the template's list was drawn for: the list grows to fit
    // them, and what lies right of it moves along.
    int room = Fl::w() - (window->w() - modes->w());
    int grow = modeListWidth(entries, *modes, room) - modes->w();
    if (grow > 0) {
        window->size(window->w() + grow, window->h());
        modes->size(modes->w() + grow, modes->h());
        for (Fl_Widget *widget : {static_cast<Fl_Widget *>(aspects), static_cast<Fl_Widget *>(exitButton),
                                  static_cast<Fl_Widget *>(runButton)})
            widget->position(widget->x() + grow, widget->y());
    }

    // Initialisation: check "Fullscreen", fill both lists, preselect the first entries.
    fullscreen->value(1);
    for (const DialogModeEntry &entry : entries) {
        modes->add(entry.text, reinterpret_cast<void *>(static_cast<intptr_t>(entry.number)));
        if (modes->value() == 0) modes->value(1);
    }
    aspects->add("4:3", reinterpret_cast<void *>(intptr_t{0}));
    aspects->value(1);
    aspects->add("16:10", reinterpret_cast<void *>(intptr_t{1}));
    aspects->add("16:9", reinterpret_cast<void *>(intptr_t{2}));
    dialog->modeLine = modes->value();
    dialog->aspectLine = aspects->value();
    modes->when(FL_WHEN_CHANGED);
    modes->callback(keepSelection, &dialog->modeLine);
    aspects->when(FL_WHEN_CHANGED);
    aspects->callback(keepSelection, &dialog->aspectLine);

    exitButton->callback(pressExit, dialog);
    runButton->callback(pressRun, dialog);
    window->callback(ignoreClose);
    window->set_modal();
    // Centred on the screen.
    window->position((Fl::w() - window->w()) / 2, (Fl::h() - window->h()) / 2);
    return dialog;
}

void tackDestroySetupDialog(SetupDialog *dialog) {
    if (!dialog) return;
    // The window deletes its widgets with it.
    delete dialog->window;
    delete dialog;
}

int tackSetupDialog() {
    // Without a display FLTK would end the program unseen; the report says why instead.
    if (const char *problem = platDisplayProblem()) {
        tackFatal(problem);
        return 0;
    }
    std::vector<DialogModeEntry> entries = tackDialogListModes(platEnumDisplayMode, tackDeveloperOverride());
    SetupDialog *dialog = tackBuildSetupDialog(entries);
    Fl_Window &window = *dialog->window;
    window.show();
    platKeepCatchingDisplayLoss();
    keepAbove(window);
    while (!dialog->done) {
        // Destroyed from outside, or a termination request: the same as Exit.
        if (!window.shown() || platQuitRequested()) {
            dialog->result = 0;
            break;
        }
        Fl::wait(0.05);
    }
    window.hide();
    Fl::flush();
    int result = dialog->result;
    tackDestroySetupDialog(dialog);
    return result;
}
