// The display set-up dialog's logic in plain functions, shared by the dialog windows of
// both systems (dialog_fltk.cpp, dialog_win32.cpp): the results, the mode filter, the entry
// texts and the aspect values.
#include "shell/dialog.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/report.h"

bool tackDialogModeListed(const PlatDisplayMode &mode, bool developerOverride) {
    // Tested before the override, so a 24-bit mode is refused even with the override on.
    if (static_cast<uint32_t>(mode.bitsPerPixel) <= 31u) return false;
    if (developerOverride) return true;
    return mode.width >= 640 && mode.width <= 1920 && mode.height >= 360 && mode.height <= 1080;
}

void tackDialogEntryText(const PlatDisplayMode &mode, char text[256]) {
    std::snprintf(text, 256, "%s: %d x %d, %d bpp %d Hz", mode.deviceName, mode.width, mode.height, mode.bitsPerPixel,
                  mode.refreshRate);
}

bool tackDialogApplyAspect(int itemData) {
    static const float aspects[3] = {4.0f / 3.0f, 16.0f / 10.0f, 16.0f / 9.0f};
    if (itemData < 0 || itemData > 2) {
        tackFatal("Error 9218");
        return false;
    }
    tackSetDisplayAspect(aspects[itemData]);
    return true;
}

std::vector<DialogModeEntry> tackDialogListModes(bool (*enumerate)(int, PlatDisplayMode *), bool developerOverride) {
    std::vector<DialogModeEntry> entries;
    PlatDisplayMode mode;
    for (int number = 0; enumerate(number, &mode); number++) {
        // A skipped mode still uses up its number: if mode 0 is refused and mode 1 passes, the
        // first entry carries 1, so list position and mode number can differ.
        if (!tackDialogModeListed(mode, developerOverride)) continue;
        DialogModeEntry entry;
        entry.number = number;
        tackDialogEntryText(mode, entry.text);
        entries.push_back(entry);
    }
    if (entries.empty()) tackFatalf("Could not find any suitable display modes");
    return entries;
}
