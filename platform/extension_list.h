// Extension strings: space-separated names, as GL and its window systems give them. Every
// platform has it, the browser's GL layer too.
#pragma once

// True when the space-separated list (an extension string) holds exactly that name; a null
// or empty list or name never matches.
bool platExtensionListHas(const char *list, const char *name);
