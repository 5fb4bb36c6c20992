// The set-up dialog in a browser: the page shows the one choice that means something there
// (full screen or in the page) and starts the program when Run is pressed, so the dialog
// only takes it. Pixels are square in a browser and the page sizes the picture 16:9 itself,
// so the monitor's aspect is 16:9: the picture fills the canvas, and the page letterboxes
// the canvas into whatever shape the page area or the screen has. The one display mode is
// that picture's size.
#include "shell/dialog.h"

#include "base/report.h"
#include "platform/web/page.h"

constexpr int ASPECT_16_9_ITEM = 2;

int tackSetupDialog() {
    bool fullscreen = false;
    if (!webPageChoices(&fullscreen)) return 0;
    std::vector<DialogModeEntry> modes = tackDialogListModes(platEnumDisplayMode, tackDeveloperOverride());
    if (modes.empty()) return 0;
    displayModeNumber = modes.front().number;
    fullscreenFlag = fullscreen ? 1 : 0;
    return tackDialogApplyAspect(ASPECT_16_9_ITEM) ? 1 : 0;
}
