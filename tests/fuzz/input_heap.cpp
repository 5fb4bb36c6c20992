// What an input left behind when a fatal report ended it: the heap blocks and display lists
// the engine made during the input, through link-time wrappers of the calls that make them.
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/gl/glprocs.h"
#include "fuzz_support.h"

namespace {

// What the engine allocated since fuzzBeginInput and has not released; written by the
// wrappers below, only while `tracking` is on (frees are always seen).
bool tracking = false;
std::unordered_set<void *> *liveBlocks = nullptr;
std::vector<std::pair<GLuint, GLsizei>> *madeLists = nullptr;

void noteBlock(void *block) {
    if (tracking && block) liveBlocks->insert(block);
}

} // namespace

// The heap wrappers: the engine's references to these functions are redirected here at link
// time (-Wl,--wrap=...); the GL driver's and the C++ runtime's own allocations are not.
extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void __real_free(void *block);
GLuint __real_glGenLists(GLsizei range);

void *__wrap_malloc(size_t size) {
    void *block = __real_malloc(size);
    noteBlock(block);
    return block;
}

void *__wrap_calloc(size_t count, size_t size) {
    void *block = __real_calloc(count, size);
    noteBlock(block);
    return block;
}

void *__wrap_realloc(void *block, size_t size) {
    bool held = block && liveBlocks && liveBlocks->erase(block) > 0;
    void *moved = __real_realloc(block, size);
    if (moved) noteBlock(moved);
    else if (held && size) liveBlocks->insert(block); // a failed realloc keeps the old block
    return moved;
}

void __wrap_free(void *block) {
    if (block && liveBlocks) liveBlocks->erase(block);
    __real_free(block);
}

GLuint __wrap_glGenLists(GLsizei range) {
    GLuint first = __real_glGenLists(range);
    if (tracking && first) madeLists->push_back({first, range});
    return first;
}
}

void fuzzBeginInput() {
    if (!liveBlocks) {
        liveBlocks = new std::unordered_set<void *>;
        madeLists = new std::vector<std::pair<GLuint, GLsizei>>;
    }
    liveBlocks->clear();
    madeLists->clear();
    tracking = true;
}

void fuzzEndInput(bool endedByReport) {
    tracking = false;
    fuzzGuardActive = false;
    if (!liveBlocks) return;
    if (endedByReport) {
        for (void *block : *liveBlocks) __real_free(block);
        for (auto [first, range] : *madeLists) glDeleteLists(first, range);
    }
    liveBlocks->clear();
    madeLists->clear();
}

