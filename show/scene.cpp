// Scene elements: submarine assembly, crossing creature, particle tunnel, lens flare.
#include "show/scene.h"

#include <cmath>

#include "base/window.h"
#include "engine/geometry/mesh.h"
#include "engine/gl/probes.h"
#include "engine/gl/shaders.h"
#include "engine/particles/particles.h"
#include "engine/texture/texture.h"
#include "show/content.h"
#include "show/frame.h"

// Where the two propellers sit at the stern, and the hub point of the propeller group.
constexpr float PROP_STERN_X = 28.776f, PROP_STERN_Y = -25.5f, PROP_STERN_Z = -220.368f;
constexpr float PROP_HUB_X = -0.039f, PROP_HUB_Y = 34.6125f, PROP_HUB_Z = -0.509f;
// Four full turns per unit of p: at p = 0.25 the angle is 360 degrees.
constexpr double PROP_DEGREES_PER_PATTERN = 360.0 * 4.0;

// The creature crosses twice: [start, end) in patterns, centred at centre.
struct Crossing {
    double start, end, centre;
};
// The centre is where x passes 0, not the middle of the span: the first crossing runs from x = 768
// at 40.0 down to -1024 at 43.5.
constexpr Crossing CROSSINGS[2] = {{40.0, 43.5, 41.5}, {44.0, 47.5, 45.5}};
constexpr double CROSSING_SPEED = 512.0; // world units per pattern
constexpr float CROSSING_Y = 40.0f, CROSSING_Z = 64.0f, CROSSING_SCALE = 0.1f;

constexpr float TUNNEL_LIGHT_SIZE = 1536.0f;
constexpr float TWO_PI = 2.0f * 3.14159265358979f;

// Filled once by the first draw_light_flares; the tunnel arrays are rewritten every tunnel draw.
float tunnel_table[TUNNEL_TABLE_SIZE];
bool tunnel_table_filled = false;
Vec3 tunnel_centres[TUNNEL_PARTICLES];
float tunnel_sizes[TUNNEL_PARTICLES];

namespace {

float length(const Vec3 &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vec3 normalise(const Vec3 &v) {
    float l = length(v);
    // A zero vector comes back as it is, which avoids a division by zero and makes a later dot
    // product with it 0.
    if (l == 0.0f) return v;
    return {v.x / l, v.y / l, v.z / l};
}

float dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// In the scene pass (scene is the program drawing), which material is drawn.
void set_material(ShaderProgram scene, double row, SubMaterial material) {
    if (!scene) return;
    SubGlow glow = sub_glow(row, material);
    set_uniform2f(scene, "glow", glow.x, glow.y);
    set_uniform1f(scene, "material", static_cast<float>(material));
}

// Tells the scene pass's program where the undeformed positions come from: the morph hands
// them over on unit 1, a mesh drawn as built is undeformed itself.
void set_rest_source(ShaderProgram scene, bool morph) {
    if (scene) set_uniform1f(scene, "morphed", morph ? 1.0f : 0.0f);
}

// For the passes' footprints, the box of a mesh drawn as built: the box of its positions, made
// the first time the mesh is announced.
struct CasterBox {
    const Mesh *mesh;
    // Part of the key with the mesh: a mesh given another vertex array gets a new box, while
    // positions rewritten in place would keep the old one.
    const Vec3 *verts;
    LodBox box;
};
constexpr int32_t CASTER_BOXES = 4;
CasterBox casterBoxes[CASTER_BOXES];

// Made again for a mesh the table has no room for.
CasterBox caster_box(const Mesh *mesh) {
    CasterBox *slot = nullptr;
    for (CasterBox &box : casterBoxes) {
        if (box.mesh == mesh && box.verts == mesh->verts) return box;
        // Remember the first free slot but keep looking, since only a full pass shows that the
        // mesh has no entry yet.
        if (!box.mesh && !slot) slot = &box;
    }
    CasterBox box = {mesh, mesh->verts, tackEmptyBox()};
    for (int32_t i = 0; mesh->verts && i < mesh->nverts; i++) tackGrowBox(box.box, mesh->verts[i]);
    if (slot) *slot = box;
    return box;
}

void note_box(const LodBox &box) {
    if (box.min.x <= box.max.x) note_drawn_box(box.min, box.max);
}

void note_mesh_caster(const Mesh *mesh) { note_box(caster_box(mesh).box); }

// Deforms and draws group, announcing the box of the positions it drew.
void draw_morph_caster(int32_t group, Vec3 a, Vec3 b, float radius, float gain, float push) {
    LodBox drawn = tackEmptyBox();
    tackDrawLodMorph(group, a, b, radius, gain, push, &drawn);
    note_box(drawn);
}

void draw_propeller(ShaderProgram scene, float side, float angle, Vec3 a, Vec3 b, float radius, float gain,
                    float push, bool morph) {
    glPushMatrix();
    glTranslatef(side * PROP_STERN_X, PROP_STERN_Y, PROP_STERN_Z);
    glRotatef(angle, 0, 0, 1);
    // The last matrix call acts on the vertices first: the hub offset shifts the mesh onto the
    // axis, the rotation spins it there, and the first translation carries it to the stern. In
    // another order the propeller would swing around a distant point.
    glTranslatef(PROP_HUB_X, PROP_HUB_Y, PROP_HUB_Z);
    set_rest_source(scene, morph);
    if (morph) {
        draw_morph_caster(2, a, b, radius, gain, push);
    } else {
        note_mesh_caster(typhoon_mesh->meshes[2]);
        tackDrawMesh(typhoon_mesh->meshes[2], 0);
    }
    glPopMatrix();
}

// Indices wrap at 1024 entries, so particles i and i + 1024 read the same values. k must not be
// negative.
float tunnel_random(int k) { return tunnel_table[k % TUNNEL_TABLE_SIZE]; }

} // namespace

SubGlow sub_glow(double row, SubMaterial material) {
    if (material == SUB_DETAILS) return {track_float(TRACK_PIPES_BR, row), 0.0f};
    return {0.0f, 1.0f};
}

void draw_sub(float p, double row, SubMode mode, Vec3 a, Vec3 b, ShaderProgram program) {
    float radius = track_float(TRACK_LODDER_DIAM, row);
    float gain = track_float(TRACK_LODDER_POWR, row);
    float push = track_float(TRACK_LODDER_PUSH, row);
    float z = track_float(TRACK_SUB_ZPOS, row);
    // Groups 0, 1 and 2 are all used below, so a mesh with fewer draws nothing.
    if (!typhoon_mesh || typhoon_mesh->count < 3) return;
    // The program whose uniforms the scene pass's draw sets; none in the shadow pass.
    ShaderProgram scene = mode == SUB_SCENE ? (program ? program : shadowmrt_program) : 0;
    set_material(scene, row, SUB_DETAILS);
    set_rest_source(scene, true);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(0, 0, z);
    draw_morph_caster(0, a, b, radius, gain, push);
    // Stays set for the propellers too, which are drawn after this group without a set_material of
    // their own.
    set_material(scene, row, SUB_PLATED);
    draw_morph_caster(1, a, b, radius, gain, push);
    float angle = static_cast<float>(static_cast<double>(p) * PROP_DEGREES_PER_PATTERN);
    draw_propeller(scene, -1.0f, angle, a, b, radius, gain, push, true);
    // With no gain this propeller is drawn from the built mesh instead of being deformed;
    // draw_propeller sets "morphed" to match.
    draw_propeller(scene, 1.0f, angle, a, b, radius, gain, push, gain > 0.0f);
    // Leaves the program set for meshes drawn as built, because draw_lonkero sets no uniforms
    // itself.
    set_rest_source(scene, false);
    glPopMatrix();
}

// crossing must be 0 or 1. Outside the span, *x is left untouched. Example: p = 41.0 in crossing 0
// gives (41.5 - 41.0) * 512 = 256.
bool lonkero_crossing_x(float p, int crossing, float *x) {
    double pp = p;
    const Crossing &c = CROSSINGS[crossing];
    if (!(pp >= c.start && pp < c.end)) return false;
    *x = static_cast<float>((c.centre - pp) * CROSSING_SPEED);
    return true;
}

void draw_lonkero(float p) {
    if (!lonkero_mesh || lonkero_mesh->count < 1) return;
    for (int crossing = 0; crossing < 2; crossing++) {
        float x;
        if (!lonkero_crossing_x(p, crossing, &x)) continue;
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glTranslatef(x, CROSSING_Y, CROSSING_Z);
        glScalef(CROSSING_SCALE, CROSSING_SCALE, CROSSING_SCALE);
        // Must follow the transforms above, since the box is in mesh space and is announced under
        // the current modelview matrix.
        note_mesh_caster(lonkero_mesh->meshes[0]);
        tackDrawMesh(lonkero_mesh->meshes[0], 0);
        glPopMatrix();
    }
}

// Reads tunnel_table, so draw_light_flares fills that first. Positions depend only on p and the
// table, with nothing carried over from the previous frame.
void build_tunnel(Vec3 light, float p) {
    tackProbeBegin(PROBE_TUNNEL);
    tunnel_centres[0] = light;
    tunnel_sizes[0] = TUNNEL_LIGHT_SIZE;
    for (int i = 1; i < TUNNEL_PARTICLES; i++) {
        // z falls by 256 per unit of p and wraps after 2048. Example: p = 1 with a table value of
        // 0.5 gives 1024 - fmod(256 + 2048, 2048) = 768.
        float z = 1024.0f - std::fmod(p * 256.0f + tunnel_random(i + 371) * 4096.0f, 2048.0f);
        float r = tunnel_random(i + 127) + 0.15f;
        float angle = tunnel_random(i + 555) * TWO_PI;
        float a = angle / TWO_PI;
        float x = 1024.0f * r * tackSin(a);
        // tackSin is given turns, not radians, so adding 0.25 is a quarter turn and gives the
        // cosine.
        float y = 1024.0f * r * tackSin(a + 0.25f);
        float reach = std::fabs(z) / 1024.0f;
        tunnel_centres[i] = {x, y, z};
        // Size is 2 at z = 0, 1.875 at |z| = 512 and 0 at |z| = 1024, so the jump from one end to
        // the other happens while the particle has no size.
        tunnel_sizes[i] = 2.0f - 2.0f * (reach * reach * reach * reach);
    }
    tackProbeEnd(PROBE_TUNNEL);
}

// Overshoot on both axes adds up: brightness 0.8 at sx = 1.3, sy = -1.2 gives 0.8 - 0.3 - 0.2 =
// 0.3. A brightness above 1 stays full for a while past the edge, as the clamp comes last.
float flare_edge_fade(float brightness, float sx, float sy) {
    float b = brightness;
    if (sx < -1.0f) b = b + (sx + 1.0f);
    if (sx > 1.0f) b = b - (sx - 1.0f);
    if (sy < -1.0f) b = b + (sy + 1.0f);
    if (sy > 1.0f) b = b - (sy - 1.0f);
    if (b < 0.0f) b = 0.0f;
    if (b > 1.0f) b = 1.0f;
    return b;
}

namespace {

void sprite_quad(float cx, float cy, float hx, float hy) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(cx - hx, cy - hy);
    glTexCoord2f(1, 0);
    glVertex2f(cx + hx, cy - hy);
    glTexCoord2f(1, 1);
    glVertex2f(cx + hx, cy + hy);
    glTexCoord2f(0, 1);
    glVertex2f(cx - hx, cy + hy);
    glEnd();
}

void draw_lens_flare(const Camera &camera, GLuint depth, float brightness, Vec3 light) {
    // Reads the current matrices, so it has to run before tackBegin2D starts the 2D drawing.
    Vec3 s = project_to_screen(light);
    tackBegin2D(TACK_ADD | TACK_NODEPTH | TACK_NOCULL);
    glUseProgramObjectARB(partikle_program);
    tackBindSampler(partikle_program, "spritetex", texture_id(flare2_tex), 0, GL_TEXTURE_2D, 0);
    tackBindSampler(partikle_program, "depthtex", depth, 1, GL_TEXTURE_2D, TACK_NOMIPMAP | TACK_CLAMP | TACK_NEAREST);
    set_uniform2f(partikle_program, "pixel", 1.0f / renderWidth, 1.0f / renderHeight);
    Vec3 view = normalise(tackVecSub(camera.tgt, camera.pos));
    Vec3 toLight = tackVecSub(light, camera.pos);
    Vec3 dir = normalise(toLight);
    float dist = length(toLight);
    set_uniform1f(partikle_program, "depth", dist);
    set_uniform2f(partikle_program, "samplepos", s.x, s.y);
    set_uniform1f(partikle_program, "brite", flare_edge_fade(brightness, s.x, s.y));
    // A light behind the camera would still project to a screen position, so it is rejected here.
    // A light exactly at the camera gives a zero dir and fails too, which keeps dist = 0 out of
    // the divisions below.
    if (dot(dir, view) > 0.0f) {
        // The half extents shrink with distance: at dist = 2000 they are 2.05 by 1.05.
        float hx = 4.1f * 1000.0f / dist, hy = 2.1f * 1000.0f / dist;
        sprite_quad(s.x, s.y, hx, hy);
        tackBindSampler(partikle_program, "spritetex", texture_id(flare3_tex), 0, GL_TEXTURE_2D, 0);
        // The second sprite is half as large and mirrored in x only. It keeps the uniforms of the
        // first, so its "samplepos" and "brite" are still those of the light.
        sprite_quad(-s.x, 0.95f * s.y, hx * 0.5f, hy * 0.5f);
    }
    glUseProgramObjectARB(0);
}

} // namespace

void draw_light_flares(const Camera &camera, GLuint depth, FlareMode mode, float brightness, Vec3 light, float p) {
    if (!tunnel_table_filled) {
        for (float &value : tunnel_table) value = tackRandf();
        tunnel_table_filled = true;
    }
    if (mode == FLARE_LENS) {
        draw_lens_flare(camera, depth, brightness, light);
        return;
    }
    build_tunnel(light, p);
    // Checked after build_tunnel, so the tunnel arrays are current for p even when there is no
    // texture to draw with.
    if (!flare1_tex) return;
    tackDrawParticles(flare1_tex, tunnel_centres, nullptr, nullptr, tunnel_sizes, nullptr, TUNNEL_PARTICLES, camera,
                      1.0f, brightness, TACK_PROTATE, TACK_ADD | TACK_NODEPTHWRITE);
}

Vec3 project_to_screen(const Vec3 &point) {
    float P[16], M[16];
    glGetFloatv(GL_PROJECTION_MATRIX, P);
    glGetFloatv(GL_MODELVIEW_MATRIX, M);
    float eye[4];
    // Column-major matrices: element [4 * column + r], with the point's w taken as 1, so column 3
    // is added whole.
    for (int r = 0; r < 4; r++) eye[r] = M[r] * point.x + M[4 + r] * point.y + M[8 + r] * point.z + M[12 + r];
    float clip[4];
    for (int r = 0; r < 4; r++) clip[r] = P[r] * eye[0] + P[4 + r] * eye[1] + P[8 + r] * eye[2] + P[12 + r] * eye[3];
    // There is no guard for w = 0, and a negative w flips the signs of x and y, so callers must
    // check that the point is in front, as draw_lens_flare does.
    return {clip[0] / clip[3], clip[1] / clip[3], clip[3]};
}
