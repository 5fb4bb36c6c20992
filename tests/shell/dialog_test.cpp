// The set-up dialog's logic without a display: the mode filter, entry texts and results.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "shell/dialog.h"
#include "support/report_capture.h"

namespace {

// Builds a mode from zeroed memory, so fields not set here read 0. The fixed device name is the
// "DISPLAY1" the expected entry texts begin with, and a rate left out is 60 Hz.
PlatDisplayMode mode(int width, int height, int bits, int hertz = 60) {
    PlatDisplayMode m = {};
    std::strcpy(m.deviceName, "DISPLAY1");
    m.width = width;
    m.height = height;
    m.bitsPerPixel = bits;
    m.refreshRate = hertz;
    return m;
}

// A fake display for the enumeration.
std::vector<PlatDisplayMode> fakeModes;
// Uses the index into fakeModes as the mode number and answers false past the end, which tells the
// caller that the list is over. On false, out is left untouched.
bool enumerateFake(int number, PlatDisplayMode *out) {
    if (number < 0 || number >= static_cast<int>(fakeModes.size())) return false;
    *out = fakeModes[number];
    return true;
}

} // namespace

// Without the override both 640 x 360 and 1920 x 1080 are listed, while 639 x 480, 640 x 350 and
// 1920 x 1200 are not. The override lifts the size limits but not the depth: 24 and 31 bits stay
// out, 64 is in, so 32 is a minimum and not an exact match.
TEST(DialogFilter, BoundsDepthAndOverride) {
    struct Case {
        int width, height, bits;
        bool listed, listedWithOverride;
    } cases[] = {
        {1920, 1080, 32, true, true},   {1280, 1024, 32, true, true},  {800, 600, 32, true, true},
        {640, 360, 32, true, true},     {1920, 1200, 32, false, true}, {2560, 1440, 32, false, true},
        {640, 350, 32, false, true},    {639, 480, 32, false, true},   {1024, 768, 16, false, false},
        {1024, 768, 24, false, false},  {1024, 768, 31, false, false}, {1024, 768, 64, true, true},
    };
    for (const Case &c : cases) {
        PlatDisplayMode m = mode(c.width, c.height, c.bits);
        EXPECT_EQ(tackDialogModeListed(m, false), c.listed) << c.width << "x" << c.height << "@" << c.bits;
        EXPECT_EQ(tackDialogModeListed(m, true), c.listedWithOverride) << c.width << "x" << c.height << "@" << c.bits;
    }
}

TEST(DialogFilter, EntryText) {
    char text[256];
    tackDialogEntryText(mode(1024, 768, 32, 75), text);
    EXPECT_STREQ(text, "DISPLAY1: 1024 x 768, 32 bpp 75 Hz");
}

TEST(DialogFilter, ListKeepsEnumerationOrderAndNumbers) {
    // Mode 0 is too large and mode 1 too shallow, so numbers 2 and 3 remain: an entry keeps its
    // enumeration number, not its place in the list.
    fakeModes = {mode(2560, 1440, 32), mode(1024, 768, 16), mode(1920, 1080, 32), mode(800, 600, 32, 75)};
    std::vector<DialogModeEntry> listed = tackDialogListModes(enumerateFake, false);
    // Stops the test here if the count is wrong, because the next lines index the entries.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].number, 2);
    EXPECT_EQ(listed[1].number, 3);
    EXPECT_STREQ(listed[1].text, "DISPLAY1: 800 x 600, 32 bpp 75 Hz");
    // The override brings back mode 0 but not the 16-bit mode 1.
    EXPECT_EQ(tackDialogListModes(enumerateFake, true).size(), 3u);
}

TEST(DialogFilter, NoSuitableModeIsFatal) {
    ReportCapture capture;
    // Both sizes are acceptable and the override is on, so depth alone empties the list.
    fakeModes = {mode(1024, 768, 16), mode(640, 480, 16)};
    EXPECT_TRUE(tackDialogListModes(enumerateFake, true).empty());
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"Could not find any suitable display modes"});
}

TEST(DialogResults, AspectAndLetterbox) {
    struct Case {
        int item;
        float aspect, letterbox;
    } cases[] = {{0, 1.3333334f, 0.75f}, {1, 1.6f, 0.9f}, {2, 1.7777778f, 1.0f}};
    // The letterbox scale is the aspect divided by 16:9: 1.6 / 1.7777778 is 0.9.
    for (const Case &c : cases) {
        ASSERT_TRUE(tackDialogApplyAspect(c.item));
        EXPECT_EQ(displayAspect, c.aspect);
        EXPECT_FLOAT_EQ(letterboxScale, c.letterbox);
    }
    ReportCapture capture;
    // One past the last item: refused, with a single fatal report.
    EXPECT_FALSE(tackDialogApplyAspect(3));
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"Error 9218"});
}
