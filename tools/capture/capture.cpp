// Offscreen rendering of the show for the capture program.
#include <cstdio>

#include "engine/gl/extensions.h"
#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "platform/platform.h"
#include "shell/app.h"
#include "shell/dialog.h"
#include "shell/window.h"
#include "show/show.h"
#include "sync/data.h"
#include "timing/show_tracks.h"
#include "tools/capture/capture.h"

namespace {

constexpr float PICTURE_ASPECT = 16.0f / 9.0f;
constexpr const char *SYNC_PREFIX = "data/sync";

// Null until capture_start has set up the tracks, which capture_render reads, so that must succeed
// first.
SyncDevice *captureSync = nullptr;

} // namespace

bool capture_start(const CaptureOptions &options) {
    // Comes first because the GL setup below needs a current context.
    PlatWindow *window = platCreateHiddenGLWindow(options.width, options.height);
    if (!window) return false;
    tackWindow = window;
    fullscreenFlag = 0;
    renderWidth = options.width;
    renderHeight = options.height;
    // The picture is composed at 16:9 and letterboxed into a frame of any other shape.
    displayAspect = static_cast<float>(options.width) / options.height;
    // 1 for a 16:9 frame; 640x480 gives 1.333 / 1.778 = 0.75.
    letterboxScale = displayAspect / PICTURE_ASPECT;
    tackLoadAllProcs(options.width, options.height);
    tackInitFBO();
    tackInitGLSL();
    tackCheckAlpha();
    setup_content();
    startupCounter += 1;
    // The warm-up frame of the demo, before any track is bound: it fills the same once-only
    // tables from the same random state, so captured frames match the demo's.
    tackResetState(true);
    // The warm-up frame goes to its own target and is discarded; only its side effects are wanted.
    tackPushTarget(warmup_target);
    render_frame(0.0f, 0.0);
    tackPopTarget();
    glFinish();
    captureSync = sync_device_new(SYNC_PREFIX);
    if (!captureSync) return false;
    // Fills showTracks in table order, the order in which the TRACK_ constants index it.
    for (int i = 0; i < SHOW_TRACK_COUNT; i++)
        showTracks[i] = sync_track_lookup(captureSync, showTrackTable[i].name);
    return true;
}

unsigned capture_render(double row) {
    // Clears errors left from before, so the code returned at the end belongs to this frame.
    while (glGetError() != GL_NO_ERROR) {
    }
    // 1/64 of a row: row 128 becomes 2.0.
    float p = static_cast<float>(row * 0.015625);
    set_fixed_row(row);
    render_frame(p, row);
    int index = sync_int(showTracks[TRACK_LOGO_NUM], row);
    float level = sync_float(showTracks[TRACK_LOGO_BR], row);
    // The track's value is data and may name no logo, so it is checked against the table's bounds
    // before indexing.
    if (level > 0 && index >= 0 && index < LOGO_COUNT) draw_logo_fade(logo_tex[index], level, 16.0f);
    glFinish();
    return glGetError();
}

void capture_read(std::vector<uint8_t> *pixels) {
    // Widened before multiplying, so the product is formed in size_t: 640x360 takes 691200 bytes.
    pixels->resize(static_cast<size_t>(renderWidth) * renderHeight * 3);
    glReadBuffer(GL_BACK);
    // The default alignment of 4 pads rows: at width 854 a row of 2562 bytes would take 2564 and
    // run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, renderWidth, renderHeight, GL_RGB, GL_UNSIGNED_BYTE, pixels->data());
}

bool sink_write(const FrameSink &sink, int64_t frame, const uint8_t *pixels) {
    switch (sink.kind) {
    case SINK_NONE:
        return true;
    case SINK_PNG: {
        char path[4096];
        // Frame 42 becomes prefix-000042.png; numbers beyond six digits just widen the name.
        int n = std::snprintf(path, sizeof path, "%s-%06lld.png", sink.prefix, static_cast<long long>(frame));
        // A name cut to fit would write to another file, so it counts as a failure.
        if (n < 0 || n >= static_cast<int>(sizeof path)) return false;
        return write_png(path, sink.width, sink.height, pixels);
    }
    }
    return false;
}
