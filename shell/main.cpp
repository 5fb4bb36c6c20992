// The demo program: no arguments, no options; everything else is in the shell library.
#include "shell/app.h"

int main() { return tackRunProgram(); }
