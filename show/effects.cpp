// Screen-space effects.
#include "show/effects.h"

#include <algorithm>
#include <cmath>

#include "base/window.h"
#include "engine/gl/core.h"
#include "engine/gl/extensions.h"
#include "engine/gl/probes.h"
#include "engine/gl/render_state.h"
#include "engine/gl/shaders.h"
#include "show/content.h"

// Texture flags of the samplers below.
constexpr uint32_t LINEAR_REPEAT = TACK_NOMIPMAP;
constexpr uint32_t NEAREST_REPEAT = TACK_NOMIPMAP | TACK_NEAREST;
constexpr uint32_t LINEAR_CLAMP = TACK_NOMIPMAP | TACK_CLAMP;
constexpr uint32_t NEAREST_CLAMP = TACK_NOMIPMAP | TACK_CLAMP | TACK_NEAREST;
// A target read at the centres of its own texels by a pass of the same size: linear filtering
// would hand back the texel itself, the nearest texel costs a quarter of the reads.
constexpr uint32_t SAME_SIZE = NEAREST_CLAMP;

uint32_t grain_seed = 143613;

namespace {

void push_matrices() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

void pop_matrices() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// Only the last pass clears: its target may be the window, whose letterbox bands nothing
// else draws. Every other pass draws one opaque quad over the whole of its target, which
// leaves nothing of a clear, and so does this one inside the viewport: only the bands
// outside it are cleared.
void clear_outside_viewport() {
    tackSetViewport();
    const RenderTarget *top = tackTopTarget();
    int32_t width = top->width, height = top->height;
    GLint v[4];
    glGetIntegerv(GL_VIEWPORT, v);
    const GLint bands[4][4] = {{0, 0, width, v[1]},
                               {0, v[1] + v[3], width, height - (v[1] + v[3])},
                               {0, v[1], v[0], v[3]},
                               {v[0] + v[2], v[1], width - (v[0] + v[2]), v[3]}};
    glClearColor(0, 0, 0, 0);
    glEnable(GL_SCISSOR_TEST);
    for (const GLint *band : bands) {
        if (band[2] <= 0 || band[3] <= 0) continue;
        glScissor(band[0], band[1], band[2], band[3]);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

} // namespace

int32_t glow_radius(float rad) {
    double radius = static_cast<double>(renderWidth) / rad;
    // Division by zero, a negative or NaN divisor, or a blur wider than the picture: no blur.
    if (!(radius >= 0.0) || radius > renderWidth) return 0;
    return static_cast<int32_t>(radius);
}

int32_t glow_second_radius(int32_t radius, int32_t halfHeight, int32_t srcHeight) {
    return static_cast<int32_t>(static_cast<double>(radius) * halfHeight / srcHeight);
}

void draw_ssao(const RenderTarget *scene, const Texture *noise, float t, float ballsize, float darken) {
    push_matrices();
    tackResetState(false);
    tackBegin2D(TACK_NODEPTH);
    // Where the scene drew only the sky (no depth written), the term is "open": those pixels
    // lie far behind everything, where the shader answers 1 as well. The target shares the
    // scene's depth buffer, and the quad lies at the far plane with GL_GREATER, so the
    // rasteriser drops such pixels in whole blocks instead of shading them.
    if (scene->depthBuffer && tackTopTarget()->depthBuffer == scene->depthBuffer) {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_GREATER);
        glTranslatef(0, 0, 1);
    }
    glUseProgramObjectARB(ssao_program);
    set_uniform1f(ssao_program, "t", t);
    set_uniform1f(ssao_program, "ballsize", ballsize);
    set_uniform1f(ssao_program, "darken", darken);
    set_uniform2f(ssao_program, "pixel", 1.0f / scene->width, 1.0f / scene->height);
    tackBindSampler(ssao_program, "depthtex", scene->colorTex2, 0, GL_TEXTURE_2D, NEAREST_CLAMP);
    tackBindSampler(ssao_program, "noise", texture_id(noise), 1, GL_TEXTURE_2D, NEAREST_REPEAT);
    tackFullscreenQuad();
    glUseProgramObjectARB(0);
    pop_matrices();
}

void grain_placement(float scale[2], float shift[2]) {
    float sx = static_cast<float>(renderWidth) / grain_tex->width;
    float sy = static_cast<float>(renderHeight) / grain_tex->height;
    tackRandState = grain_seed;
    float r1 = tackRandf();
    float r2 = tackRandf();
    grain_seed = tackRandState;
    // The texture's own scale, then the picture's, then the shift, as matrices would apply them.
    scale[0] = grain_tex->scaleS * sx;
    scale[1] = grain_tex->scaleT * sy;
    shift[0] = scale[0] * r1;
    shift[1] = scale[1] * r2;
}

void draw_ssaocombine(const RenderTarget *scene, const RenderTarget *ssao) {
    push_matrices();
    tackResetState(false);
    tackBegin2D(TACK_NODEPTH);
    glUseProgramObjectARB(ssaocombine_program);
    set_uniform2f(ssaocombine_program, "pixel", 1.0f / ssao->width, 1.0f / ssao->height);
    tackBindSampler(ssaocombine_program, "colortex", scene->colorTex, 0, GL_TEXTURE_2D, SAME_SIZE);
    tackBindSampler(ssaocombine_program, "ssaotex", ssao->colorTex, 1, GL_TEXTURE_2D, LINEAR_CLAMP);
    tackBindSampler(ssaocombine_program, "depthtex", scene->colorTex2, 2, GL_TEXTURE_2D, SAME_SIZE);
    // The film grain multiplies the result in the same pass; without its texture, nothing does.
    float scale[2] = {0, 0}, shift[2] = {0, 0};
    if (grain_tex) grain_placement(scale, shift);
    // Laid on at one texel a pixel, where a mipmapped read takes the first level anyway.
    tackBindSampler(ssaocombine_program, "graintex", texture_id(grain_tex), 3, GL_TEXTURE_2D,
                    (grain_tex ? grain_tex->flags : 0) | TACK_NOMIPMAP);
    set_uniform2f(ssaocombine_program, "grainscale", scale[0], scale[1]);
    set_uniform2f(ssaocombine_program, "grainshift", shift[0], shift[1]);
    set_uniform1f(ssaocombine_program, "grain", grain_tex ? 1.0f : 0.0f);
    tackFullscreenQuad();
    glUseProgramObjectARB(0);
    pop_matrices();
}

int32_t glow_taps(int32_t radius, float along, float taps[][2], int32_t capacity, float *total) {
    *total = 0.0f;
    if (radius <= 0 || radius + 2 > capacity) return 0;
    // The shader's own steps, in the same single precision.
    auto weight = [](float d, float reach) {
        float x = d / reach;
        float w = std::max(1.0f - x * x, 0.0f);
        return w * w;
    };
    float reach = static_cast<float>(radius) + 1.0f;
    float first = std::floor(along - reach - 0.5f) + 1.0f;
    int32_t count = 0;
    for (int32_t i = 0; i <= radius + 1; i++) {
        float n = first + 2.0f * static_cast<float>(i);
        float w0 = weight(n + 0.5f - along, reach);
        float w1 = weight(n + 1.5f - along, reach);
        float w = w0 + w1;
        if (!(w > 0.0f)) continue;
        taps[count][0] = n + 0.5f + w1 / w - along;
        taps[count][1] = w;
        *total += w;
        count++;
    }
    return count;
}

namespace {

// The shader's room for shared fetches ("tap" in data/blur.fs).
constexpr int32_t BLUR_TAPS = 64;

// Where the first pixel of a pass lies along the blur, in source texels, when every pixel lies
// there plus a whole number of texels: the source a whole number of times as long as the
// target. -1 when the pixels lie at different places between texels.
float shared_position(int32_t sourceLength, int32_t targetLength, float scale) {
    if (scale != 1.0f || targetLength <= 0 || sourceLength % targetLength != 0) return -1.0f;
    return 0.5f * static_cast<float>(sourceLength / targetLength);
}

// One direction of the glow blur from source into target (the shader cuts by minus only in
// the horizontal direction). along as from shared_position.
void blur_pass(RenderTarget *target, GLuint source, float dx, float dy, int32_t radius, float minus, float along) {
    tackPushTarget(target);
    tackResetState(false);
    tackBegin2D(TACK_NODEPTH);
    tackDisableTextures();
    glUseProgramObjectARB(blur_program);
    tackBindSampler(blur_program, "t_color", source, 0, GL_TEXTURE_2D, LINEAR_CLAMP);
    set_uniform2f(blur_program, "direction", dx, dy);
    set_uniform1i(blur_program, "radius", radius);
    set_uniform1f(blur_program, "minus", minus);
    float taps[BLUR_TAPS][2], total = 0.0f;
    int32_t count = along >= 0.0f ? glow_taps(radius, along, taps, BLUR_TAPS, &total) : 0;
    set_uniform1i(blur_program, "taps", count);
    if (count > 0) glUniform2fvARB(glGetUniformLocationARB(blur_program, "tap"), count, &taps[0][0]);
    set_uniform1f(blur_program, "tap_total", total);
    tackFullscreenQuad();
    glUseProgramObjectARB(0);
    tackPopTarget();
}

} // namespace

void draw_glow(const RenderTarget *src, RenderTarget *half, RenderTarget *halfB, float scale, int32_t radius,
               float minus) {
    push_matrices();
    blur_pass(half, src->colorTex, scale / src->width, 0.0f, radius, minus,
              shared_position(src->width, half->width, scale));
    blur_pass(halfB, half->colorTex, 0.0f, scale / half->height, glow_second_radius(radius, half->height, src->height),
              minus, shared_position(half->height, halfB->height, scale));
    pop_matrices();
}

void draw_glow_mix(const RenderTarget *glow, const RenderTarget *sharp, float glowBr, float sharpBr) {
    // Into [0, 1] as the fixed-function colour clamps; a NaN weight counts as 0.
    auto unit = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
    push_matrices();
    tackResetState(false);
    tackBegin2D(TACK_NODEPTH);
    glUseProgramObjectARB(glowmix_program);
    tackBindSampler(glowmix_program, "glow", glow->colorTex, 0, GL_TEXTURE_2D, LINEAR_CLAMP);
    tackBindSampler(glowmix_program, "sharp", sharp->colorTex, 1, GL_TEXTURE_2D, SAME_SIZE);
    set_uniform1f(glowmix_program, "glowbr", unit(glowBr));
    set_uniform1f(glowmix_program, "sharpbr", unit(sharpBr));
    tackFullscreenQuad();
    glUseProgramObjectARB(0);
    pop_matrices();
}

void draw_dstrukt(const RenderTarget *src, float blockpow, float sinpow, float linepow, float colorsep, float time) {
    push_matrices();
    tackResetState(false);
    clear_outside_viewport();
    tackBegin2D(TACK_NODEPTH);
    // Without blocks and torn lines their terms add zeros: the program without them gives the
    // same picture.
    ShaderProgram program = dstrukt_program;
    if (blockpow == 0.0f && linepow == 0.0f && dstrukt_steady_program) program = dstrukt_steady_program;
    glUseProgramObjectARB(program);
    tackBindSampler(program, "t_color", src->colorTex, 0, GL_TEXTURE_2D, LINEAR_CLAMP);
    tackBindSampler(program, "t_noise", texture_id(noise_tex), 1, GL_TEXTURE_2D, NEAREST_REPEAT);
    set_uniform1f(program, "blockpow", blockpow);
    set_uniform1f(program, "sinpow", sinpow);
    set_uniform1f(program, "linepow", linepow);
    set_uniform1f(program, "colorsep", colorsep);
    set_uniform1f(program, "time", time);
    tackFullscreenQuad();
    glUseProgramObjectARB(0);
    pop_matrices();
}

void draw_logo_fade(const Texture *logo, float limit, float ramp) {
    if (!logo) return;
    push_matrices();
    tackBegin2D(TACK_ALPHAADD | TACK_NODEPTH);
    glUseProgramObjectARB(alphafade_program);
    tackBindSampler(alphafade_program, "t_color", logo->id, 0, GL_TEXTURE_2D, LINEAR_REPEAT);
    set_uniform1f(alphafade_program, "limit", limit);
    set_uniform1f(alphafade_program, "ramp", ramp);
    tackFullscreenQuad();
    glUseProgramObjectARB(0);
    pop_matrices();
}
