// Off-screen rendering of the show for the capture and the benchmark.
#include "tools/capture/offscreen.h"

#include <signal.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/report.h"
#include "base/window.h"
#include "engine/gl/core.h"
#include "engine/gl/extensions.h"
#include "engine/gl/heap.h"
#include "engine/gl/probes.h"
#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "engine/particles/particles.h"
#include "engine/texture/procedural.h"
#include "platform/platform.h"
#include "show/effects.h"
#include "show/show.h"
#include "sync/data.h"
#include "timing/content_paths.h"
#include "timing/music.h"
#include "timing/show_tracks.h"

namespace {

// Draws of the engine's random sequence that the film grain takes each frame; the frame's
// other draw (the occlusion's) starts from the grain's state, so the grain's alone carries on.
constexpr int64_t GRAIN_DRAWS_PER_FRAME = 2;

// Reports go to the terminal: a program that runs unattended must not wait on a message box,
// and a fatal report ends it with a failure code rather than the demo's 0.
int report_to_terminal(TackReportKind kind, const char *text) {
    std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name,
                 kind == TACK_REPORT_FATAL ? "fatal" : "warning", text);
    if (kind == TACK_REPORT_FATAL) std::exit(1);
    return 0;
}

// The sprites' random rotations are drawn from the engine's random sequence when the first
// sprite is built. Building one here, from the state the warm-up left, keeps them from
// depending on which frame of a run first shows sprites, so a run that starts partway (a
// segment) renders every frame as a run from the start does. Nothing is drawn.
void fill_sprite_tables() {
    const int32_t first = 0;
    const Vec3 origin = {0, 0, 0};
    const SpriteSource source = {&origin, nullptr, nullptr, nullptr, 1.0f, 1.0f, 0, {1, 0, 0}, {0, 1, 0}};
    float corners[12], texcoords[8], colors[16];
    tackSpriteCorners(&first, 1, source, corners, texcoords, colors);
}

} // namespace

float aspect_ratio(AspectChoice aspect) {
    switch (aspect) {
    case ASPECT_4_3: return 4.0f / 3.0f;
    case ASPECT_16_10: return 16.0f / 10.0f;
    case ASPECT_16_9: break;
    }
    return 16.0f / 9.0f;
}

bool capture_start(int32_t width, int32_t height, AspectChoice aspect, StartTimes *times) {
    double start = platSeconds();
    tackTuneHeap();
    tackSetReportSink(report_to_terminal);
    PlatWindow *window = platCreateHiddenGLWindow(width, height);
    if (!window) return false;
    // The dialog's results for that monitor shape: the 16:9 picture in a band of the frame.
    tackUseWindow(window, width, height, aspect_ratio(aspect));
    // The frames are read from the window's back buffer, composed there as the demo's are.
    tackCheckAlpha();
    // The demo's warm-up frame comes before any track is bound: it fills the same once-only
    // tables from the same random state, so captured frames match the demo's.
    ShowStartTimes done;
    start_show_without_dialog(&done);
    fill_sprite_tables();
    if (!bind_show_tracks(SYNC_PREFIX)) return false;
    if (times) *times = {done.engine - start, done.content - done.engine, platSeconds() - done.content};
    return true;
}

unsigned capture_render(double row) {
    while (glGetError() != GL_NO_ERROR) {
    }
    set_fixed_row(row);
    render_frame(pattern_position(row), row);
    tackProbeBegin(PROBE_LOGO);
    fade_logo_at(row);
    tackProbeEnd(PROBE_LOGO);
    glFinish();
    return glGetError();
}

void capture_read(std::vector<uint8_t> *pixels) {
    pixels->resize(static_cast<size_t>(renderWidth) * renderHeight * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, renderWidth, renderHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels->data());
}

void capture_skip_frames(int64_t frames) {
    if (frames <= 0) return;
    tackRandState = grain_seed;
    for (int64_t i = 0; i < frames * GRAIN_DRAWS_PER_FRAME; i++) tackRand();
    grain_seed = tackRandState;
}

int64_t capture_frame_count(int32_t firstRow, int32_t lastRow, double fps) {
    double span = (lastRow - firstRow) * fps / ROWS_PER_SECOND;
    // A whisker of tolerance so that a last row that falls exactly on a frame keeps it.
    return static_cast<int64_t>(std::floor(span + 1e-9)) + 1;
}

double capture_frame_row(int32_t firstRow, double fps, int64_t k) {
    return firstRow + static_cast<double>(k) * ROWS_PER_SECOND / fps;
}

volatile sig_atomic_t stopRequested = 0;

namespace {
void request_stop(int) { stopRequested = 1; }
} // namespace

void catch_stop_signals() {
    struct sigaction action = {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
