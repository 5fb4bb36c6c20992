// The set-up dialog's FLTK window on the X server of the test run: the mode list fits its
// entry texts, and fontconfig is initialised before FLTK opens its first font, in the dialog
// and in a message box alike.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/dialog_fltk.h"

// Stand-ins for fontconfig's initialisation and Xft's font opening, found before the
// libraries' own (the program is linked to export them): they note whether the first font
// was asked for before fontconfig was initialised, then call the real ones. Newer fontconfig
// warns on standard error at every start when that happens.
namespace {
bool fontconfigReady = false;
const char *openedTooEarly = nullptr;

template <typename F> F real(const char *name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }
void checkReady(const char *call) {
    if (!fontconfigReady && !openedTooEarly) openedTooEarly = call;
}
} // namespace

extern "C" FcBool FcInit() {
    fontconfigReady = true;
    return real<FcBool (*)()>("FcInit")();
}
extern "C" FcPattern *XftFontMatch(Display *display, int screen, const FcPattern *pattern, FcResult *result) {
    checkReady("XftFontMatch");
    return real<FcPattern *(*)(Display *, int, const FcPattern *, FcResult *)>("XftFontMatch")(display, screen, pattern,
                                                                                               result);
}
// Xft's fonts are opaque here: its header would bring FreeType's with it.
extern "C" void *XftFontOpenPattern(Display *display, FcPattern *pattern) {
    checkReady("XftFontOpenPattern");
    return real<void *(*)(Display *, FcPattern *)>("XftFontOpenPattern")(display, pattern);
}
extern "C" void *XftFontOpenXlfd(Display *display, int screen, const char *xlfd) {
    checkReady("XftFontOpenXlfd");
    return real<void *(*)(Display *, int, const char *)>("XftFontOpenXlfd")(display, screen, xlfd);
}

namespace {

std::vector<DialogModeEntry> entries(const std::vector<std::string> &texts) {
    std::vector<DialogModeEntry> list;
    for (const std::string &text : texts) {
        DialogModeEntry entry = {};
        entry.number = static_cast<int>(list.size());
        std::snprintf(entry.text, sizeof entry.text, "%s", text.c_str());
        list.push_back(entry);
    }
    return list;
}

// Shows the window until it has been drawn.
void showDrawn(Fl_Window &window) {
    window.show();
    for (int i = 0; i < 40 && (!window.visible() || window.damage()); i++) Fl::wait(0.05);
    Fl::wait(0.1);
    Fl::flush();
}

// Pressed by a timer once the dialog runs.
void pressExit(void *) {
    Fl_Window *window = Fl::first_window();
    if (!window) return;
    for (int i = 0; i < window->children(); i++) {
        Fl_Widget *child = window->child(i);
        if (child->label() && std::strcmp(child->label(), "Exit") == 0) child->do_callback();
    }
}

void closeBox(void *) {
    if (Fl_Window *window = Fl::first_window()) window->hide();
}

} // namespace

TEST(DialogWindow, ModeListFitsItsTexts) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    struct Case {
        const char *what;
        std::vector<std::string> texts;
        bool templateWidth; // the template's list is wide enough
    } cases[] = {
        {"short names", {"DISPLAY1: 640 x 480, 32 bpp 60 Hz", "DISPLAY1: 800 x 600, 32 bpp 75 Hz"}, true},
        {"the names XWayland gives",
         {"screen0 15\": 1280 x 720, 32 bpp 60 Hz", "screen0 15\": 1920 x 1080, 32 bpp 144 Hz",
          "screen0 15\": 1024 x 768, 32 bpp 60 Hz", "screen0 15\": 800 x 600, 32 bpp 60 Hz",
          "screen0 15\": 640 x 480, 32 bpp 60 Hz", "screen0 15\": 1600 x 900, 32 bpp 60 Hz"},
         false},
    };
    int templateListWidth = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetupDialog *dialog = tackBuildSetupDialog(entries(c.texts));
        showDrawn(*dialog->window);
        Fl_Hold_Browser &modes = *dialog->modes;
        EXPECT_FALSE(modes.hscrollbar.visible()) << "the texts are cut off at " << modes.w() << " pixels";
        EXPECT_EQ(modes.size(), static_cast<int>(c.texts.size()));
        EXPECT_EQ(modes.value(), 1);
        // What lies right of the list moved along and stays inside the window.
        EXPECT_GE(dialog->aspects->x(), modes.x() + modes.w());
        EXPECT_GE(dialog->runButton->x(), dialog->exitButton->x() + dialog->exitButton->w());
        EXPECT_LE(dialog->runButton->x() + dialog->runButton->w(), dialog->window->w());
        EXPECT_LE(dialog->aspects->x() + dialog->aspects->w(), dialog->window->w());
        if (c.templateWidth) templateListWidth = modes.w();
        else EXPECT_GT(modes.w(), templateListWidth);
        dialog->window->hide();
        tackDestroySetupDialog(dialog);
    }
}

TEST(DialogWindowDeathTest, FontconfigIsReadyBeforeTheFirstFont) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    // Each in a fresh process: FLTK opens a font once per process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *what;
        void (*run)();
    } cases[] = {
        {"the dialog",
         [] {
             Fl::add_timeout(0.5, pressExit);
             tackSetupDialog();
         }},
        {"a message box",
         [] {
             Fl::add_timeout(0.5, closeBox);
             platMessageBox("A warning", "TACK", PLAT_BOX_WARNING);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                c.run();
                if (openedTooEarly) std::fprintf(stderr, "%s before FcInit\n", openedTooEarly);
                std::exit(openedTooEarly ? 1 : 0);
            },
            testing::ExitedWithCode(0), "");
    }
}
