// The display set-up dialog as a Win32 dialog from the program's resources (template 101,
// dialog_win32.rc); its logic is in dialog.cpp. Each list call that can fail has its own
// error code.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <vector>

#include "base/report.h"
#include "shell/dialog.h"

namespace {

enum {
    DIALOG_TEMPLATE = 101,
    ID_RUN = 1001,
    ID_EXIT = 1002,
    ID_FULLSCREEN = 1003,
    ID_MODES = 1005,
    ID_ASPECTS = 1006,
};

// One aspect entry: its text and the error codes of adding it, setting its item data and
// selecting it (only the first is selected).
struct AspectEntry {
    const char *text;
    const char *addError, *dataError, *selectError;
};
const AspectEntry ASPECT_ENTRIES[3] = {
    {"4:3", "Error 7989", "Error 7619", "Error 1231"},
    {"16:10", "Error 8661", "Error 6561", nullptr},
    {"16:9", "Error 8491", "Error 9914", nullptr},
};

// Set once Run or Exit has ended the dialog, so that its destruction keeps their result.
bool dialogEnded = false;

bool failed(LRESULT result) { return result == LB_ERR || result == LB_ERRSPACE; }

BOOL initDialog(HWND dialog) {
    CheckDlgButton(dialog, ID_FULLSCREEN, BST_CHECKED);
    HWND modes = GetDlgItem(dialog, ID_MODES);
    if (!modes) tackFatal("Error 7251");
    std::vector<DialogModeEntry> entries = tackDialogListModes(platEnumDisplayMode, tackDeveloperOverride());
    for (const DialogModeEntry &entry : entries) {
        LRESULT index = SendMessageA(modes, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.text));
        if (failed(index)) tackFatal("Error 5127");
        if (SendMessageA(modes, LB_SETITEMDATA, static_cast<WPARAM>(index), entry.number) == LB_ERR)
            tackFatal("Error 1189");
        // The first listed mode is preselected, not the desktop's current one.
        if (SendMessageA(modes, LB_GETCURSEL, 0, 0) == LB_ERR &&
            SendMessageA(modes, LB_SETCURSEL, static_cast<WPARAM>(index), 0) == LB_ERR)
            tackFatal("Error 8812");
    }
    HWND aspects = GetDlgItem(dialog, ID_ASPECTS);
    if (!aspects) tackFatal("Error 6109");
    for (int data = 0; data < 3; data++) {
        const AspectEntry &entry = ASPECT_ENTRIES[data];
        LRESULT index = SendMessageA(aspects, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.text));
        if (failed(index)) tackFatal(entry.addError);
        if (SendMessageA(aspects, LB_SETITEMDATA, static_cast<WPARAM>(index), data) == LB_ERR)
            tackFatal(entry.dataError);
        if (entry.selectError && SendMessageA(aspects, LB_SETCURSEL, static_cast<WPARAM>(index), 0) == LB_ERR)
            tackFatal(entry.selectError);
    }
    return TRUE;
}

// The item data of a list's selected entry; false after the fatal report of what failed.
bool selectedData(HWND list, const char *noSelection, const char *noData, LRESULT *data) {
    LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR) tackFatal(noSelection);
    *data = SendMessageA(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    if (*data == LB_ERR) {
        tackFatal(noData);
        return false;
    }
    return true;
}

void pressRun(HWND dialog) {
    fullscreenFlag = IsDlgButtonChecked(dialog, ID_FULLSCREEN) == BST_CHECKED ? 1 : 0;
    LRESULT data = 0;
    HWND modes = GetDlgItem(dialog, ID_MODES);
    if (!modes) tackFatal("Error 9456");
    if (selectedData(modes, "Error 7678", "Error 3256", &data)) displayModeNumber = static_cast<int32_t>(data);
    HWND aspects = GetDlgItem(dialog, ID_ASPECTS);
    if (!aspects) tackFatal("Error 4589");
    if (selectedData(aspects, "Error 9822", "Error 6123", &data)) tackDialogApplyAspect(static_cast<int>(data));
    dialogEnded = true;
    EndDialog(dialog, 1);
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return initDialog(dialog);
    case WM_COMMAND:
        // Only Run and Exit close the dialog; the cancel command of the Escape key is ignored.
        if (LOWORD(wparam) == ID_RUN) pressRun(dialog);
        else if (LOWORD(wparam) == ID_EXIT) dialogEnded = true, EndDialog(dialog, 0);
        return TRUE;
    case WM_DESTROY:
        if (!dialogEnded) EndDialog(dialog, 0);
        return TRUE;
    default: return FALSE;
    }
}

} // namespace

int tackSetupDialog() {
    dialogEnded = false;
    INT_PTR result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(DIALOG_TEMPLATE), nullptr,
                                     dialogProc, 0);
    return result == 1 ? 1 : 0;
}
