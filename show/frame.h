// One frame of the show: the tracks, the eight balls, the shadow pass from the light, the
// scene pass into the colour-and-distance target and the screen-space chain down to the
// target that was current when the frame began.
#pragma once

#include <cstdint>

#include "engine/gl/core.h"
#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "engine/gl/shaders.h"

constexpr int BALL_COUNT = 8;

// The camera of the tracks at the music's current row (or the fixed row, when one is set).
Camera camera_from_tracks();
// Fixes the row that camera_from_tracks reads, for programs that render the show at rows of
// their own (capture, tests) without the music; a negative row returns to the music clock.
void set_fixed_row(double row);
// Ball centres for the frame: each trails sep rows behind the one before and wobbles by move.
void place_balls(float p, double row, float sep, float move, Vec3 balls[BALL_COUNT]);
// A "balls.act" value made a ball index.
int32_t clamp_ball(int32_t index);

// The shadow pass clears only the part of the map that the pass before drew (the whole map the
// first time, or when the map is another one), so the map reads as cleared everywhere before
// this pass draws. Everything drawn between begin and end must be announced with
// note_drawn_box.
void begin_shadow_pass(ShadowMap *shadow, Vec3 eye, Vec3 center, float fov, float znear, float zfar);
void end_shadow_pass();

// A rectangle of shadow-map pixels, x0 <= x < x1 and y0 <= y < y1; empty when x0 >= x1 or
// y0 >= y1.
struct ShadowFootprint {
    int32_t x0, y0, x1, y1;
};
// The pixels that a box (corners lo and hi) can cover when drawn through clip (projection
// times modelview, column-major) into a viewport of width x height pixels: the projected corners'
// bounds with a pixel to spare, or the whole map when the box reaches behind the near plane
// or holds values that are not finite.
ShadowFootprint shadow_box_footprint(const float clip[16], Vec3 lo, Vec3 hi, int32_t width, int32_t height);
// Inside a shadow pass: widens the pass's footprint by a box in the object space of the
// current modelview matrix that holds everything drawn or about to be drawn. Inside the
// submarine's pass into stored_target, the same for the pixels that pass is to shade later (through
// the current projection). Otherwise nothing.
void note_drawn_box(Vec3 lo, Vec3 hi);
// What the last shadow pass drew (empty before the first).
ShadowFootprint shadow_footprint();
// Binds the shadow map's depth on unit with the texture matrix that maps world points to it.
void bind_shadow_map(ShaderProgram program, const char *sampler, int unit, const ShadowMap *shadow);
// Puts the inverse of the current (camera) modelview matrix on texture unit 2's matrix: the
// scene shaders turn eye-space positions back into world space with it.
void bind_world_matrix();

// True unless a sphere of radius around centre lies wholly outside the view volume of the
// clip matrix (projection times modelview, column-major): such a ball would put no pixel on
// the screen and is not drawn. A radius or centre that is not finite counts as in view.
bool sphere_in_view(const float clip[16], Vec3 centre, float radius);

// The sky sphere around the current camera, the slit's band at height slitpos with brightness
// slitbr. In runs, the rings of triangles the band cannot reach are drawn by the program
// without the slit read (the same picture as one draw of the whole program, for less).
void draw_sky(float slitpos, float slitbr, bool inRuns);

void render_frame(float p, double row);
