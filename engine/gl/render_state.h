// Render state and transforms: the full and short state resets, the flags word of render
// modes, the 16:9 letterboxed viewport, projections, the Camera, push and pop of state, and
// the full-screen quads that every screen-space pass draws.
#pragma once

#include <cstdint>

#include "engine/gl/core.h"
#include "engine/gl/glprocs.h"

// Mode bits of the flags word (texture bits are in engine/texture/texture.h; they never overlap).
constexpr uint32_t TACK_NOCULL = 0x40;
constexpr uint32_t TACK_CULLFRONT = 0x80;
constexpr uint32_t TACK_NODEPTH = 0x100;
constexpr uint32_t TACK_NODEPTHWRITE = 0x200;
constexpr uint32_t TACK_ADD = 0x400;
constexpr uint32_t TACK_INVMUL = 0x800;
constexpr uint32_t TACK_MUL = 0x1000;
constexpr uint32_t TACK_ALPHA = 0x2000;
constexpr uint32_t TACK_INVALPHA = 0x4000;
constexpr uint32_t TACK_ALPHAADD = 0x8000;
constexpr uint32_t TACK_SCREEN = 0x40000;
constexpr uint32_t TACK_INVDSTADD = 0x80000;
constexpr uint32_t TACK_STENCILDECR = 0x200000;
constexpr uint32_t TACK_EXCLUSION = 0x10000000;
constexpr uint32_t TACK_DSTALPHA = 0x20000000;
constexpr uint32_t TACK_INVDSTALPHA = 0x40000000;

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
void tackSetMode(uint32_t flags);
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
