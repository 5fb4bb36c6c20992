// Scene elements: the submarine assembly deformed by two balls, the crossing creature, the
// particle tunnel and the lens flare at the light, and the projection of a world point to
// the screen. Each is drawn with the state its caller set up.
#pragma once

#include <cstdint>

#include "engine/gl/core.h"
#include "engine/gl/glprocs.h"
#include "engine/gl/render_state.h"
#include "engine/gl/shaders.h"

enum SubMode { SUB_SHADOW = 0, SUB_SCENE = 1 };
enum FlareMode { FLARE_TUNNEL = 0, FLARE_LENS = 1 };

constexpr int TUNNEL_PARTICLES = 2048;
constexpr int TUNNEL_TABLE_SIZE = 1024;

// Random values of the tunnel, filled on the first draw_light_flares call.
extern float tunnel_table[TUNNEL_TABLE_SIZE];
extern bool tunnel_table_filled;
// The tunnel as the last tunnel-mode call built it: entry 0 is the light.
extern Vec3 tunnel_centres[TUNNEL_PARTICLES];
extern float tunnel_sizes[TUNNEL_PARTICLES];

// The submarine's two materials: the details, whose pipes glow, and the plated hull and
// propellers. A SUB_SCENE draw sets "material" to the one drawn and "glow" to its sub_glow.
enum SubMaterial { SUB_DETAILS = 0, SUB_PLATED = 1 };
struct SubGlow {
    float x, y;
};
SubGlow sub_glow(double row, SubMaterial material);
// A SUB_SCENE draw sets its uniforms on program, the one bound (0 for shadowmrt_program).
void draw_sub(float p, double row, SubMode mode, Vec3 a, Vec3 b, ShaderProgram program = 0);
void draw_lonkero(float p);
// x of a crossing of the creature at p, when one is under way.
bool lonkero_crossing_x(float p, int crossing, float *x);
void draw_light_flares(const Camera &camera, GLuint depth, FlareMode mode, float brightness, Vec3 light, float p);
// Fills the tunnel arrays for p from the random table.
void build_tunnel(Vec3 light, float p);
// "brite" of the lens flare: the brightness faded as the light's screen position leaves the
// picture, clamped to 0..1.
float flare_edge_fade(float brightness, float sx, float sy);
// (clip x / w, clip y / w, w) of point under the current projection and modelview matrices.
Vec3 project_to_screen(const Vec3 &point);
