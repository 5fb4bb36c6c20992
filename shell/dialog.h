// The display set-up dialog: display mode, the monitor's aspect ratio and full-screen or
// windowed. The logic (mode filter, entry texts, results) is in plain functions that tests
// call without a display; the window itself is FLTK on Linux and a dialog resource on
// Windows.
#pragma once

#include <cstdint>
#include <vector>

#include "base/window.h" // the results: fullscreenFlag, displayModeNumber, displayAspect, letterboxScale
#include "platform/platform.h"

// Runs the dialog modally and writes its results when Run is pressed: 1 after Run, 0 after Exit.
int tackSetupDialog();

// A mode is listed when its bits per pixel are above 31 and it lies within 640..1920 x
// 360..1080, or anything when the developer override is on.
bool tackDialogModeListed(const PlatDisplayMode &mode, bool developerOverride);
// "%s: %d x %d, %d bpp %d Hz" in a text of 256 bytes.
void tackDialogEntryText(const PlatDisplayMode &mode, char text[256]);
struct DialogModeEntry {
    int number;     // the mode's number in the platform's enumeration
    char text[256]; // its entry text
};
// The listed modes in enumeration order; "Could not find any suitable display modes" when
// none passes the filter. enumerate is platEnumDisplayMode, or a fake in tests.
std::vector<DialogModeEntry> tackDialogListModes(bool (*enumerate)(int, PlatDisplayMode *), bool developerOverride);

// Writes the results for an aspect entry's item data 0, 1 or 2; false (and "Error 9218")
// for any other value.
bool tackDialogApplyAspect(int itemData);
