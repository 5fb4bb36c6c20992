// setenv, unsetenv and mkdtemp on Windows, for the tests.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <direct.h>
#include <io.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/posix_win32.h"

int setenv(const char *name, const char *value, int overwrite) {
    if (!overwrite && std::getenv(name)) return 0;
    // The C runtime cannot hold an empty variable and removes it from the system's block
    // too, so the system's own (which may be empty) is set last.
    if (_putenv_s(name, value) != 0 && *value) return -1;
    return SetEnvironmentVariableA(name, value) ? 0 : -1;
}

int unsetenv(const char *name) {
    SetEnvironmentVariableA(name, nullptr);
    return _putenv_s(name, "") == 0 ? 0 : -1;
}

char *mkdtemp(char *pattern) {
    size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) return nullptr;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; attempt++) {
        unsigned value = GetCurrentProcessId() * 7919u + GetTickCount() + counter++ * 104729u;
        for (int i = 0; i < 6; i++, value /= 36) pattern[length - 6 + i] = "abcdefghijklmnopqrstuvwxyz0123456789"[value % 36];
        if (_mkdir(pattern) == 0) return pattern;
    }
    return nullptr;
}
