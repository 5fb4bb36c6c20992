// Off-screen rendering through framebuffer objects: the RenderTarget record and its
// builders, the completeness check, the stack of 256 targets whose bottom entry is the
// window, and drawing a target's colour texture over the screen.
#pragma once

#include <cstdint>

#include "engine/gl/glprocs.h"

// The most colour outputs a target can have.
constexpr int TARGET_MAX_OUTPUTS = 4;

struct RenderTarget {
    GLuint fbo;         // 0 means the window
    GLuint depthBuffer; // depth renderbuffer of a colour target
    GLuint colorTex;    // on colour attachment 0; 0 for a depth-only target
    GLuint colorTex2;   // on colour attachment 1; 0 unless the target has two outputs
    GLuint depthTex;    // depth texture of a depth-only target
    int32_t width, height;
    GLuint moreTex[TARGET_MAX_OUTPUTS - 2]; // on colour attachments 2 and up; 0 past the last output
};

constexpr int TARGET_STACK_SIZE = 256;

// Puts the window's pseudo-target (fbo 0, the render size) at the bottom of the stack.
void tackInitTargetStack(int32_t width, int32_t height);

struct ShadowMap {
    RenderTarget *target;       // depth-only
    float lightModelview[16];   // column-major, as glGetFloatv returns it
    float lightProjection[16];
};

void tackCheckFramebuffer();
// Only the no-mipmaps bit 0x20 of flags is read.
RenderTarget *tackCreateTarget(int32_t width, int32_t height, uint32_t flags);
RenderTarget *tackCreateTargetFormat(int32_t width, int32_t height, GLenum internalFormat, GLenum format, GLenum type);
RenderTarget *tackCreateTargetMRT(int32_t width, int32_t height, GLenum internalFormat1, GLenum format1, GLenum type1,
                                  GLenum internalFormat2, GLenum format2, GLenum type2);
// A target with count colour outputs (at most TARGET_MAX_OUTPUTS, and no more than the GL's
// draw buffers) of one format, for a pass that keeps several values a pixel; null when the GL
// cannot draw into that many at once.
RenderTarget *tackCreateTargetOutputs(int32_t width, int32_t height, int32_t count, GLenum internalFormat, GLenum format,
                                      GLenum type);
// The texture of colour output i of target, 0 where it has none.
GLuint tackTargetOutput(const RenderTarget *target, int32_t i);
RenderTarget *tackCreateDepthTarget(int32_t width, int32_t height);
ShadowMap *tackCreateShadowMap(int32_t width, int32_t height);
// Puts source's depth renderbuffer on target's framebuffer in place of target's own, so that a
// pass into target can be depth-tested against what a pass into source left. Both are colour
// targets of one size.
void tackShareDepthBuffer(RenderTarget *target, const RenderTarget *source);

void tackPushTarget(RenderTarget *target);
void tackPopTarget();
// Number of targets pushed above the window's entry.
int tackTargetDepth();
// The current target (the window's entry at depth 0).
const RenderTarget *tackTopTarget();

void tackBindTarget(const RenderTarget *target, GLenum unit, uint32_t flags);
// Draws the target's colour texture over the viewport with the mode and texture bits of flags.
void tackDrawTarget(const RenderTarget *target, float brightness, uint32_t flags);
