// Frame composition and the shadow pass.
#include "show/frame.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/window.h"
#include "engine/geometry/mesh.h"
#include "engine/gl/core.h"
#include "engine/gl/probes.h"
#include "engine/gl/render_state.h"
#include "engine/particles/particles.h"
#include "show/balls.h"
#include "show/content.h"
#include "show/effects.h"
#include "show/scene.h"
#include "timing/music.h"

// Turns the tracks at one row into a finished picture through a fixed chain of passes, each
// reading targets that earlier ones filled. The balls are placed first, because the submarine's
// deformation in both the shadow and scene passes and the balls' own drawing share those
// positions. The shadow pass stores depth and the light's matrices, which the scene pass projects
// onto the meshes. Occlusion, combine, glow and distortion then follow. State travels through the
// GL matrices and the target stack, so pushes and pops must stay paired.
constexpr float SKY_RADIUS = 8000.0f;
// Casters outside these distances along the light's axis are clipped and throw no shadow; widening
// the range costs depth precision.
constexpr float SHADOW_NEAR = 500.0f, SHADOW_FAR = 4000.0f;
// The far plane lies beyond SKY_RADIUS because the sky is centred on the world origin, not on the
// camera.
constexpr float CAMERA_NEAR = 0.1f, CAMERA_FAR = 10000.0f;

// Scales x, y and z by 0.5, then adds 0.5: clip space to shadow-map coordinates.
constexpr float SHADOW_BIAS[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1.0f};

// Set by set_fixed_row (capture, tests); negative while the music clock runs the camera.
static double fixed_row = -1.0;

// Row 0 counts as fixed, since the test is for zero or more. This steers the camera alone:
// render_frame takes its own row, so a caller passes the same one to both to keep camera and scene
// together.
void set_fixed_row(double row) { fixed_row = row; }

// The offsets move only the eye off its orbit. The target comes from its own tracks, so an offset
// also turns the view. The near and far planes are left for the caller to set.
Camera camera_from_tracks() {
    double row = fixed_row >= 0.0 ? fixed_row : music_row(musicStream);
    Camera camera = tackOrbitCamera(track_float(TRACK_CAM_ROT, row), track_float(TRACK_CAM_DIST, row));
    camera.pos.x += track_float(TRACK_CAM_XOFFSET, row);
    camera.pos.y += track_float(TRACK_CAM_YOFFSET, row);
    camera.pos.z += track_float(TRACK_CAM_ZOFFSET, row);
    camera.tgt = {track_float(TRACK_TGT_X, row), track_float(TRACK_TGT_Y, row), track_float(TRACK_TGT_Z, row)};
    camera.fov = track_float(TRACK_CAM_FOV, row);
    camera.tilt = track_float(TRACK_CAM_TILT, row);
    return camera;
}

// Delay works by reading the tracks at an earlier row: at row 100 with sep 2, ball 3 reads row 94.
// The wobble runs on p instead, with a different phase for each ball so that they do not swing in
// step, and leaves z alone.
void place_balls(float p, double row, float sep, float move, Vec3 balls[BALL_COUNT]) {
    for (int i = 0; i < BALL_COUNT; i++) {
        double t = row - i * static_cast<double>(sep);
        double x = track_float(TRACK_LODDER_XPOS, t) + move * std::sin(2.831 * p + 1.2679 * i);
        double y = track_float(TRACK_LODDER_YPOS, t) + move * std::sin(3.877 * p + 2.2821 * i);
        balls[i] = {static_cast<float>(x), static_cast<float>(y), track_float(TRACK_LODDER_ZPOS, t)};
    }
}

// Keeps a track value usable as an index into balls: -3 becomes 0 and 12 becomes 7.
int32_t clamp_ball(int32_t index) {
    if (index < 0) return 0;
    if (index > BALL_COUNT - 1) return BALL_COUNT - 1;
    return index;
}

// The outline of a caster's box on the shadow map: the convex hull of its corners' projections
// grown by SHAPE_MARGIN pixels on every side, in normalised device coordinates.
constexpr int32_t SHAPE_POINTS = 12;
constexpr float SHAPE_MARGIN = 2.0f;
struct ShadowShape {
    int32_t count;
    float x[SHAPE_POINTS], y[SHAPE_POINTS];
};
constexpr int32_t SHADOW_SHAPES = 16;
struct ShadowShapes {
    bool exact; // false when a box reached behind the near plane or there were too many
    int32_t count;
    ShadowShape shape[SHADOW_SHAPES];
};

// The shadow pass's footprints. Written by begin_shadow_pass, end_shadow_pass and
// note_drawn_box only.
static struct {
    const ShadowMap *map;      // the map whose drawn footprint is known; null before the first pass
    ShadowFootprint drawn;     // what the last pass into map drew
    ShadowShapes drawnShapes;  // the same, box by box
    ShadowMap *current;        // the map of the pass under way, or null
    ShadowFootprint footprint; // what the pass under way has announced so far
    ShadowShapes shapes;
} shadowPass = {};

// projection times modelview, both column-major, into clip.
static void clip_matrix(const float projection[16], const float modelview[16], float clip[16]) {
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++)
            clip[4 * c + r] = projection[r] * modelview[4 * c] + projection[4 + r] * modelview[4 * c + 1] +
                              projection[8 + r] * modelview[4 * c + 2] + projection[12 + r] * modelview[4 * c + 3];
}

static ShadowFootprint footprint_union(ShadowFootprint a, ShadowFootprint b) {
    if (a.x0 >= a.x1 || a.y0 >= a.y1) return b;
    if (b.x0 >= b.x1 || b.y0 >= b.y1) return a;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

ShadowFootprint shadow_box_footprint(const float clip[16], Vec3 lo, Vec3 hi, int32_t width, int32_t height) {
    const ShadowFootprint whole = {0, 0, width, height};
    float xmin = INFINITY, ymin = INFINITY, xmax = -INFINITY, ymax = -INFINITY;
    for (int corner = 0; corner < 8; corner++) {
        float v[3] = {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        float c[4];
        for (int r = 0; r < 4; r++) c[r] = clip[r] * v[0] + clip[4 + r] * v[1] + clip[8 + r] * v[2] + clip[12 + r];
        // A corner behind the near plane: clipping there puts points where the corners'
        // projections do not reach.
        if (!std::isfinite(c[0]) || !std::isfinite(c[1]) || !std::isfinite(c[2]) || !(c[3] > 0.0f) ||
            !(c[2] >= -c[3]))
            return whole;
        float x = c[0] / c[3], y = c[1] / c[3];
        xmin = std::min(xmin, x), xmax = std::max(xmax, x);
        ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
    if (!std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) || !std::isfinite(ymax)) return whole;
    // Normalised coordinates to pixels, a pixel wider on every side than the rasteriser's
    // snapping could reach.
    auto pixel = [](float ndc, int32_t size, double side) {
        double p = std::floor((ndc + 1.0) * 0.5 * size) + side;
        return static_cast<int32_t>(std::clamp(p, 0.0, static_cast<double>(size)));
    };
    return {pixel(xmin, width, -1), pixel(ymin, height, -1), pixel(xmax, width, 2), pixel(ymax, height, 2)};
}

// The pixels of stored_target that the meshes' pass under way has drawn; written by that pass
// and note_drawn_box only.
static struct {
    bool on;
    ShadowFootprint drawn;
} storedPass = {};

// Adds the outline of the box (corners lo and hi) through clip to shapes; a box that reaches
// behind the near plane, holds values that are not finite or finds no room makes them inexact.
static void add_shadow_shape(ShadowShapes &shapes, const float clip[16], Vec3 lo, Vec3 hi, int32_t width,
                             int32_t height) {
    if (!shapes.exact) return;
    if (shapes.count == SHADOW_SHAPES) {
        shapes.exact = false;
        return;
    }
    // The corners, each as the four corners of a square of the margin about it.
    float mx = 2.0f * SHAPE_MARGIN / static_cast<float>(width), my = 2.0f * SHAPE_MARGIN / static_cast<float>(height);
    float px[32], py[32];
    for (int corner = 0; corner < 8; corner++) {
        float v[3] = {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
        float c[4];
        for (int r = 0; r < 4; r++) c[r] = clip[r] * v[0] + clip[4 + r] * v[1] + clip[8 + r] * v[2] + clip[12 + r];
        float x = c[0] / c[3], y = c[1] / c[3];
        if (!(c[3] > 0.0f) || !(c[2] >= -c[3]) || !std::isfinite(x) || !std::isfinite(y)) {
            shapes.exact = false;
            return;
        }
        for (int k = 0; k < 4; k++) {
            px[4 * corner + k] = x + (k & 1 ? mx : -mx);
            py[4 * corner + k] = y + (k & 2 ? my : -my);
        }
    }
    // Their convex hull, counter-clockwise (Andrew's monotone chain).
    int32_t order[32];
    for (int32_t i = 0; i < 32; i++) order[i] = i;
    std::sort(order, order + 32, [&](int32_t a, int32_t b) { return px[a] < px[b] || (px[a] == px[b] && py[a] < py[b]); });
    auto turn = [&](int32_t o, int32_t a, int32_t b) {
        return (px[a] - px[o]) * (py[b] - py[o]) - (py[a] - py[o]) * (px[b] - px[o]);
    };
    int32_t hull[64], n = 0;
    for (int32_t i = 0; i < 32; i++) {
        while (n >= 2 && turn(hull[n - 2], hull[n - 1], order[i]) <= 0) n--;
        hull[n++] = order[i];
    }
    for (int32_t i = 30, lower = n + 1; i >= 0; i--) {
        while (n >= lower && turn(hull[n - 2], hull[n - 1], order[i]) <= 0) n--;
        hull[n++] = order[i];
    }
    n--; // the first point again
    if (n > SHAPE_POINTS) {
        shapes.exact = false;
        return;
    }
    ShadowShape &shape = shapes.shape[shapes.count++];
    shape.count = n;
    for (int32_t i = 0; i < n; i++) shape.x[i] = px[hull[i]], shape.y[i] = py[hull[i]];
}

// Writes the cleared depth over every shape: each outline drawn on the far plane, where depth
// is 1 exactly, whatever lies there.
static void clear_shadow_shapes(const ShadowShapes &shapes) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glBegin(GL_TRIANGLES);
    for (int32_t s = 0; s < shapes.count; s++) {
        const ShadowShape &shape = shapes.shape[s];
        for (int32_t i = 1; i + 1 < shape.count; i++) {
            glVertex3f(shape.x[0], shape.y[0], 1.0f);
            glVertex3f(shape.x[i], shape.y[i], 1.0f);
            glVertex3f(shape.x[i + 1], shape.y[i + 1], 1.0f);
        }
    }
    glEnd();
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
}

void note_drawn_box(Vec3 lo, Vec3 hi) {
    ShadowMap *shadow = shadowPass.current;
    if (!shadow && !storedPass.on) return;
    float modelview[16], projection[16], clip[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    if (shadow) {
        clip_matrix(shadow->lightProjection, modelview, clip);
        ShadowFootprint box = shadow_box_footprint(clip, lo, hi, shadow->target->width, shadow->target->height);
        shadowPass.footprint = footprint_union(shadowPass.footprint, box);
        add_shadow_shape(shadowPass.shapes, clip, lo, hi, shadow->target->width, shadow->target->height);
        return;
    }
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    clip_matrix(projection, modelview, clip);
    const RenderTarget *top = tackTopTarget();
    storedPass.drawn = footprint_union(storedPass.drawn, shadow_box_footprint(clip, lo, hi, top->width, top->height));
}

ShadowFootprint shadow_footprint() { return shadowPass.map ? shadowPass.drawn : ShadowFootprint{}; }

void begin_shadow_pass(ShadowMap *shadow, Vec3 eye, Vec3 center, float fov, float znear, float zfar) {
    tackPushTarget(shadow->target);
    tackResetPassState(false);
    // Outside what the last pass drew the map still holds the clear: only that needs clearing,
    // box by box where the boxes' outlines are known, else the rectangle around them.
    ShadowFootprint clear = {0, 0, shadow->target->width, shadow->target->height};
    if (shadowPass.map == shadow) clear = shadowPass.drawn;
    if (shadowPass.map == shadow && shadowPass.drawnShapes.exact) {
        if (shadowPass.drawnShapes.count > 0) clear_shadow_shapes(shadowPass.drawnShapes);
    } else if (clear.x0 < clear.x1 && clear.y0 < clear.y1) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(clear.x0, clear.y0, clear.x1 - clear.x0, clear.y1 - clear.y0);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    // Until the pass ends, nothing is known of the map.
    shadowPass.map = nullptr;
    shadowPass.current = shadow;
    shadowPass.footprint = {};
    shadowPass.shapes.exact = true;
    shadowPass.shapes.count = 0;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(fov, 1.0, znear, zfar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye.x, eye.y, eye.z, center.x, center.y, center.z, 0, 1, 0);
    glGetFloatv(GL_MODELVIEW_MATRIX, shadow->lightModelview);
    glGetFloatv(GL_PROJECTION_MATRIX, shadow->lightProjection);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.0f, 1.0f);
    glShadeModel(GL_FLAT);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

void end_shadow_pass() {
    tackPopTarget();
    tackDisableTextures();
    glDisable(GL_POLYGON_OFFSET_FILL);
    glShadeModel(GL_SMOOTH);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (shadowPass.current) {
        shadowPass.map = shadowPass.current;
        shadowPass.drawn = shadowPass.footprint;
        shadowPass.drawnShapes = shadowPass.shapes;
    }
    shadowPass.current = nullptr;
}

// The program must already be in use, because the uniform goes to the current one. The texture
// unit chosen here stays active on return.
void bind_shadow_map(ShaderProgram program, const char *sampler, int unit, const ShadowMap *shadow) {
    glUniform1iARB(glGetUniformLocationARB(program, sampler), unit);
    GLenum unitEnum = unit >= 0 && unit <= 7 ? GL_TEXTURE0_ARB + unit : GL_TEXTURE0_ARB;
    glClientActiveTextureARB(unitEnum);
    glActiveTextureARB(unitEnum);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, shadow->target->depthTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    // GL multiplies on the right, so a world point meets the modelview first, then the projection,
    // then the bias. A point on the left edge of the light's view has x = -w and ends at 0.5 * -w
    // + 0.5 * w = 0; one on the right edge ends at w, which is 1 after the divide.
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(SHADOW_BIAS);
    glMultMatrixf(shadow->lightProjection);
    glMultMatrixf(shadow->lightModelview);
    glMatrixMode(GL_MODELVIEW);
}

void bind_world_matrix() {
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // The camera's modelview is a rotation and a translation: its inverse is the transposed
    // rotation with the rotated, negated translation.
    float inv[16] = {m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0, 0, 0, 0, 1};
    // With no rotation and a modelview translation of (0, 0, -10), this gives (0, 0, 10), the
    // camera's place in the world.
    for (int r = 0; r < 3; r++) inv[12 + r] = -(inv[r] * m[12] + inv[4 + r] * m[13] + inv[8 + r] * m[14]);
    // The texture matrix belongs to the active unit, so the caller's unit is remembered and put
    // back afterwards.
    GLint active = GL_TEXTURE0_ARB;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    glActiveTextureARB(GL_TEXTURE2_ARB);
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(inv);
    glMatrixMode(GL_MODELVIEW);
    glActiveTextureARB(active);
}

// Errs towards drawing: a sphere near a corner of the view can pass all six planes without
// touching the picture, which costs a draw but loses nothing visible.
bool sphere_in_view(const float clip[16], Vec3 centre, float radius) {
    // A negative scale mirrors the sphere but leaves its extent the same.
    float r = std::fabs(radius);
    if (!std::isfinite(r) || !std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z))
        return true;
    // The six planes are the fourth row of the matrix plus or minus one of the other three.
    const float SIGNS[2] = {1.0f, -1.0f};
    // For axis 0 and sign +1 the plane says x + w >= 0, the left edge; sign -1 gives w - x >= 0,
    // the right edge.
    for (int axis = 0; axis < 3; axis++) {
        for (float sign : SIGNS) {
            float plane[4];
            for (int c = 0; c < 4; c++) plane[c] = clip[4 * c + 3] + sign * clip[4 * c + axis];
            // The planes are not normalised, so the limit is scaled by length instead. With length
            // 2 and radius 10 a sphere is dropped below -20.202, which is a true distance of
            // -10.101.
            float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
            float distance = plane[0] * centre.x + plane[1] * centre.y + plane[2] * centre.z + plane[3];
            // A margin of a hundredth keeps rounding from dropping a ball that touches an edge.
            if (distance < -1.01f * r * length - 1e-3f * length) return false;
        }
    }
    return true;
}

namespace {

// What the passes of one frame share, sampled from the tracks at its start.
struct FrameLights {
    Vec3 light;
    Vec3 balls[BALL_COUNT];
    int32_t act, act2; // the two balls that deform the submarine
    float brite, diam;
};

FrameLights sample_lights(float p, double row) {
    FrameLights f;
    f.light = {track_float(TRACK_LIGHT_X, row), track_float(TRACK_LIGHT_Y, row), track_float(TRACK_LIGHT_Z, row)};
    float sep = track_float(TRACK_BALLS_SEP, row);
    int32_t act = track_int(TRACK_BALLS_ACT, row);
    int32_t act2 = track_int(TRACK_BALLS_ACT2, row);
    float move = track_float(TRACK_BALLS_MOVE, row);
    f.brite = track_float(TRACK_LODDER_BR, row);
    f.diam = track_float(TRACK_LODDER_DIAM, row);
    place_balls(p, row, sep, move, f.balls);
    f.act = clamp_ball(act);
    f.act2 = clamp_ball(act2);
    return f;
}

void shadow_pass(float p, double row, const FrameLights &f) {
    tackProbeBegin(PROBE_SHADOW);
    begin_shadow_pass(shadow_map, f.light, {0, 0, 0}, track_float(TRACK_LIGHT_FOV, row), SHADOW_NEAR, SHADOW_FAR);
    draw_sub(p, row, SUB_SHADOW, f.balls[f.act], f.balls[f.act2]);
    draw_lonkero(p);
    end_shadow_pass();
    tackProbeEnd(PROBE_SHADOW);
}

// The sky sphere's rings of triangles, top to bottom (tackMakeSphere's order).
constexpr int32_t SKY_STACKS = 64, SKY_SLICES = 64;

// Whether the slit can light any pixel of stack i of the sky: its band, where the shader's
// t = (d.y - slitpos) * 1.6 + 0.5 lies in (0, 1), meets the heights of the stack's directions.
// A pixel's direction is the normalized interpolation of its triangle's corners, no shorter
// than 0.99 for triangles this small, so its height lies within the corners' heights divided
// by up to 1 / 0.99; a margin covers the shader's rounding. NaN counts as reaching.
bool slit_reaches_stack(const Mesh *sphere, int32_t i, float slitpos, float slitbr) {
    if (slitbr == 0.0f) return false;
    float a = sphere->verts[i * (SKY_SLICES + 1)].y, b = sphere->verts[(i + 1) * (SKY_SLICES + 1)].y;
    float lo = std::min(a, b), hi = std::max(a, b);
    if (lo < 0) lo /= 0.99f;
    if (hi > 0) hi /= 0.99f;
    float tlo = (lo - slitpos) * 1.6f + 0.5f, thi = (hi - slitpos) * 1.6f + 0.5f;
    return !(thi <= -0.01f || tlo >= 1.01f);
}

void use_sky_program(ShaderProgram program, float slitpos, float slitbr) {
    glUseProgramObjectARB(program);
    tackBindSampler(program, "texture", texture_id(stars_tex), 0, GL_TEXTURE_2D, 0);
    if (program != background_program) return;
    tackBindSampler(program, "slit1", texture_id(slit_tex), 1, GL_TEXTURE_2D, 0);
    set_uniform1f(program, "slitpos", slitpos);
    set_uniform1f(program, "slitbr", slitbr);
}

} // namespace

void draw_sky(float slitpos, float slitbr, bool inRuns) {
    bool split = inRuns && sphere_mesh->nfaces == 2 * SKY_STACKS * SKY_SLICES && sky_plain_program != 0;
    glPushMatrix();
    glScalef(SKY_RADIUS, SKY_RADIUS, SKY_RADIUS);
    if (!split) {
        use_sky_program(background_program, slitpos, slitbr);
        // Drawn first and behind everything else, it needs neither the depth test nor depth values.
        tackDrawMesh(sphere_mesh, TACK_NOCULL | TACK_NODEPTH);
    } else {
        tackPushState();
        tackSetMode(TACK_NOCULL | TACK_NODEPTH);
        bool reaches[SKY_STACKS];
        for (int32_t i = 0; i < SKY_STACKS; i++) reaches[i] = slit_reaches_stack(sphere_mesh, i, slitpos, slitbr);
        glClientActiveTextureARB(GL_TEXTURE0_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, sphere_mesh->texcoords);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, sphere_mesh->verts);
        for (int32_t first = 0; first < SKY_STACKS;) {
            int32_t end = first + 1;
            while (end < SKY_STACKS && reaches[end] == reaches[first]) end++;
            // Runs alternate, so each one changes the program.
            use_sky_program(reaches[first] ? background_program : sky_plain_program, slitpos, slitbr);
            int32_t perStack = 2 * SKY_SLICES * 3;
            glDrawElements(GL_TRIANGLES, (end - first) * perStack, GL_UNSIGNED_INT, sphere_mesh->faces + first * perStack);
            first = end;
        }
        tackResetClientArrays();
        tackPopState();
    }
    glPopMatrix();
    glUseProgramObjectARB(0);
}

namespace {

// The uniforms the shadowed meshes' programs read besides those each draw sets.
void set_mesh_uniforms(ShaderProgram program, const FrameLights &f) {
    set_uniform3f(program, "lightpos", f.light.x, f.light.y, f.light.z);
    bind_shadow_map(program, "shadowmap", 0, shadow_map);
    tackBindSampler(program, "noise3d", texture_id(noise3d_tex), 1, GL_TEXTURE_3D, TACK_NOMIPMAP);
    set_uniform1f(program, "smap_pixel", 1.0f / shadow_map->target->width);
}

// Shades every pixel where the submarine's pass into stored_target left a depth: at that point
// only the submarine has written depth, so a quad at the far plane that passes where it lies
// behind the stored depth reaches those pixels and no other, and the rasteriser drops the
// rest in whole blocks. Only the pixels that the submarine's boxes reach are gone over.
void shade_stored_sub(double row, const FrameLights &f, ShadowFootprint drawn) {
    if (drawn.x0 >= drawn.x1 || drawn.y0 >= drawn.y1) return;
    ShaderProgram program = shadow_stored_program;
    tackPushState();
    tackBegin2D(TACK_NODEPTH);
    glEnable(GL_SCISSOR_TEST);
    glScissor(drawn.x0, drawn.y0, drawn.x1 - drawn.x0, drawn.y1 - drawn.y0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_GREATER);
    glDepthMask(GL_FALSE);
    glTranslatef(0, 0, 1);
    glUseProgramObjectARB(program);
    set_mesh_uniforms(program, f);
    set_uniform1f(program, "shadowbr", 1.0f);
    SubGlow details = sub_glow(row, SUB_DETAILS), plated = sub_glow(row, SUB_PLATED);
    set_uniform2f(program, "glow_details", details.x, details.y);
    set_uniform2f(program, "glow_plated", plated.x, plated.y);
    // Units 3 on: binding a sampler resets its unit's texture matrix, and unit 2's holds the
    // camera's inverse for the meshes drawn after.
    static const char *const STORED[4] = {"stored0", "stored1", "stored2", "stored3"};
    for (int32_t i = 0; i < 4; i++)
        tackBindSampler(program, STORED[i], tackTargetOutput(stored_target, i), 3 + i, GL_TEXTURE_2D,
                        TACK_NOMIPMAP | TACK_CLAMP | TACK_NEAREST);
    tackFullscreenQuad();
    glDisable(GL_SCISSOR_TEST);
    glUseProgramObjectARB(0);
    tackPopState();
}

// The submarine, shadowed and deformed, drawn into stored_target and shaded from it.
void draw_sub_later(float p, double row, const FrameLights &f) {
    tackPushTarget(stored_target);
    glUseProgramObjectARB(shadow_later_program);
    set_mesh_uniforms(shadow_later_program, f);
    storedPass = {true, {}};
    draw_sub(p, row, SUB_SCENE, f.balls[f.act], f.balls[f.act2], shadow_later_program);
    ShadowFootprint drawn = storedPass.drawn;
    storedPass = {};
    glUseProgramObjectARB(0);
    tackPopTarget();
    shade_stored_sub(row, f, drawn);
}

// The submarine, shadowed and deformed (shaded later where the GL can keep what its shading
// reads, else as it is drawn), and the crossing model, lit but unshadowed.
void draw_shadowed_meshes(float p, double row, const FrameLights &f) {
    bool later = stored_target && shadow_later_program && shadow_stored_program;
    if (later) draw_sub_later(p, row, f);
    glUseProgramObjectARB(shadowmrt_program);
    set_mesh_uniforms(shadowmrt_program, f);
    if (!later) {
        set_uniform1f(shadowmrt_program, "shadowbr", 1.0f);
        draw_sub(p, row, SUB_SCENE, f.balls[f.act], f.balls[f.act2]);
    }
    // The crossing model: drawn as built, with the plated material's glow.
    set_uniform1f(shadowmrt_program, "shadowbr", 0.0f);
    set_uniform1f(shadowmrt_program, "morphed", 0.0f);
    SubGlow plated = sub_glow(row, SUB_PLATED);
    set_uniform2f(shadowmrt_program, "glow", plated.x, plated.y);
    draw_lonkero(p);
    glUseProgramObjectARB(0);
}

// The balls in view, with the camera's matrices current.
void draw_balls(float p, const FrameLights &f) {
    float projection[16], modelview[16], clip[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    clip_matrix(projection, modelview, clip);
    // Both ball programs read the same noise, time and brightness; each ball picks one.
    for (ShaderProgram program : {plasma_program, plasmasphere_program}) {
        glUseProgramObjectARB(program);
        tackBindSampler(program, "noise3d", texture_id(noise3d_tex), 0, GL_TEXTURE_3D, TACK_NOMIPMAP);
        set_uniform1f(program, "time", p);
        set_uniform1f(program, "brite", f.brite);
    }
    for (int i = 0; i < BALL_COUNT; i++) {
        if (!sphere_in_view(clip, f.balls[i], f.diam)) continue;
        // Traced unless the ball reaches the eye, where the coarse sphere around it could too.
        bool traced = ball_clear_of_eye(modelview, f.balls[i], f.diam, CAMERA_NEAR);
        ShaderProgram program = traced ? plasmasphere_program : plasma_program;
        glUseProgramObjectARB(program);
        glPushMatrix();
        glTranslatef(f.balls[i].x, f.balls[i].y, f.balls[i].z);
        glScalef(f.diam, f.diam, f.diam);
        if (traced)
            draw_traced_ball(sphere_mesh, program, TACK_ADD | TACK_NODEPTHWRITE);
        else
            tackDrawMesh(sphere_mesh, TACK_ADD | TACK_NODEPTHWRITE | TACK_NOCULL);
        glPopMatrix();
    }
    glUseProgramObjectARB(0);
}

// The scene into scene_target; returns the camera it was seen with, which the lens flare uses.
Camera scene_pass(float p, double row, const FrameLights &f) {
    tackProbeBegin(PROBE_SCENE);
    tackPushTarget(scene_target);
    tackResetState(true);
    Camera camera = camera_from_tracks();
    camera.znear = CAMERA_NEAR;
    camera.zfar = CAMERA_FAR;
    tackApplyCamera(camera);
    bind_world_matrix();
    float slitpos = track_float(TRACK_SLIT_POS, row);
    draw_sky(slitpos, track_float(TRACK_SLIT_BR, row), true);
    draw_shadowed_meshes(p, row, f);
    tackDisableTextures();
    draw_light_flares(camera, scene_target->colorTex2, FLARE_TUNNEL, 0.85f * track_float(TRACK_FLARE_BR, row),
                      f.light, p);
    draw_balls(p, f);
    tackPopTarget();
    tackProbeEnd(PROBE_SCENE);
    return camera;
}

void ssao_pass() {
    tackProbeBegin(PROBE_SSAO);
    tackPushTarget(ssao_target);
    // The occlusion pass writes every pixel and uses no depth: nothing to clear.
    tackResetState(false);
    draw_ssao(scene_target, noise_tex, tackRandf(), static_cast<float>(renderWidth / 40), 3.0f);
    tackPopTarget();
    tackProbeEnd(PROBE_SSAO);
}

void combine_pass() {
    tackProbeBegin(PROBE_COMBINE);
    tackPushTarget(comp_target_a);
    draw_ssaocombine(scene_target, ssao_target);
    tackPopTarget();
    tackProbeEnd(PROBE_COMBINE);
}

void glow_pass(float p, double row, const Camera &camera, Vec3 light) {
    tackProbeBegin(PROBE_GLOW);
    tackPushTarget(comp_target_b);
    float effectBr = track_float(TRACK_EFFECT_BR, row);
    float glowBr = track_float(TRACK_GLOW_BR, row);
    float glowMinus = track_float(TRACK_GLOW_MINUS, row);
    float glowRad = track_float(TRACK_GLOW_RAD, row);
    draw_glow(comp_target_a, half_target, half_target_b, 1.0f, glow_radius(glowRad), glowMinus);
    draw_glow_mix(half_target_b, comp_target_a, glowBr, effectBr);
    draw_light_flares(camera, scene_target->colorTex2, FLARE_LENS, 0.666f * track_float(TRACK_FLARE_BR, row), light,
                      p);
    tackPopTarget();
    tackProbeEnd(PROBE_GLOW);
}

void dstrukt_pass(float p, double row) {
    tackProbeBegin(PROBE_DSTRUKT);
    draw_dstrukt(comp_target_b, track_float(TRACK_D_BLOCKPOW, row), track_float(TRACK_D_SINPOW, row),
                 track_float(TRACK_D_LINEPOW, row), track_float(TRACK_D_COLORSEP, row), p);
    tackProbeEnd(PROBE_DSTRUKT);
}

} // namespace

void render_frame(float p, double row) {
    FrameLights lights = sample_lights(p, row);
    shadow_pass(p, row, lights);
    Camera camera = scene_pass(p, row, lights);
    ssao_pass();
    combine_pass();
    glow_pass(p, row, camera, lights.light);
    dstrukt_pass(p, row);
}
