// The show: content set-up, the frame and the logo fade, as the shell calls them.
#pragma once

#include "engine/gl/render_targets.h"
#include "engine/texture/texture.h"

extern RenderTarget *warmup_target;
extern Texture *logo_tex[3];

void setup_content();
void render_frame(float p, double row);
void draw_logo_fade(const Texture *logo, float limit, float ramp);
