// The extension-string matcher on arbitrary lists and names.
#include <cstring>
#include <string>

#include "engine/gl/extensions.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The input is "name\nlist"; both become C strings of their own.
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t split = input.find('\n');
    std::string name = input.substr(0, split);
    std::string list = split == std::string::npos ? std::string() : input.substr(split + 1);
    bool found = tackExtensionListHas(list.c_str(), name.c_str());
    // Cross-check against a plain split of the list at its spaces. Both strings end at their
    // first NUL, as the C strings the matcher sees do. An empty name is never an extension,
    // even where a doubled or trailing space leaves an empty token.
    std::string cName(name.c_str()), cList(list.c_str());
    bool expected = false;
    if (!cList.empty() && !cName.empty()) {
        size_t start = 0;
        for (;;) {
            size_t end = cList.find(' ', start);
            if (cList.substr(start, end == std::string::npos ? std::string::npos : end - start) == cName)
                expected = true;
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    if (found != expected) __builtin_trap();
    return 0;
}
