// Render state and transforms: the full and short state resets, the flags word of render
// modes, the 16:9 letterboxed viewport, projections, the Camera, push and pop of state, and
// the full-screen quads that every screen-space pass draws.
#pragma once

#include <cstdint>

#include "engine/gl/core.h"
#include "engine/gl/flags.h"
#include "engine/gl/glprocs.h"

struct Camera {
    Vec3 pos, tgt, up;
    float shiftX, shiftY; // lens shift in normalised device units
    float znear, zfar;
    float fov;  // vertical, degrees
    float tilt; // roll about the view axis, degrees
};

void tackResetState(bool clear);
void tackResetPassState(bool clear);
void tackClear();
// Culling, depth, blending, alpha test and stencil from the mode bits of flags.
void tackSetMode(uint32_t flags);
// Filters and wrap of the texture bound to GL_TEXTURE_2D on the active unit, and the unit's
// coordinate generation, from the texture bits of flags.
void tackTexParams(uint32_t flags);
// The top target's size, or the letterboxed 16:9 band of the window at the bottom of the stack.
void tackSetViewport();
void tackOrtho2D();
void tackPerspective(float fov, float shiftX, float shiftY, float znear, float zfar, float tilt);
// Eye on a horizontal circle at angle half turns, looking at the origin.
Camera tackOrbitCamera(float angle, float distance);
void tackApplyCamera(const Camera &camera);
void tackPushState();
void tackPopState();
void tackBegin2D(uint32_t flags);
void tackFullscreenQuad();
void tackColorQuad(float r, float g, float b, float a, uint32_t flags);
// 2D and 3D texturing off on units 3, 2, 1, 0; unit 0 active afterwards.
void tackDisableTextures();
