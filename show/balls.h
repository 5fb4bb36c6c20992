// Detail of the glowing balls: a ball that covers few pixels is drawn from every second or
// fourth ring and slice of the sphere's grid, with the sphere's own vertices and normals, so
// that it costs a fraction of the triangles while its outline stays within about a tenth of a
// pixel of the whole sphere's.
#pragma once

#include <cstdint>

#include "engine/geometry/mesh.h"

// Triangle lists over the vertex grid of a sphere made by tackMakeSphere(slices, stacks) for
// every second and every fourth grid line; slices and stacks must be multiples of 4.
void build_ball_detail(const Mesh *sphere, int32_t slices, int32_t stacks);

// Grid step (1, 2 or 4) for a ball whose outline spans radiusPixels from its centre on screen.
int32_t ball_detail_step(float radiusPixels);

// Radius in pixels of the ball of radius around centre under the current camera: modelview
// and projection (column-major) and the viewport's size in pixels; infinity when the eye is
// inside or next to the ball.
float ball_screen_radius(const float modelview[16], const float projection[16], float viewportWidth,
                         float viewportHeight, Vec3 centre, float radius);

// Draws the sphere with mode as tackDrawMesh does, from the grid lines of step; step 1 is the
// sphere's own display list.
void draw_ball(const Mesh *sphere, int32_t step, uint32_t mode);

// Triangles a draw of step puts through the pipeline.
int32_t ball_triangles(const Mesh *sphere, int32_t step);
