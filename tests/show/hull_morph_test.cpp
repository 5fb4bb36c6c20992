// The submarine as the balls deform it through the climax and the ending: the tracks of data/
// drive the morph at 30 frames a second, and the deformed hull and details are checked for
// folds (triangles turned more than a right angle from their rest facing, by their area) and
// tears (an edge stretched to many times its rest length). Both are what a viewer sees as the
// hull torn apart when a ball comes close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "show/show.h"
#include "show_fixture.h"
#include "timing/show_tracks.h"

namespace {

struct Damage {
    int folded = 0;       // triangles facing away from their rest facing
    float foldedArea = 0; // their area, deformed
    float stretch = 1.0f; // longest edge as a multiple of its rest length
};

Vec3 minus(const Vec3 &a, const Vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3 &a, const Vec3 &b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const Vec3 &a) { return std::sqrt(dot(a, a)); }

// Folds and tears of group under the balls a and b, against its rest positions.
Damage damage_of(int32_t group, Vec3 a, Vec3 b, float radius, float gain, float push) {
    const Mesh *mesh = typhoon_mesh->meshes[group];
    std::vector<Vec3> positions(mesh->nverts), normals(mesh->nverts);
    std::vector<uint8_t> moved(mesh->nverts);
    tackLodMorphDeform(group, a, b, radius, gain, push, positions.data(), normals.data(), moved.data());
    Damage d;
    for (int32_t f = 0; f < mesh->nfaces; f++) {
        const int32_t *c = &mesh->faces[3 * f];
        const Vec3 &r0 = mesh->verts[c[0]], &r1 = mesh->verts[c[1]], &r2 = mesh->verts[c[2]];
        const Vec3 &q0 = positions[c[0]], &q1 = positions[c[1]], &q2 = positions[c[2]];
        if (r0.x == q0.x && r0.y == q0.y && r0.z == q0.z && r1.x == q1.x && r1.y == q1.y && r1.z == q1.z &&
            r2.x == q2.x && r2.y == q2.y && r2.z == q2.z)
            continue;
        Vec3 rest = cross(minus(r1, r0), minus(r2, r0)), now = cross(minus(q1, q0), minus(q2, q0));
        // Triangles the levels collapse to (nearly) nothing have no facing to keep.
        if (length(now) > 1e-3f * length(rest) && dot(rest, now) < 0) {
            d.folded++;
            d.foldedArea += 0.5f * length(now);
        }
        const Vec3 *rc[3] = {&r0, &r1, &r2}, *qc[3] = {&q0, &q1, &q2};
        for (int e = 0; e < 3; e++) {
            float before = length(minus(*rc[(e + 1) % 3], *rc[e]));
            float after = length(minus(*qc[(e + 1) % 3], *qc[e]));
            // Short edges may grow a lot in absolute terms that nobody sees; measure against
            // a floor of one model unit.
            d.stretch = std::max(d.stretch, after / std::max(before, 1.0f));
        }
    }
    return d;
}

struct FrameDamage {
    double row;
    Damage hull, details;
};

FrameDamage damage_at(double row) {
    float p = static_cast<float>(row * 0.015625);
    Vec3 balls[BALL_COUNT];
    place_balls(p, row, track_float(TRACK_BALLS_SEP, row), track_float(TRACK_BALLS_MOVE, row), balls);
    Vec3 a = balls[clamp_ball(track_int(TRACK_BALLS_ACT, row))];
    Vec3 b = balls[clamp_ball(track_int(TRACK_BALLS_ACT2, row))];
    float radius = track_float(TRACK_LODDER_DIAM, row), gain = track_float(TRACK_LODDER_POWR, row);
    float push = track_float(TRACK_LODDER_PUSH, row);
    return {row, damage_of(1, a, b, radius, gain, push), damage_of(0, a, b, radius, gain, push)};
}

// A ball's push alone bends the surface smoothly: a few small triangles right at a ball's
// centre turn over (a few square units) and edges there stretch a few times. The coarse
// levels of the hull turned thousands of square units over and stretched edges seventy-fold.
constexpr float MAX_FOLDED_AREA = 100.0f, MAX_STRETCH = 10.0f;

TEST(HullMorph, TheBallsNeitherFoldNorTearTheSubmarineInTheClimaxOrTheEnding) {
    if (!show_test_setup()) GTEST_SKIP() << "no GL context";
    // HULL_MORPH_LIST=1 prints every frame's damage, for choosing the balls' paths and gains.
    const bool list = std::getenv("HULL_MORPH_LIST") != nullptr;
    const double step = 248.0 / 15.0 / 30.0;
    for (double row = 50 * 64; row < 66 * 64; row += step) {
        FrameDamage f = damage_at(row);
        if (list)
            std::printf("row %8.2f hull folded %4d area %7.1f stretch %5.2f  details folded %4d area %7.1f "
                        "stretch %5.2f\n",
                        row, f.hull.folded, f.hull.foldedArea, f.hull.stretch, f.details.folded,
                        f.details.foldedArea, f.details.stretch);
        EXPECT_LT(f.hull.foldedArea + f.details.foldedArea, MAX_FOLDED_AREA) << "row " << row;
        EXPECT_LT(std::max(f.hull.stretch, f.details.stretch), MAX_STRETCH) << "row " << row;
    }
}

} // namespace
