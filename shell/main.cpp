// The demo program: no arguments, no options; everything else is in the shell library.
#include "platform/platform.h"
#include "shell/app.h"
#include "timing/content_paths.h"

int main() {
    // Started from another folder than its own, the program still finds its content.
    platFindContentFolder(MUSIC_FILE);
    return tackRunProgram();
}
