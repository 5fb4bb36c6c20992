// The set-up dialog's FLTK window, made apart from running it so that tests can look at
// its layout (the mode list fits its entry texts). Linux only.
#pragma once

#include <vector>

#include "shell/dialog.h"

class Fl_Window;
class Fl_Hold_Browser;
class Fl_Check_Button;
class Fl_Button;
class Fl_Return_Button;

// The dialog's widgets, alive while it runs; the window owns the others.
struct SetupDialog {
    Fl_Window *window;
    Fl_Hold_Browser *modes;
    Fl_Hold_Browser *aspects;
    Fl_Check_Button *fullscreen;
    Fl_Button *exitButton;
    Fl_Return_Button *runButton;
    int modeLine, aspectLine; // the selected line of each list
    int result;
    bool done;
};

// The dialog's window, not shown yet, with both lists filled and their first entries
// selected: the mode list as wide as its longest entry needs (at most the screen), the
// aspect list and the buttons moved along.
SetupDialog *tackBuildSetupDialog(const std::vector<DialogModeEntry> &entries);
void tackDestroySetupDialog(SetupDialog *dialog);
