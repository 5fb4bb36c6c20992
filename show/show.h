// The show: content set-up, the frame and the logo fade, as the shell calls them. The
// pieces live in the headers below, one per topic.
#pragma once

#include "engine/gl/render_targets.h"
#include "engine/texture/texture.h"
#include "show/content.h"
#include "show/effects.h"
#include "show/frame.h"
#include "show/scene.h"

extern RenderTarget *warmup_target;
extern Texture *logo_tex[3];

void setup_content();
void render_frame(float p, double row);
void draw_logo_fade(const Texture *logo, float limit, float ramp);
