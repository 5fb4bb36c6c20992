// Which OpenGL entry points a context provides: a lookup in the generated table.
#include "platform/gl_names.h"

#include <cstdio>
#include <cstring>

#include "platform/extension_list.h"

namespace {

// Binary-searches a sorted table for an entry point's provider, then tests a core provider against
// the context's version string and any other against its extension string.
struct GLName {
    const char *name;
    const char *provider;
};

// Sorted by name (strcmp order); made by gl_names.cmake.
const GLName names[] = {
#include "gl_names.inc"
};
constexpr int NAME_COUNT = sizeof names / sizeof names[0];

} // namespace

const char *platGLProvider(const char *name) {
    if (!name) return nullptr;
    int low = 0, high = NAME_COUNT;
    // A listed name stays within low up to but excluding high; an empty range means it is absent.
    while (low < high) {
        int middle = (low + high) / 2;
        int order = std::strcmp(names[middle].name, name);
        if (order == 0) return names[middle].provider;
        if (order < 0) low = middle + 1;
        else high = middle;
    }
    return nullptr;
}

bool platGLProvides(const char *name, const char *version, const char *extensions) {
    const char *provider = platGLProvider(name);
    if (!provider) return false;
    int needMajor = 0, needMinor = 0;
    // "GL_VERSION_1_2" yields both numbers; "GL_ARB_multitexture" fails at the literal prefix,
    // yields none and goes to the extension test.
    if (std::sscanf(provider, "GL_VERSION_%d_%d", &needMajor, &needMinor) == 2) {
        int major = 0, minor = 0;
        if (!version || std::sscanf(version, "%d.%d", &major, &minor) != 2) return false;
        // The minor number counts only when the majors are equal: 2.1 satisfies 1.4.
        return major > needMajor || (major == needMajor && minor >= needMinor);
    }
    return platExtensionListHas(extensions, provider);
}
