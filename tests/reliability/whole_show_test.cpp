// The show from its first row to its last, as the demo plays it after start-up: render_frame
// and the logo fade at every row, at a small size. Every frame must leave no GL error
// and, after the first few, make no heap allocation; the sanitizers of the test build stop
// the run at the first fault they see.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h> // the stack of an unexpected allocation
#endif

#include "engine/gl/core.h"
#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "show/show.h"
#include "support/alloc_count.h"
#include "support/gl_context.h"
#include "sync/data.h"
#include "sync/track.h"
#include "timing/music.h"
#include "timing/show_tracks.h"

namespace {
// Whether the stack of a counted block has been printed; the test clears it once the
// counter's own check is done, so that the first block a frame made is the one shown.
bool stackShown = true;

// True when a library other than the C and C++ runtimes is on the stack: the GL driver (and
// the compiler inside it) reaches the executable's copies of standard-library templates and
// through them operator new. Its allocations are its own business, not the frame's.
bool madeByDriver() {
    void *frames[64];
    int count = backtrace(frames, 64);
    Dl_info self;
    if (!dladdr(reinterpret_cast<void *>(&madeByDriver), &self)) return false;
    for (int i = 0; i < count; i++) {
        Dl_info info;
        if (!dladdr(frames[i], &info) || info.dli_fbase == self.dli_fbase || !info.dli_fname) continue;
        const char *runtimes[] = {"/libc.so", "/libm.so", "/libstdc++.so", "/libgcc_s.so", "/libasan.so", "/libubsan.so"};
        bool runtime = false;
        for (const char *name : runtimes) runtime = runtime || std::strstr(info.dli_fname, name);
        if (!runtime) return true;
    }
    return false;
}

// The counter's filter: a block counts unless the driver made it; the first one's stack is
// printed, where the build can.
bool madeByFrame() {
    if (madeByDriver()) return false;
#if defined(__SANITIZE_ADDRESS__)
    if (!stackShown) {
        stackShown = true;
        std::fprintf(stderr, "first heap allocation made by a frame:\n");
        __sanitizer_print_stack_trace();
    }
#endif
    return true;
}

constexpr int WIDTH = 160, HEIGHT = 90;
constexpr double LAST_ROW = 4224.0;
// Rows between frames: every whole row of the show (about two and a half minutes in the
// sanitizer build); MERIDEL_SHOW_STRIDE changes it, e.g. 2.93 for a quicker run that still
// falls on every phase of a pattern.
constexpr double DEFAULT_STRIDE = 1.0;
// Frames at the start of the run that may still fill once-only tables and buffers.
constexpr int WARM_FRAMES = 3;

double stride() {
    const char *text = std::getenv("MERIDEL_SHOW_STRIDE");
    double value = text ? std::atof(text) : 0.0;
    return value > 0 ? value : DEFAULT_STRIDE;
}

// Start-up as the demo runs it after the dialog: content, the warm-up frame before any
// track is bound, then the tracks over data/sync.
void startShow() {
    static bool started = false;
    if (started) return;
    started = true;
    start_show_without_dialog(nullptr);
    ASSERT_NE(bind_show_tracks("data/sync"), nullptr);
}

// The demo's show_frame at a row of our choosing; true when a logo was faded in.
bool showFrame(double row) {
    set_fixed_row(row);
    render_frame(pattern_position(row), row);
    bool logo = fade_logo_at(row);
    glFinish();
    return logo;
}

TEST(WholeShow, EveryFrameIsFreeOfGLErrorsAndHeapAllocations) {
    if (!tackTestGLContext(WIDTH, HEIGHT)) GTEST_SKIP() << "no GL context";
    heapAllocationCounts = madeByFrame;
    // The counter sees the engine's own allocations.
    heapCounting = true;
    void *block = tackAlloc(16);
    heapCounting = false;
    std::free(block);
    ASSERT_EQ(heapAllocations, 1);
    stackShown = false;

    startShow();
    ASSERT_FALSE(HasFatalFailure());
    while (glGetError() != GL_NO_ERROR) {
    }
    const int depth = tackTargetDepth();

    const double step = stride();
    std::vector<std::string> glErrors, allocating;
    int frames = 0, logoFrames = 0;
    // The last frame of the show is the one at row 4224.
    for (double row = 0.0;; row += step) {
        if (row > LAST_ROW) row = LAST_ROW;
        heapCounting = frames >= WARM_FRAMES;
        heapAllocations = 0;
        logoFrames += showFrame(row);
        heapCounting = false;
        GLenum error = glGetError();
        if (error != GL_NO_ERROR) glErrors.push_back("row " + std::to_string(row) + ": " + std::to_string(error));
        if (heapAllocations > 0)
            allocating.push_back("row " + std::to_string(row) + ": " + std::to_string(heapAllocations) + " blocks");
        frames++;
        if (row == LAST_ROW) break;
    }
    EXPECT_EQ(tackTargetDepth(), depth);
    EXPECT_TRUE(glErrors.empty()) << glErrors.size() << " frames with GL errors, first " << glErrors[0];
    EXPECT_TRUE(allocating.empty()) << allocating.size() << " frames allocated, first " << allocating[0];
    // All three logos fade in over the show; a run that never drew one would not test the fade.
    EXPECT_GT(logoFrames, 0);
    RecordProperty("frames", frames);
    std::printf("%d frames, %d with a logo fade, stride %.3f rows\n", frames, logoFrames, step);
}

// A damaged track file can hold any value, and the frame must survive every one of them:
// each track in turn is held at an extreme value for a frame (the others keep the show's).
TEST(WholeShow, ExtremeTrackValuesKeepTheFrameSafe) {
    if (!tackTestGLContext(WIDTH, HEIGHT)) GTEST_SKIP() << "no GL context";
    startShow();
    ASSERT_FALSE(HasFatalFailure());
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f, 1.0e-30f, -1.0f, 0.0f};
    const int depth = tackTargetDepth();
    std::vector<std::string> glErrors;
    for (int t = 0; t < SHOW_TRACK_COUNT; t++) {
        SyncTrack *kept = showTracks[t];
        for (float value : values) {
            SyncKey key = {0, value, SYNC_STEP};
            SyncTrack held = {nullptr, &key, 1};
            showTracks[t] = &held;
            while (glGetError() != GL_NO_ERROR) {
            }
            // Rows where the balls deform the hull, the tunnel and the flare show and a logo fades.
            double row = 700.0 + 97.0 * (t % 36);
            showFrame(row);
            GLenum error = glGetError();
            if (error != GL_NO_ERROR)
                glErrors.push_back(std::string(showTrackTable[t].name) + " = " + std::to_string(value) + ": " +
                                   std::to_string(error));
            showTracks[t] = kept;
        }
    }
    EXPECT_EQ(tackTargetDepth(), depth);
    for (const std::string &error : glErrors) ADD_FAILURE() << "GL error with " << error;
}

} // namespace
