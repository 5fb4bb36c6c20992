// The few POSIX calls the tests use that the Windows C runtime lacks, for the test programs
// cross-built for Windows (included into every test source there by the build).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
// Environment changes that both getenv and the system's own lookup see.
int setenv(const char *name, const char *value, int overwrite);
int unsetenv(const char *name);
// Makes a new directory from a template ending in XXXXXX; the template's name or null.
char *mkdtemp(char *pattern);
#ifdef __cplusplus
}
#endif
