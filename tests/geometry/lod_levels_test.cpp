// Simplification levels: the collapse rule on small cases, seams, nesting of levels, limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "engine/geometry/mesh.h"
#include "geometry_fixtures.h"
#include "support/gl_context.h"
#include "support/loading_steps.h"
#include "support/report_capture.h"

namespace {

// Gives each test a GL context and its own report capture, as gtest constructs a new fixture
// object per test. If the context can't be made, the assertion in SetUp keeps the test body from
// running.
class LodLevels : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tackTestGLContext()); }
    ReportCapture capture;
};

// A mesh record without a display list: the levels read only the arrays.
Mesh *rawMesh(const std::vector<Vec3> &verts, const std::vector<int32_t> &faces,
              const std::vector<int32_t> &seams = {}) {
    Mesh *m = static_cast<Mesh *>(tackAlloc(sizeof(Mesh)));
    // Zeroing leaves posfaces null and nseams 0, which is how a mesh without seams looks to the
    // chain walk.
    std::memset(m, 0, sizeof *m);
    m->nverts = int32_t(verts.size());
    m->nfaces = int32_t(faces.size() / 3);
    m->verts = static_cast<Vec3 *>(tackAlloc(int32_t(verts.size() * sizeof(Vec3))));
    std::memcpy(m->verts, verts.data(), verts.size() * sizeof(Vec3));
    m->faces = static_cast<int32_t *>(tackAlloc(int32_t(faces.size() * 4)));
    std::memcpy(m->faces, faces.data(), faces.size() * 4);
    if (!seams.empty()) {
        m->nseams = int32_t(seams.size() / 2);
        m->seams = static_cast<int32_t *>(tackAlloc(int32_t(seams.size() * 4)));
        std::memcpy(m->seams, seams.data(), seams.size() * 4);
        m->posfaces = static_cast<int32_t *>(tackAlloc(int32_t(faces.size() * 4)));
        std::memcpy(m->posfaces, faces.data(), faces.size() * 4);
    }
    return keep(m);
}

// Exact comparison is right here because levels copy rest positions instead of computing new ones.
bool same(const Vec3 &a, const Vec3 &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// All six edges have length 2, so the mean is 2 and the threshold 0.75 x 2 = 1.5. No edge is below
// it, and every level stays at the rest positions.
TEST_F(LodLevels, EqualEdgesNeverCollapse) {
    const float s = 1.0f / std::sqrt(2.0f);
    Mesh *tetra = rawMesh({{1, 0, -s}, {-1, 0, -s}, {0, 1, s}, {0, -1, s}}, {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2});
    int before = loadingStepsSeen;
    buildLevels(makeMeshList(&tetra, 1));
    EXPECT_EQ(loadingStepsSeen - before, 1);
    for (int j = 0; j < LOD_LEVELS; j++)
        for (int v = 0; v < 4; v++) EXPECT_TRUE(same(lodLevels[0][j][v], tetra->verts[v])) << j << " " << v;
}

// The edges are 1, 2.236 and 2, their mean 1.745 and the threshold 1.309, so only edge 0-1 is
// short and vertex 1 joins vertex 0. From then on two corners share a root, the triangle is
// skipped, and all later levels equal the first.
TEST_F(LodLevels, TheStrictlyShortestEdgeJoinsItsSecondCornerToTheFirst) {
    Mesh *tri = rawMesh({{0, 0, 0}, {1, 0, 0}, {0, 2, 0}}, {0, 1, 2});
    MeshList *list = makeMeshList(&tri, 1);
    buildLevels(list);
    EXPECT_EQ(lodModel, list);
    for (int j = 0; j < LOD_LEVELS; j++) {
        EXPECT_TRUE(same(lodLevels[0][j][0], {0, 0, 0}));
        EXPECT_TRUE(same(lodLevels[0][j][1], {0, 0, 0}));
        EXPECT_TRUE(same(lodLevels[0][j][2], {0, 2, 0}));
    }
}

TEST_F(LodLevels, TiesCollapseTheClosingEdge) {
    // Edges 0-1 and 1-2 are both 1 and 2-0 is sqrt 2: no strict minimum, so vertex 0 joins
    // vertex 2. The second, large triangle raises the mean so that the first one is short.
    Mesh *m = rawMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {10, 0, 0}, {10, 10, 0}, {20, 0, 0}}, {0, 1, 2, 3, 5, 4});
    // The six edges sum to about 37.56, giving a mean of 6.26 and a threshold of 4.69: above the
    // first triangle's edges, below the second's. Alone, the first would have a threshold of 0.85
    // and not collapse.
    buildLevels(makeMeshList(&m, 1));
    EXPECT_TRUE(same(lodLevels[0][0][0], {1, 1, 0}));
    EXPECT_TRUE(same(lodLevels[0][0][1], {1, 0, 0}));
    EXPECT_TRUE(same(lodLevels[0][0][2], {1, 1, 0}));
}

TEST_F(LodLevels, SeamCopiesMoveTogetherAndLevelsOnlyEverMerge) {
    ReportCapture quiet;
    MeshList *list = keep(tackLoadOBJ(writeTestFile("lod_torus.obj", torusObj(24, 10)).c_str(), 0));
    ASSERT_EQ(list->count, 1);
    // Squeeze the torus unevenly so that edge lengths differ.
    Mesh *m = list->meshes[0];
    // Has to run before buildLevels, since the checks below compare the levels with these squeezed
    // positions. The factor depends on x alone, so seam copies, which share a position, still
    // coincide afterwards.
    for (int v = 0; v < m->nverts; v++) m->verts[v].x *= 1.0f + 0.5f * m->verts[v].x * m->verts[v].x;
    ASSERT_GT(m->nseams, 0);
    buildLevels(list);
    int movedInLevel6 = 0;
    for (int j = 0; j < LOD_LEVELS; j++) {
        const Vec3 *level = lodLevels[0][j];
        for (int s = 0; s < m->nseams; s++)
            EXPECT_TRUE(same(level[m->seams[2 * s]], level[m->seams[2 * s + 1]])) << "level " << j + 1;
        // Every level position is a rest position of the group.
        for (int v = 0; v < m->nverts; v++) {
            bool found = false;
            // The search is quadratic in the vertex count, one reason to keep this torus small.
            for (int w = 0; w < m->nverts && !found; w++) found = same(level[v], m->verts[w]);
            ASSERT_TRUE(found);
        }
        if (j + 1 < LOD_LEVELS) {
            const Vec3 *next = lodLevels[0][j + 1];
            // Maps each position of this level to the first vertex found there. emplace leaves an
            // existing entry alone, so every later vertex of a cluster is compared with that first
            // one, and the two must still coincide in the next level.
            std::map<std::tuple<float, float, float>, int> cluster;
            for (int v = 0; v < m->nverts; v++) {
                auto key = std::make_tuple(level[v].x, level[v].y, level[v].z);
                auto it = cluster.emplace(key, v).first;
                EXPECT_TRUE(same(next[v], next[it->second])) << "level " << j + 2 << " splits vertex " << v;
            }
        }
    }
    for (int v = 0; v < m->nverts; v++) movedInLevel6 += !same(lodLevels[0][5][v], m->verts[v]);
    EXPECT_GT(movedInLevel6, m->nverts / 2) << "six passes simplify the torus a lot";
}

TEST_F(LodLevels, LevelsAreThoseOfWalkingTheParentChains) {
    ReportCapture quiet;
    MeshList *torus = keep(tackLoadOBJ(writeTestFile("lod_torus_walk.obj", torusObj(30, 12)).c_str(), 0));
    ASSERT_EQ(torus->count, 1);
    // Stretching happens before either side computes levels, so both start from the same
    // positions.
    for (int v = 0; v < torus->meshes[0]->nverts; v++) torus->meshes[0]->verts[v].y *= 1.3f;
    struct Case {
        const char *name;
        Mesh *mesh;
    } cases[] = {
        {"strip", keep(makeStripMesh(600))},
        {"jittered grid", makeGridMesh(24, 17, 5)},
        {"torus with seams", torus->meshes[0]},
    };
    for (const Case &c : cases) {
        std::vector<std::vector<Vec3>> expected = chainWalkLodLevels(c.mesh);
        // Each mesh is built as a list of one, so its levels always land in group 0, replacing
        // those of the previous case.
        buildLevels(makeMeshList(&c.mesh, 1));
        int moved = 0;
        for (int j = 0; j < LOD_LEVELS; j++) {
            EXPECT_EQ(std::memcmp(lodLevels[0][j], expected[j].data(), c.mesh->nverts * sizeof(Vec3)), 0)
                << c.name << ", level " << j + 1;
        }
        // Guards against a hollow pass: two sides that both left the mesh untouched would also
        // match byte for byte.
        for (int v = 0; v < c.mesh->nverts; v++) moved += !same(lodLevels[0][5][v], c.mesh->verts[v]);
        EXPECT_GT(moved, c.mesh->nverts / 3) << c.name << ": the levels simplify";
    }
}

// Tests both sides of the limit. The fixture's capture spans both rounds, hence the clear, and
// lodModel is read before the build because a refused list must leave the earlier model in place.
TEST_F(LodLevels, ThirtyTwoGroupsAtMost) {
    for (int groups : {32, 33}) {
        capture.clear();
        std::vector<Mesh *> meshes;
        // The group number is stored as the z of vertex 2. Edge 0-1 is the shortest in every
        // group, so vertex 2 is never merged and group 31 still shows z = 31 in its last level.
        for (int g = 0; g < groups; g++) meshes.push_back(rawMesh({{0, 0, 0}, {1, 0, 0}, {0, 2, float(g)}}, {0, 1, 2}));
        MeshList *list = makeMeshList(meshes.data(), groups);
        MeshList *previous = lodModel;
        buildLevels(list);
        if (groups == 32) {
            EXPECT_TRUE(capture.fatals().empty());
            EXPECT_EQ(lodModel, list);
            EXPECT_EQ(lodLevels[31][5][2].z, 31.0f);
        } else {
            EXPECT_EQ(capture.fatals(), std::vector<std::string>{"too many groups in mesh!"});
            EXPECT_EQ(lodModel, previous);
        }
    }
}

TEST_F(LodLevels, RootWalkStopsOnALoop) {
    // Nodes 0, 1 and 2 form a chain ending at root 2, whose parent is -1; node 3 is its own
    // parent, the smallest loop. The walk from 3 has to return after its report for the last check
    // to be reached, and its result isn't tested.
    LodNode chain[4] = {{0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, -1}, {0, 0, 0, 3}};
    EXPECT_EQ(tackLodRoot(chain, 0), 2);
    EXPECT_EQ(tackLodRoot(chain, 2), 2);
    EXPECT_TRUE(capture.fatals().empty());
    tackLodRoot(chain, 3);
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"getroot loop detected"});
}

} // namespace
