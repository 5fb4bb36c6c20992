// Screen-space effects: ambient occlusion, its combine with the scene colour, the film grain,
// the separable glow blur, the final distortion and the logo fade. Each draws full-screen
// quads into the target that is current when it is called.
#pragma once

#include <cstdint>

#include "engine/gl/render_targets.h"
#include "engine/texture/texture.h"

// The grain's own generator state between frames; starts at 143613.
extern uint32_t grain_seed;

// Blur radius in pixels for a "glow.rad" divisor: renderWidth / rad, truncated. A divisor
// that gives no finite radius or one wider than the picture (0, near 0, negative, NaN)
// gives 0: no blur.
int32_t glow_radius(float rad);

void draw_ssao(const RenderTarget *scene, const Texture *noise, float t, float ballsize, float darken);
// The scene colour under the occlusion term, times the film grain at this frame's place.
void draw_ssaocombine(const RenderTarget *scene, const RenderTarget *ssao);
// The grain's scale and shift for the next frame, in its texture's coordinates; moves
// grain_seed on by two draws and leaves the shared generator where they end.
void grain_placement(float scale[2], float shift[2]);
// Horizontal pass from src into half, vertical pass from half into halfB.
void draw_glow(const RenderTarget *src, RenderTarget *half, RenderTarget *halfB, float scale, int32_t radius,
               float minus);
// The blur's fetches for a pass whose pixels all lie at along (in source texels along the blur)
// plus a whole number of texels: offset from the pixel in texels and weight, as the shader
// works them out per pixel, with the weights' sum in total. Returns their count; 0 when there
// are more than capacity or the radius is 0, and the shader works them out itself.
int32_t glow_taps(int32_t radius, float along, float taps[][2], int32_t capacity, float *total);
// Second-pass radius: the first one scaled by the half target's height over the source's.
int32_t glow_second_radius(int32_t radius, int32_t halfHeight, int32_t srcHeight);
// The glow composite in one pass over the blurred image in the current target: it times
// glowBr plus the sharp image times sharpBr, as a multiply by glowBr followed by an added
// draw of the sharp target would make it, with the same 8-bit rounding at each step.
void draw_glow_mix(const RenderTarget *glow, const RenderTarget *sharp, float glowBr, float sharpBr);
void draw_dstrukt(const RenderTarget *src, float blockpow, float sinpow, float linepow, float colorsep, float time);
void draw_logo_fade(const Texture *logo, float limit, float ramp);
