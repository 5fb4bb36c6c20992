// The set-up dialog in a browser: the page shows the choices (the monitor's aspect, full
// screen or in the page) and starts the program when Run is pressed, so the dialog only
// takes them. The one display mode is the size the page gives the picture.
#include "shell/dialog.h"

#include "base/report.h"
#include "platform/web/page.h"

int tackSetupDialog() {
    int aspect = 0;
    bool fullscreen = false;
    if (!webPageChoices(&aspect, &fullscreen)) return 0;
    std::vector<DialogModeEntry> modes = tackDialogListModes(platEnumDisplayMode, tackDeveloperOverride());
    if (modes.empty()) return 0;
    displayModeNumber = modes.front().number;
    fullscreenFlag = fullscreen ? 1 : 0;
    return tackDialogApplyAspect(aspect) ? 1 : 0;
}
