// The glowing balls. A ball is traced per pixel as a true sphere: a coarse sphere around it
// (every fourth ring and slice of the sphere's grid, grown to hold the whole ball) marks its
// pixels, and the shader finds where the ray through each meets the ball. A few hundred
// triangles instead of thousands far smaller than a pixel, each of which costs the rasteriser
// a whole block of pixels. A ball that reaches the eye is drawn from the sphere itself.
#pragma once

#include <cstdint>

#include "engine/geometry/mesh.h"
#include "engine/gl/shaders.h"

// The triangle list of the coarse sphere over the vertex grid of a sphere made by
// tackMakeSphere(slices, stacks); slices and stacks must be multiples of 4.
void build_ball_proxy(const Mesh *sphere, int32_t slices, int32_t stacks);

// Whether the ball of radius around centre lies clear of the eye under modelview (column-major):
// at least twice its radius in front of it, and its coarse sphere beyond the near plane at
// znear. NaN anywhere gives false.
bool ball_clear_of_eye(const float modelview[16], Vec3 centre, float radius, float znear);

// Draws the unit sphere under the current modelview traced by program ("plasmasphere"), which
// must be in use: its near side, then its far side, each through the coarse sphere with mode.
// Without the coarse sphere's list it draws nothing.
void draw_traced_ball(const Mesh *sphere, ShaderProgram program, uint32_t mode);

// Triangles of the coarse sphere.
int32_t ball_proxy_triangles();
