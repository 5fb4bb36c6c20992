// The show's start without the dialog, the warm-up frame and the logo fade.
#include "show/show.h"

#include "base/loading.h"
#include "base/window.h"
#include "engine/gl/extensions.h"
#include "engine/gl/render_state.h"
#include "engine/texture/procedural.h"
#include "platform/platform.h"
#include "sync/track.h"

void warmup_frame() {
    tackResetState(true);
    tackPushTarget(warmup_target);
    render_frame(0.0f, 0.0);
    tackPopTarget();
    glFinish();
}

bool fade_logo_at(double row) {
    int index = sync_int(showTracks[TRACK_LOGO_NUM], row);
    float level = sync_float(showTracks[TRACK_LOGO_BR], row);
    // A "logo.num" outside the three logos has nothing to fade.
    if (!(level > 0) || index < 0 || index >= LOGO_COUNT) return false;
    draw_logo_fade(logo_tex[index], level, 16.0f);
    return true;
}

void start_show_without_dialog(ShowStartTimes *times) {
    tackLoadAllProcs(renderWidth, renderHeight);
    tackInitFBO();
    tackInitGLSL();
    tackCreateBuiltinTextures();
    glFinish();
    double engineDone = platSeconds();
    setup_content();
    glFinish();
    double contentDone = platSeconds();
    startupCounter += 1;
    warmup_frame();
    if (times) *times = {engineDone, contentDone, platSeconds()};
}
