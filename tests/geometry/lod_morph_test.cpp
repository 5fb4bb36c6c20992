// The proximity morph: weights, level blending, push, normals, and what drawing leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/geometry/mesh.h"
#include "engine/gl/render_state.h"
#include "geometry_fixtures.h"
#include "support/gl_context.h"
#include "support/report_capture.h"

namespace {

constexpr int GRID_VERTICES = 10; // a 3 x 3 grid in z = 0 and one vertex no triangle uses
const Vec3 FAR_AWAY = {100, 100, 100};

// A model whose level k places every vertex at its rest position raised by k along z.
class LodMorph : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tackTestGLContext());
        Vec3 *verts = static_cast<Vec3 *>(tackAlloc(GRID_VERTICES * sizeof(Vec3)));
        int32_t *faces = static_cast<int32_t *>(tackAlloc(8 * 12));
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) verts[r * 3 + c] = {float(c - 1), float(r - 1), 0};
        verts[9] = {5, 5, 0};
        int32_t *f = faces;
        for (int r = 0; r < 2; r++)
            for (int c = 0; c < 2; c++) {
                int32_t d = r * 3 + c, e = d + 3;
                int32_t quad[6] = {d, d + 1, e + 1, d, e + 1, e};
                for (int32_t v : quad) *f++ = v;
            }
        mesh = keep(tackBuildMesh(faces, verts, nullptr, nullptr, nullptr, nullptr, GRID_VERTICES, 8, 0, 0));
        buildLevels(makeMeshList(&mesh, 1));
        for (int j = 0; j < LOD_LEVELS; j++)
            for (int v = 0; v < GRID_VERTICES; v++) lodLevels[0][j][v] = {verts[v].x, verts[v].y, float(j + 1)};
    }

    void deform(Vec3 a, Vec3 b, float radius, float gain, float push) {
        moved = tackLodMorphDeform(0, a, b, radius, gain, push, positions, normals, flags);
    }

    Mesh *mesh = nullptr;
    Vec3 positions[GRID_VERTICES], normals[GRID_VERTICES];
    uint8_t flags[GRID_VERTICES];
    int moved = 0;
};

bool same(const Vec3 &a, const Vec3 &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(LodMorph, NoGainNoPushIsTheMeshAsBuilt) {
    for (float radius : {0.0f, 1.0f, 50.0f}) {
        deform({0, 0, 0}, {1, 1, 0}, radius, 0, 0);
        EXPECT_EQ(moved, 0);
        for (int v = 0; v < GRID_VERTICES; v++) {
            EXPECT_TRUE(same(positions[v], mesh->verts[v]));
            EXPECT_TRUE(same(normals[v], mesh->normals[v]));
            EXPECT_EQ(flags[v], 0);
        }
    }
}

TEST_F(LodMorph, LevelParameterBlendsBetweenLevels) {
    // The centre vertex sits on a (weight 1), its neighbours at the radius (weight 0).
    struct Case {
        float gain;
        float z;
        float tolerance;
    } cases[] = {
        {0.5f, 3.0f, 0.0f},      // x = 3: exactly level 3
        {0.55f, 3.3f, 1e-5f},    // 30 % of the way to level 4
        {1.0f / 12, 0.5f, 1e-6f}, // half way from the rest position to level 1
        {1.0f, 6.0f, 0.0f},
        {40.0f, 6.0f, 0.0f},     // clamped to level 6
        {-1.0f, 0.0f, 0.0f},     // no negative levels
    };
    for (const Case &c : cases) {
        deform({0, 0, 0}, FAR_AWAY, 1.0f, c.gain, 0);
        EXPECT_NEAR(positions[4].z, c.z, c.tolerance) << c.gain;
        EXPECT_EQ(positions[4].x, 0.0f);
        EXPECT_EQ(flags[4], c.gain > 0 ? 1 : 0);
        EXPECT_EQ(moved, c.gain > 0 ? 1 : 0);
        for (int v = 0; v < GRID_VERTICES; v++)
            if (v != 4) {
                EXPECT_TRUE(same(positions[v], mesh->verts[v])) << v;
            }
    }
    // Both points add their weights: half a weight each gives t = 1 with gain 1.
    deform({-0.5f, 0, 0}, {0.5f, 0, 0}, 1.0f, 1.0f, 0);
    EXPECT_EQ(positions[4].z, 6.0f);
}

TEST_F(LodMorph, PushMovesAwayByTheUnclampedWeightAndKeepsTheStoredNormal) {
    deform({-0.5f, 0, 0}, FAR_AWAY, 1.0f, 0, 1.0f);
    EXPECT_EQ(moved, 0);
    EXPECT_NEAR(positions[4].x, 0.5f, 1e-6f);
    EXPECT_NEAR(positions[3].x, -1.5f, 1e-6f);
    EXPECT_TRUE(same(positions[5], mesh->verts[5])) << "beyond the radius";
    for (int v = 0; v < GRID_VERTICES; v++) EXPECT_TRUE(same(normals[v], mesh->normals[v]));
    // A position exactly on the point has no direction to be pushed in.
    deform({0, 0, 0}, FAR_AWAY, 1.0f, 0, 1.0f);
    EXPECT_TRUE(same(positions[4], mesh->verts[4]));
}

TEST_F(LodMorph, BothPushesStartFromTheSamePosition) {
    // The centre vertex at the origin, radius 1: each push is its weight times the direction
    // from the point to the unpushed position, and the two add up.
    struct Case {
        Vec3 a, b;
        float push;
        Vec3 expected;
    } cases[] = {
        {{-0.5f, 0, 0}, {0, -0.5f, 0}, 1.0f, {0.5f, 0.5f, 0}},
        {{-0.5f, 0, 0}, {0.5f, 0, 0}, 1.0f, {0, 0, 0}}, // opposite pushes cancel
        {{-0.5f, 0, 0}, {-0.5f, 0, 0}, 1.0f, {1.0f, 0, 0}},
        {{0, 0, -0.25f}, {0, 0.5f, 0}, 2.0f, {0, -1.0f, 1.5f}},
        {{-0.5f, 0, 0}, {0, -0.5f, 0}, -1.0f, {-0.5f, -0.5f, 0}},
    };
    for (const Case &c : cases) {
        deform(c.a, c.b, 1.0f, 0, c.push);
        EXPECT_NEAR(positions[4].x, c.expected.x, 1e-6f) << c.a.x << " " << c.b.y << " " << c.push;
        EXPECT_NEAR(positions[4].y, c.expected.y, 1e-6f) << c.a.x << " " << c.b.y << " " << c.push;
        EXPECT_NEAR(positions[4].z, c.expected.z, 1e-6f) << c.a.x << " " << c.b.y << " " << c.push;
    }
}

TEST_F(LodMorph, MovedVerticesGetNormalsOfTheDeformedTriangles) {
    // Everything moves up to level 6 together: the grid stays flat, the lone vertex points up.
    deform({0, 0, 0}, {5, 5, 0}, 20.0f, 100.0f, 0);
    EXPECT_EQ(moved, GRID_VERTICES);
    for (int v = 0; v < 9; v++) {
        EXPECT_NEAR(normals[v].z, 1.0f, 1e-6f) << v;
        EXPECT_NEAR(normals[v].y, 0.0f, 1e-4f) << v;
    }
    EXPECT_NEAR(normals[9].y, 1.0f, 1e-6f);
    EXPECT_EQ(normals[9].x, 0.0f);
    // Only the centre raised: the closed fan around it sums to straight up.
    deform({0, 0, 0}, FAR_AWAY, 1.0f, 1.0f, 0);
    EXPECT_NEAR(normals[4].z, 1.0f, 1e-5f);
    EXPECT_TRUE(same(normals[0], mesh->normals[0])) << "unmoved vertices keep their stored normal";
}

TEST_F(LodMorph, NonFiniteInputsLeaveTheMeshAlone) {
    const float nan = std::nanf("");
    deform({nan, 0, 0}, {0, nan, 0}, 1.0f, 1.0f, 1.0f);
    for (int v = 0; v < GRID_VERTICES; v++) EXPECT_TRUE(same(positions[v], mesh->verts[v]));
    deform({0, 0, 0}, FAR_AWAY, nan, 1.0f, 1.0f);
    for (int v = 0; v < GRID_VERTICES; v++) EXPECT_TRUE(same(positions[v], mesh->verts[v]));
    deform({0, 0, 0}, FAR_AWAY, 1.0f, nan, nan);
    for (int v = 0; v < GRID_VERTICES; v++) EXPECT_TRUE(same(positions[v], mesh->verts[v]));
}

TEST(LodMorphRuns, PassingOverDistantRunsChangesNothing) {
    ASSERT_TRUE(tackTestGLContext());
    Mesh *grid = makeGridMesh(40, 40, 9);
    buildLevels(makeMeshList(&grid, 1));
    const int n = grid->nverts;
    std::vector<Vec3> pos(n), nrm(n), refPos(n), refNrm(n);
    std::vector<uint8_t> moved(n), refMoved(n);
    struct Case {
        Vec3 a, b;
        float radius, gain, push;
    } cases[] = {
        {{0.5f, 0.5f, 0}, {-0.6f, 0.2f, 0.1f}, 0.3f, 0.4f, 0.05f},
        {{0.9f, -0.9f, 0}, {5, 5, 5}, 0.25f, 3.0f, -0.1f},
        {{0, 0, 0.2f}, {0, 0, -0.2f}, 2.0f, 0.3f, 0.2f},
    };
    for (const Case &c : cases) {
        int32_t count = tackLodMorphDeform(0, c.a, c.b, c.radius, c.gain, c.push, pos.data(), nrm.data(), moved.data());
        LodRuns saved = lodRuns[0];
        lodRuns[0].vertexRuns = lodRuns[0].faceRuns = nullptr;
        int32_t refCount =
            tackLodMorphDeform(0, c.a, c.b, c.radius, c.gain, c.push, refPos.data(), refNrm.data(), refMoved.data());
        lodRuns[0] = saved;
        EXPECT_GT(count, 0);
        EXPECT_EQ(count, refCount);
        EXPECT_EQ(std::memcmp(pos.data(), refPos.data(), n * sizeof(Vec3)), 0);
        EXPECT_EQ(std::memcmp(nrm.data(), refNrm.data(), n * sizeof(Vec3)), 0);
        EXPECT_EQ(moved, refMoved);
    }
}

// The box the morph reports holds every position it wrote, with and without the runs' boxes,
// and is no larger than the rest positions' box grown by the moved ones.
TEST(LodMorphRuns, TheDrawnBoxHoldsEveryPositionWritten) {
    ASSERT_TRUE(tackTestGLContext());
    Mesh *grid = makeGridMesh(30, 30, 7);
    buildLevels(makeMeshList(&grid, 1));
    const int n = grid->nverts;
    std::vector<Vec3> pos(n), nrm(n);
    std::vector<uint8_t> moved(n);
    struct Case {
        Vec3 a, b;
        float radius, gain, push;
        bool runs;
    } cases[] = {
        {{0.5f, 0.5f, 0}, {-0.6f, 0.2f, 0.1f}, 0.3f, 0.4f, 0.05f, true},
        {{0.5f, 0.5f, 0}, {-0.6f, 0.2f, 0.1f}, 0.3f, 0.4f, 0.05f, false},
        {{0, 0, 0.2f}, {0, 0, -0.2f}, 2.0f, 0.0f, 0.6f, true}, // pushed, none moved to a level
        {{0, 0, 0}, {0, 0, 0}, 0.0f, 1.0f, 1.0f, true},        // no radius: the rest positions
        {FAR_AWAY, FAR_AWAY, 0.5f, 1.0f, 1.0f, false},
    };
    for (const Case &c : cases) {
        LodRuns saved = lodRuns[0];
        if (!c.runs) lodRuns[0].vertexRuns = lodRuns[0].faceRuns = nullptr;
        LodBox box = {{NAN, NAN, NAN}, {NAN, NAN, NAN}};
        tackLodMorphDeform(0, c.a, c.b, c.radius, c.gain, c.push, pos.data(), nrm.data(), moved.data(), &box);
        lodRuns[0] = saved;
        Vec3 lo = {INFINITY, INFINITY, INFINITY}, hi = {-INFINITY, -INFINITY, -INFINITY};
        for (int v = 0; v < n; v++) {
            const Vec3 &p = pos[v], &r = grid->verts[v];
            EXPECT_TRUE(p.x >= box.min.x && p.y >= box.min.y && p.z >= box.min.z) << v;
            EXPECT_TRUE(p.x <= box.max.x && p.y <= box.max.y && p.z <= box.max.z) << v;
            for (const Vec3 &q : {p, r}) {
                lo = {std::fmin(lo.x, q.x), std::fmin(lo.y, q.y), std::fmin(lo.z, q.z)};
                hi = {std::fmax(hi.x, q.x), std::fmax(hi.y, q.y), std::fmax(hi.z, q.z)};
            }
        }
        EXPECT_TRUE(box.min.x == lo.x && box.min.y == lo.y && box.min.z == lo.z) << c.radius << " " << c.runs;
        EXPECT_TRUE(box.max.x == hi.x && box.max.y == hi.y && box.max.z == hi.z) << c.radius << " " << c.runs;
    }
}

TEST_F(LodMorph, DrawingLeavesUnitOneActiveAndThePoolAsItWas) {
    tackResetState(true);
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    uint32_t pool = tackTempUsed();
    tackDrawLodMorph(0, {0, 0, 0}, FAR_AWAY, 1.0f, 0.05f, 0.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(tackTempUsed(), pool);
    GLint unit = 0, clientUnit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &unit);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &clientUnit);
    EXPECT_EQ(unit, GL_TEXTURE1_ARB);
    EXPECT_EQ(clientUnit, GL_TEXTURE0_ARB);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    glActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_EQ(tackTestReadPixels(40, 24, 1, 1)[0], 255) << "the grid covers the viewport";
}

TEST_F(LodMorph, GroupsWithoutLevelsAreRefused) {
    ReportCapture capture;
    uint32_t pool = tackTempUsed();
    tackDrawLodMorph(1, {0, 0, 0}, FAR_AWAY, 1.0f, 1.0f, 0.0f);
    tackDrawLodMorph(-1, {0, 0, 0}, FAR_AWAY, 1.0f, 1.0f, 0.0f);
    EXPECT_EQ(capture.fatals().size(), 2u);
    EXPECT_EQ(tackTempUsed(), pool);
}

} // namespace
