// Extension strings (see extension_list.h).
#include "platform/extension_list.h"

#include <cstring>

bool platExtensionListHas(const char *list, const char *name) {
    // An empty name would match the empty token after a trailing or doubled space.
    if (!list || !name || !*list || !*name) return false;
    size_t nameLength = std::strlen(name);
    const char *token = list;
    for (;;) {
        const char *end = std::strchr(token, ' ');
        size_t length = end ? static_cast<size_t>(end - token) : std::strlen(token);
        if (length == nameLength && std::memcmp(token, name, length) == 0) return true;
        if (!end) return false;
        token = end + 1;
    }
}
