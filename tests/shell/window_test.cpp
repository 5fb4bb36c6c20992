// The render window on the X server of the test run: how often the display mode changes
// from the first window to the end, and the final window on a display without the visual
// it asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/window.h"
#include "engine/gl/extensions.h"
#include "shell/app.h"
#include "shell/dialog.h"
#include "support/report_capture.h"

namespace {

// The counting stand-in for the platform's mode call: "set" or "restore", in order.
std::vector<std::string> modeCalls;
int countModeCall(PlatWindow *, const PlatDisplayMode *mode) {
    modeCalls.push_back(mode ? "set" : "restore");
    return PLAT_DISP_CHANGE_SUCCESSFUL;
}

} // namespace

TEST(RenderWindow, DisplayModeChangesOncePerRun) {
    struct Case {
        int fullscreen;
        std::vector<std::string> calls;
    } cases[] = {{1, {"set", "restore"}}, {0, {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fullscreen ? "full-screen" : "windowed");
        ReportCapture reports;
        PlatModeCall real = platSetModeCall(countModeCall);
        modeCalls.clear();
        fullscreenFlag = c.fullscreen;
        displayModeNumber = 0;
        ASSERT_NE(tackCreateWindow(c.fullscreen, 16, "TACK", 0, 0, tackWindowProc), nullptr);
        wglChoosePixelFormatARB = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(tackGetProc("wglChoosePixelFormatARB"));
        EXPECT_EQ(tackRecreateWindow(c.fullscreen, 16, "TACK", 0, 0, tackWindowProc), 1);
        EXPECT_STREQ(platWindowClassName(tackWindow), "TACK (FSAA)");
        std::vector<std::string> beforeClose = modeCalls;
        tackCloseWindow();
        platSetModeCall(real);
        EXPECT_EQ(modeCalls, c.calls);
        // Nothing changes the mode between the first window and the close.
        EXPECT_EQ(beforeClose.size(), c.fullscreen ? 1u : 0u);
        EXPECT_TRUE(reports.reports().empty()) << reports.reports()[0].text;
    }
}

TEST(RenderWindow, AlphaCheckRunsWhenNoVisualHasTheAlphaAsked) {
    ReportCapture reports;
    // No visual has 16 alpha bits: the window gets the best there is.
    PlatPixelFormat format = {24, 16, 16, 0, 1, 1};
    PlatWindow *window = platCreateWindow("TACK (FSAA)", "TACK", PLAT_STYLE_POPUP, 0, 0, 64, 64, &format, tackWindowProc);
    ASSERT_NE(window, nullptr);
    auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(platGetProcAddress("wglChoosePixelFormatARB"));
    const int attribs[] = {WGL_ALPHA_BITS_ARB, 8, WGL_DEPTH_BITS_ARB, 16, 0, 0};
    const float floats[2] = {0, 0};
    int chosen = 0;
    unsigned found = 0;
    ASSERT_EQ(choose(window, attribs, floats, 1, &chosen, &found), 1);
    EXPECT_EQ(found, 1u);
    PlatContext *context = platCreateContext(window);
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(platMakeCurrent(window, context));
    GLint alphaBits = -1;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    tackCheckAlpha();
    // The check reports exactly when the framebuffer it got has no alpha.
    std::vector<std::string> expected;
    if (alphaBits == 0) expected = {"Failed to initialize 32bpp mode (framebuffer alpha channel is required)"};
    EXPECT_EQ(reports.fatals(), expected);
    platMakeCurrent(nullptr, nullptr);
    platDeleteContext(context);
    platDestroyWindow(window);
}
