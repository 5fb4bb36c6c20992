// The two generated models: the OBJ subset the loader reads, their size and parts, the
// propellers' placement at the stern, and loading and simplifying them through the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "content_support.h"
#include "engine/geometry/mesh.h"
#include "support/gl_context.h"
#include "support/report_capture.h"

namespace {

struct ModelCase {
    const char *file;
    int groups;
};
const ModelCase MODELS[] = {{"data/typhoon_by_ostin.obj", 3}, {"data/lonkero.obj", 1}};

// Walks the file as blocks per group and checks the subset: short lines ending in a line
// feed, one "g " line per block of v, vt, vn and f lines in that order, triangles in
// v/vt/vn form that index only their own block, and at most 16 pairs per position.
TEST(ContentModels, FilesStayInsideTheLoadersSubset) {
    for (const ModelCase &model : MODELS) {
        SCOPED_TRACE(model.file);
        const std::string text = readFile(sourcePath(model.file));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        int groups = 0, order = 0; // 0 v, 1 vt, 2 vn, 3 f within the current group
        long counts[3] = {0, 0, 0}, bases[3] = {1, 1, 1}, faces = 0, longest = 0;
        std::map<long, std::set<std::pair<long, long>>> pairs;
        size_t worstPairs = 0;
        bool indicesInside = true, formOk = true, orderOk = true;
        std::istringstream in(text);
        std::string line;
        auto closeGroup = [&]() {
            for (const auto &[position, seen] : pairs) worstPairs = std::max(worstPairs, seen.size());
            pairs.clear();
            for (int k = 0; k < 3; k++) bases[k] += counts[k], counts[k] = 0;
        };
        while (std::getline(in, line)) {
            longest = std::max<long>(longest, static_cast<long>(line.size()));
            if (line.rfind("g ", 0) == 0) {
                if (groups > 0) closeGroup();
                groups++;
                order = 0;
                continue;
            }
            int kind = line.rfind("v ", 0) == 0 ? 0 : line.rfind("vt", 0) == 0 ? 1 : line.rfind("vn", 0) == 0 ? 2
                     : line.rfind("f ", 0) == 0 ? 3 : -1;
            if (kind < 0) continue;
            if (kind < order || groups == 0) orderOk = false;
            order = kind;
            if (kind < 3) {
                counts[kind]++;
                continue;
            }
            faces++;
            long c[3][3];
            if (std::sscanf(line.c_str(), "f %ld/%ld/%ld %ld/%ld/%ld %ld/%ld/%ld", &c[0][0], &c[0][1], &c[0][2], &c[1][0],
                            &c[1][1], &c[1][2], &c[2][0], &c[2][1], &c[2][2]) != 9) {
                formOk = false;
                continue;
            }
            for (int k = 0; k < 3; k++) {
                for (int j = 0; j < 3; j++)
                    if (c[k][j] < bases[j] || c[k][j] >= bases[j] + counts[j]) indicesInside = false;
                pairs[c[k][0]].insert({c[k][1], c[k][2]});
            }
        }
        closeGroup();
        EXPECT_EQ(groups, model.groups);
        EXPECT_LE(longest, 998);
        EXPECT_GT(faces, 1000);
        EXPECT_TRUE(orderOk) << "v, vt, vn and f lines must come in blocks after a g line";
        EXPECT_TRUE(formOk) << "every face is a triangle in v/vt/vn form";
        EXPECT_TRUE(indicesInside) << "faces index only their own group's block";
        EXPECT_LE(worstPairs, 16u);
    }
}

class ContentModelLoad : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tackTestGLContext()); }
    ReportCapture capture;
};

struct Box {
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    void add(const Vec3 &p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
};

// Where the show draws a propeller vertex: stern offset, then the spin about z, then the
// hub offset, applied the way the matrix stack applies them.
Vec3 placePropeller(const Vec3 &v, float side, float angle) {
    Vec3 p{v.x - 0.039f, v.y + 34.6125f, v.z - 0.509f};
    float c = std::cos(angle), s = std::sin(angle);
    return {side * 28.776f + c * p.x - s * p.y, -25.5f + s * p.x + c * p.y, -220.368f + p.z};
}

TEST_F(ContentModelLoad, SubmarineLoadsWithThreePartsAndSimplifies) {
    MeshList *sub = tackLoadOBJ(sourcePath("data/typhoon_by_ostin.obj").c_str(), 0);
    ASSERT_TRUE(capture.reports().empty()) << capture.reports()[0].text;
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(sub->count, 3);
    const Mesh *details = sub->meshes[0], *hull = sub->meshes[1], *prop = sub->meshes[2];
    for (int g = 0; g < 3; g++) ASSERT_NE(sub->meshes[g]->texcoords, nullptr) << "group " << g;
    // Every frame draws the submarine twice through the morph, the propeller twice each
    // time: a budget of vertices and of triangles per drawing, with enough of them over
    // the hull for the morph's coarser levels to read.
    EXPECT_GE(hull->nverts, 6000);
    EXPECT_LE(hull->nverts, 10000);
    EXPECT_LE(details->nverts + hull->nverts + prop->nverts, 16000);
    EXPECT_LE(details->nfaces + hull->nfaces + 2 * prop->nfaces, 32000);

    Box box;
    for (int g = 0; g < 2; g++)
        for (int i = 0; i < sub->meshes[g]->nverts; i++) box.add(sub->meshes[g]->verts[i]);
    EXPECT_NEAR(box.hi.z, 220, 10);
    EXPECT_NEAR(box.lo.z, -220, 12);
    EXPECT_GT(box.hi.x - box.lo.x, 40);
    EXPECT_LT(box.hi.x - box.lo.x, 120);

    // The propeller as drawn: its hub lands on the stern offset, and the ring its blades
    // sweep while spinning (outside the hub, which meets the shaft) holds no hull vertex.
    const float hubRadius = 4.5f;
    for (float side : {-1.0f, 1.0f}) {
        float radius = 0, zlo = 1e30f, zhi = -1e30f;
        Vec3 centre{0, 0, 0};
        for (int i = 0; i < prop->nverts; i++) {
            Vec3 p = placePropeller(prop->verts[i], side, 0.7f);
            centre = tackVecAdd(centre, p);
            float r = std::hypot(p.x - side * 28.776f, p.y + 25.5f);
            radius = std::max(radius, r);
            if (r > hubRadius) zlo = std::min(zlo, p.z), zhi = std::max(zhi, p.z);
        }
        EXPECT_NEAR(centre.x / prop->nverts, side * 28.776f, 0.5f);
        EXPECT_NEAR(centre.y / prop->nverts, -25.5f, 0.5f);
        EXPECT_GT(radius, 8);
        EXPECT_LT(zlo, -220.368f);
        EXPECT_GT(zhi, -220.368f);
        int inside = 0;
        for (int i = 0; i < hull->nverts; i++) {
            const Vec3 &h = hull->verts[i];
            if (h.z < zlo - 0.5f || h.z > zhi + 0.5f) continue;
            float r = std::hypot(h.x - side * 28.776f, h.y + 25.5f);
            if (r > hubRadius && r < radius + 0.5f) inside++;
        }
        EXPECT_EQ(inside, 0) << "hull vertices inside the propeller disc on side " << side;
    }

    tackBuildLodLevels(sub);
    EXPECT_TRUE(capture.reports().empty());
    EXPECT_EQ(lodModel, sub);
    // No level is finer than the one before, and the last keeps well under half the
    // positions the group started with.
    auto distinctCount = [](const Vec3 *p, int n) {
        std::set<std::tuple<float, float, float>> distinct;
        for (int i = 0; i < n; i++) distinct.insert({p[i].x, p[i].y, p[i].z});
        return distinct.size();
    };
    for (int g = 0; g < 3; g++) {
        const size_t original = distinctCount(sub->meshes[g]->verts, sub->meshes[g]->nverts);
        size_t previous = original;
        for (int level = 0; level < LOD_LEVELS; level++) {
            ASSERT_NE(lodLevels[g][level], nullptr);
            size_t count = distinctCount(lodLevels[g][level], sub->meshes[g]->nverts);
            EXPECT_LE(count, previous) << "group " << g << " level " << level + 1;
            previous = count;
        }
        EXPECT_LT(previous * 2, original) << "group " << g;
    }
}

TEST_F(ContentModelLoad, CreatureLoadsAsOneBodyOfCrossingSize) {
    MeshList *squid = tackLoadOBJ(sourcePath("data/lonkero.obj").c_str(), 0);
    ASSERT_TRUE(capture.reports().empty()) << capture.reports()[0].text;
    ASSERT_NE(squid, nullptr);
    ASSERT_EQ(squid->count, 1);
    const Mesh *body = squid->meshes[0];
    EXPECT_GT(body->nverts, 5000);
    Box box;
    for (int i = 0; i < body->nverts; i++) box.add(body->verts[i]);
    // Drawn at a tenth of its size crossing along x: its length lies along x, and at that
    // scale it is of the submarine's size (432 units), neither a speck nor longer than it.
    EXPECT_GE(box.hi.x - box.lo.x, 2400);
    EXPECT_LE(box.hi.x - box.lo.x, 4320);
    EXPECT_LT(box.hi.y - box.lo.y, box.hi.x - box.lo.x);
    EXPECT_LT(box.hi.z - box.lo.z, box.hi.x - box.lo.x);
}

} // namespace
