// Stand-in for the show until its content and frame land: a few loading steps and a frame
// whose colour follows the pattern position, so that the clock can be seen to run.
#include <cmath>

#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "show/show.h"

RenderTarget *warmup_target = nullptr;
Texture *logo_tex[3] = {nullptr, nullptr, nullptr};

void setup_content() { warmup_target = tackCreateTarget(64, 64, 0); }

void render_frame(float p, double) {
    tackResetState(false);
    tackSetViewport();
    float phase = p - std::floor(p);
    glClearColor(0.1f + 0.4f * phase, 0.2f, 0.5f - 0.4f * phase, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void draw_logo_fade(const Texture *, float, float) {}
