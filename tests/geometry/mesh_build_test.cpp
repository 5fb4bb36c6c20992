// Mesh building: normals, tangents, generated coordinates and colours, the sphere, and the
// display list drawn under a render mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/geometry/mesh.h"
#include "engine/gl/render_state.h"
#include "geometry_fixtures.h"
#include "support/gl_context.h"

namespace {

// Builds small meshes through tackBuildMesh and tackMakeSphere and compares the arrays they end up
// with to values worked out by hand. Most tests go through buildTriangles, which copies its
// vectors to the heap, lets the builder compute what was passed as null, and hands the mesh to
// keep. The sphere map, colour and triangle normal helpers are also called directly. The last test
// draws a compiled list and reads back pixels and GL state. A build also produces a display list,
// so every test first requires a GL context.
class MeshBuild : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tackTestGLContext()); }
};

// The copy is made byte by byte with memcpy, so T has to be trivially copyable. The block comes
// from tackAlloc, and the tests do not free it after handing it to the builder.
template <typename T> T *heapCopy(const std::vector<T> &values) {
    T *block = static_cast<T *>(tackAlloc(int32_t(values.size() * sizeof(T))));
    std::memcpy(block, values.data(), values.size() * sizeof(T));
    return block;
}

// The triangle count is the index count divided by 3. Texture coordinates take three floats per
// vertex, so three vertices need nine values; an empty uv is passed as null.
Mesh *buildTriangles(const std::vector<Vec3> &verts, const std::vector<int32_t> &faces, uint32_t flags = 0,
                     const std::vector<float> &uv = {}) {
    return keep(tackBuildMesh(heapCopy(faces), heapCopy(verts), uv.empty() ? nullptr : heapCopy(uv), nullptr,
                              nullptr, nullptr, int32_t(verts.size()), int32_t(faces.size() / 3), 0, flags));
}

void expectVec(const Vec3 &got, float x, float y, float z, float tolerance = 1e-6f) {
    EXPECT_NEAR(got.x, x, tolerance);
    EXPECT_NEAR(got.y, y, tolerance);
    EXPECT_NEAR(got.z, z, tolerance);
}

TEST_F(MeshBuild, SingleTriangleFacesPlusZ) {
    Mesh *m = buildTriangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    for (int v = 0; v < 3; v++) expectVec(m->normals[v], 0, 0, 1);
    EXPECT_NE(m->list, 0u);
    // Two equal corners span no area. The triangle's own normal is then the zero vector, unlike a
    // vertex normal, which falls back to +y.
    expectVec(tackTriangleNormal({0, 0, 0}, {0, 0, 0}, {1, 1, 1}), 0, 0, 0);
}

TEST_F(MeshBuild, TrianglesAtARightAngleShareTheBisectorWhateverTheirArea) {
    // Normals +z (area 1) and +y (area 3) meet at the edge from (0,0,0) to (2,0,0).
    Mesh *m = buildTriangles({{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 0, 3}}, {0, 1, 2, 1, 0, 3});
    // Unit normals (0,0,1) and (0,1,0) add up to (0,1,1), which normalises to 0.7071 in y and z.
    // Weighting by area would give about (0, 0.95, 0.32) instead. Vertex 1 also rules out
    // weighting by angle, because the two triangles meet it at about 27 and 56 degrees.
    const float h = std::sqrt(0.5f);
    expectVec(m->normals[0], 0, h, h);
    expectVec(m->normals[1], 0, h, h);
    expectVec(m->normals[2], 0, 0, 1);
    expectVec(m->normals[3], 0, 1, 0);
}

TEST_F(MeshBuild, DegenerateTrianglesAddNothingAndUnusedVerticesPointUp) {
    // Vertices 0 and 4 coincide, so the second triangle has no area and must not disturb the
    // normals of 0 and 1. Vertex 3 is in no triangle and vertex 4 only in the degenerate one, so
    // both get the +y fallback.
    Mesh *m = buildTriangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {0, 0, 0}}, {0, 1, 2, 0, 4, 1});
    expectVec(m->normals[0], 0, 0, 1);
    expectVec(m->normals[3], 0, 1, 0);
    expectVec(m->normals[4], 0, 1, 0);
}

// The length of the cross product alone cannot decide. The sliver's is 1e-8, yet its edges of 1e-8
// and 1 meet at a right angle, so its normal counts. The needle's is 2e-9 from edges of length 1
// and 2, a sine of about 1e-9, so it is dropped.
TEST_F(MeshBuild, DegeneracyIsMeasuredAgainstTheTrianglesOwnEdges) {
    // One triangle each: a proper one gives its corners its normal, a degenerate one leaves
    // them pointing up.
    struct Case {
        const char *name;
        Vec3 a, b, c;
        Vec3 normal;
    } cases[] = {
        {"millimetre triangle at 1000", {1000.001f, 1000, 1000}, {1000, 1000.001f, 1000}, {1000, 1000, 1000}, {0, 0, 1}},
        {"centimetre triangle at 10000", {1e4f, 0, 0}, {1e4f, 0.01f, 0}, {1e4f, 0, 0.01f}, {1, 0, 0}},
        {"sliver with a right angle", {0, 0, -1}, {1e-8f, 0, 0}, {0, 0, 0}, {0, -1, 0}},
        {"thin wedge far out", {500, 0, 0}, {500.25f, 0, 0.002f}, {0, 0, 0}, {0, -1, 0}},
        {"collinear far out", {1000, 0, 0}, {1001, 0, 0}, {1002, 0, 0}, {0, 1, 0}},
        {"two corners in one point", {5, 5, 5}, {5, 5, 5}, {6, 5, 7}, {0, 1, 0}},
        {"needle of rounding height", {0, 0, 0}, {1, 1e-9f, 0}, {2, 0, 0}, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        Mesh *m = buildTriangles({c.a, c.b, c.c}, {0, 1, 2});
        for (int v = 0; v < 3; v++) {
            SCOPED_TRACE(c.name);
            expectVec(m->normals[v], c.normal.x, c.normal.y, c.normal.z, 1e-3f);
        }
    }
}

TEST_F(MeshBuild, SphereCountsPolesAndNormals) {
    Mesh *m = keep(tackMakeSphere(64, 64, 0));
    // Both ends of the texture range are stored, so a 64 by 64 sphere has 65 * 65 = 4225 vertices
    // and 64 * 64 * 2 = 8192 triangles.
    ASSERT_EQ(m->nverts, 4225);
    ASSERT_EQ(m->nfaces, 8192);
    expectVec(m->verts[0], 0, 1, 0);
    EXPECT_EQ(m->texcoords[0], 0);
    EXPECT_EQ(m->texcoords[1], 0);
    expectVec(m->verts[4224], 0, -1, 0, 1e-6f);
    EXPECT_EQ(m->texcoords[3 * 4224], 1);
    EXPECT_EQ(m->texcoords[3 * 4224 + 1], 1);
    EXPECT_EQ(m->texcoords[3 * 4224 + 2], 0);
    EXPECT_EQ(m->seams, nullptr);
    EXPECT_EQ(m->colors, nullptr);
    // Vertex 1 of ring 1 and the first triangles.
    EXPECT_EQ(m->faces[0], 0);
    // A ring holds 65 vertices, so vertex 65 lies directly below vertex 0. The first quad 0, 65,
    // 66, 1 is split along the diagonal from 0 to 66.
    EXPECT_EQ(m->faces[1], 65);
    EXPECT_EQ(m->faces[2], 66);
    EXPECT_EQ(m->faces[3], 0);
    EXPECT_EQ(m->faces[4], 66);
    EXPECT_EQ(m->faces[5], 1);
    // Triangles run counter-clockwise from outside, so every normal follows its position, the
    // poles' included: the bottom pole is a ring of points 1e-8 apart whose thin triangles
    // have a proper normal, and the top one a single point that the fallback points up.
    for (int v = 0; v < m->nverts; v++) {
        const Vec3 &n = m->normals[v], &p = m->verts[v];
        ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << v;
        // Positions have length 1, so a product above 0.95 keeps a unit normal within about 18
        // degrees of its position.
        EXPECT_GT(n.x * p.x + n.y * p.y + n.z * p.z, 0.95f) << v;
    }
}

TEST_F(MeshBuild, SphereMapCoordinatesAndNormalColours) {
    struct Case {
        Vec3 normal;
        float u, v, r, g, b;
    } cases[] = {
        {{0, 0, 1}, 0.5f, 0.5f, 0.5f, 0.5f, 1.0f},
        {{1, 0, 0}, 0.75f, 0.5f, 1.0f, 0.5f, 0.5f},
        {{0, 1, 0}, 0.5f, 1.0f, 0.5f, 1.0f, 0.5f},
        {{0, 0, -1}, 1.0f, 0.5f, 0.5f, 0.5f, 0.0f},
        {{-1, 0, 0}, 0.25f, 0.5f, 0.0f, 0.5f, 0.5f},
    };
    // The expected u follows the angle around the y axis, starting at 0.5 for +z: +x is a quarter
    // turn on, giving 0.75, and -z ends at 1.0. Each colour channel is 0.5 + 0.5 * component, so
    // -1 maps to 0 and 1 to 1.
    for (const Case &c : cases) {
        float *uv = tackSphereMapCoords(&c.normal, 1);
        float *rgb = tackNormalColors(&c.normal, 1);
        EXPECT_FLOAT_EQ(uv[0], c.u);
        EXPECT_FLOAT_EQ(uv[1], c.v);
        EXPECT_EQ(uv[2], 0);
        EXPECT_FLOAT_EQ(rgb[0], c.r);
        EXPECT_FLOAT_EQ(rgb[1], c.g);
        EXPECT_FLOAT_EQ(rgb[2], c.b);
        // Both helpers return a fresh block that the caller has to free.
        free(uv);
        free(rgb);
    }
    // The flags generate both from the computed normals.
    Mesh *m = buildTriangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, TACK_MESH_SPHEREMAP | TACK_MESH_COLORS);
    ASSERT_NE(m->texcoords, nullptr);
    ASSERT_NE(m->colors, nullptr);
    // The triangle's normal is +z, which gives u = 0.5 and a blue channel of 1 at vertex 0.
    EXPECT_FLOAT_EQ(m->texcoords[0], 0.5f);
    EXPECT_FLOAT_EQ(m->colors[2], 1.0f);
}

// The tangent points where u grows. The fourth value is -1 when normal x tangent points where v
// grows and 1 when it points the other way. With u = x and v = y, z x x = +y matches v, hence -1;
// mirroring u turns the product to -y, hence 1.
TEST_F(MeshBuild, TangentsFollowTheTextureAxesWithHandedness) {
    const std::vector<Vec3> verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    struct Case {
        std::vector<float> uv;
        Vec3 tangent;
        float handedness;
    } cases[] = {
        {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {1, 0, 0}, -1},   // u = x, v = y
        {{0, 0, 0, -1, 0, 0, 0, 1, 0}, {-1, 0, 0}, 1},  // mirrored in u
        {{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 1, 0}, 1},    // u = y, v = x
        {{0, 0, 0, 1, 1, 0, 2, 2, 0}, {0, 0, 0}, -1},   // no area in texture space: no frame
    };
    for (const Case &c : cases) {
        Mesh *m = buildTriangles(verts, {0, 1, 2}, TACK_MESH_TANGENTS, c.uv);
        ASSERT_NE(m->tangents, nullptr);
        for (int v = 0; v < 3; v++) {
            const float *t = m->tangents + 4 * v;
            expectVec({t[0], t[1], t[2]}, c.tangent.x, c.tangent.y, c.tangent.z);
            EXPECT_EQ(t[3], c.handedness);
        }
    }
}

TEST_F(MeshBuild, CompiledListDrawsAndLeavesTheStateAsItWas) {
    Mesh *sphere = keep(tackMakeSphere(16, 16, 0));
    tackResetState(true);
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With an identity projection the unit sphere shrinks to radius 0.5, which is 16 pixels of the
    // 64 wide viewport. Pixel (32, 32) is therefore covered and (2, 2) stays at the clear colour.
    glScalef(0.5f, 0.5f, 0.5f);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    // A unit other than the default is selected so that a draw which resets the client unit would
    // show up.
    glClientActiveTextureARB(GL_TEXTURE2_ARB);
    GLint cullBefore = glIsEnabled(GL_CULL_FACE);
    tackDrawMesh(sphere, TACK_NOCULL);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(glIsEnabled(GL_CULL_FACE), cullBefore);
    GLfloat matrix[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    EXPECT_EQ(matrix[0], 0.5f);
    GLint clientUnit = 0;
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &clientUnit);
    EXPECT_EQ(clientUnit, GL_TEXTURE2_ARB) << "drawing a list leaves the client state alone";
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    std::vector<uint8_t> centre = tackTestReadPixels(32, 32, 1, 1), corner = tackTestReadPixels(2, 2, 1, 1);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(corner[0], 0);

    // Compiling restores the client arrays and the active unit as well.
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    // The array is enabled on unit 1 before compiling, so the checks can tell restored state from
    // state that was merely reset.
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    tackCompileArrays(glGenLists(1), sphere->verts, sphere->normals, sphere->texcoords, nullptr, sphere->faces,
                      sphere->nfaces, nullptr);
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &clientUnit);
    EXPECT_EQ(clientUnit, GL_TEXTURE1_ARB);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    tackResetClientArrays();
    glGetIntegerv(GL_CLIENT_ACTIVE_TEXTURE_ARB, &clientUnit);
    EXPECT_EQ(clientUnit, GL_TEXTURE0_ARB);
    // GL answers for the texture coordinate array of the selected client unit, so unit 1 has to be
    // selected again before asking.
    glClientActiveTextureARB(GL_TEXTURE1_ARB);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
}

} // namespace
