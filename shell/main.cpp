// The demo program: no arguments, no options; everything else is in the shell library.
#include "platform/platform.h"
#include "shell/app.h"

int main() {
    // Started from another folder than its own, the program still finds its content.
    platFindContentFolder("data");
    return tackRunProgram();
}
