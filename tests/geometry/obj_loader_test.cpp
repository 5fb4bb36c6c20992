// OBJ loading: lines, group boundaries and index bases, the vertex table and its seams, and
// every way a file can be refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "engine/geometry/mesh.h"
#include "geometry_fixtures.h"
#include "support/gl_context.h"
#include "support/loading_steps.h"
#include "support/report_capture.h"

namespace {

// Each test sends text through a real file on disk: load writes it, calls tackLoadOBJ on the path
// and hands the resulting list to keep. The tests read list->count even after a refused load, so
// they count on getting a list back in that case too, just with fewer or no meshes.
class ObjLoader : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs its loads when
    // the GL context is not there.
    void SetUp() override { ASSERT_TRUE(tackTestGLContext()); }

    // This returns a pointer, so it cannot use the ASSERT macros, which need a void function.
    // Checks on the result belong in the calling test.
    MeshList *load(const std::string &name, const std::string &text, uint32_t flags = 0) {
        return keep(tackLoadOBJ(writeTestFile(name, text).c_str(), flags));
    }
    // GoogleTest builds a new fixture for each test, but reports from several loads inside one
    // test add up here. Loops that compare the exact reports of a case call clear() before loading
    // it.
    ReportCapture capture;
};

// OBJ numbers positions from 1, so these are corners 1 to 8: the first four lie in the plane z =
// 0, the last four in z = 1 above them in the same order. The face tables below depend on this
// order.
const char *CUBE_POSITIONS = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
// Two counter-clockwise triangles per face, seen from outside.
const int CUBE_FACES[12][3] = {{1, 4, 3}, {1, 3, 2}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                               {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};
// For each triangle of CUBE_FACES, the 1-based number of the vn line that cubeObj writes for its
// side. Triangles 0 and 1 lie in z = 0 and use normal 1, which is (0, 0, -1). Reordering the
// triangles or the vn lines means changing this table as well.
const int CUBE_FACE_NORMAL[12] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};

// The two flags select the form of the corners as well as the extra lines. For the first triangle,
// neither flag gives "f 1 4 3", texture coordinates alone "f 1/1 4/2 3/3", normals alone "f 1//1
// 4//1 3//1" and both "f 1/1/1 4/2/1 3/3/1".
std::string cubeObj(bool perFaceNormals, bool perFaceTexcoords) {
    std::string text = std::string("g cube\n") + CUBE_POSITIONS;
    if (perFaceTexcoords) text += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    if (perFaceNormals) text += "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 1 0 0\nvn 0 1 0\nvn -1 0 0\n";
    // Even and odd triangles are the two halves of one side, split along its diagonal. Both give
    // the diagonal's ends the texture coordinates 1 and 3, so the halves agree there and a side
    // needs four different corners, not six.
    const int cornerTex[2][3] = {{1, 2, 3}, {1, 3, 4}};
    for (int f = 0; f < 12; f++) {
        text += "f";
        for (int k = 0; k < 3; k++) {
            text.append(" ").append(std::to_string(CUBE_FACES[f][k]));
            if (perFaceTexcoords) text.append("/").append(std::to_string(cornerTex[f % 2][k]));
            // Without a texture coordinate its slot must stay empty but present, hence the double
            // slash. A single one would make the normal's number read as a texture coordinate.
            if (perFaceNormals) text.append(perFaceTexcoords ? "/" : "//").append(std::to_string(CUBE_FACE_NORMAL[f]));
        }
        text += "\n";
    }
    return text;
}

// Exact comparison, with no tolerance: it suits values that are copied or read from short
// decimals. Zero and minus zero count as equal here.
bool samePosition(const Vec3 &a, const Vec3 &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// The seam record is consistent with the vertices: every vertex after the first at its position
// is a copy paired with that first vertex, and position faces point at first vertices.
void expectSeamsConsistent(const Mesh *m) {
    // Keys are exact coordinates, so two vertices share a position only if all three floats
    // compare equal. A NaN would break the map's ordering, but the loader is expected to refuse
    // positions that are not finite.
    std::map<std::tuple<float, float, float>, int> firstAt;
    std::map<int, int> expectedPairs;
    for (int v = 0; v < m->nverts; v++) {
        auto key = std::make_tuple(m->verts[v].x, m->verts[v].y, m->verts[v].z);
        auto it = firstAt.find(key);
        if (it == firstAt.end())
            firstAt[key] = v;
        else
            expectedPairs[v] = it->second;
    }
    // An ASSERT in a helper leaves only the helper. The calling test goes on afterwards, with the
    // failure recorded.
    ASSERT_EQ(m->nseams, int(expectedPairs.size()));
    if (m->nseams == 0) {
        // A mesh without seams carries null for both arrays, not empty ones, so code that reads
        // them has to look at nseams first.
        EXPECT_EQ(m->seams, nullptr);
        EXPECT_EQ(m->posfaces, nullptr);
        return;
    }
    ASSERT_NE(m->posfaces, nullptr);
    std::map<int, int> pairs;
    // seams is a flat list of int pairs, the copy first and then the first vertex at that
    // position. Collecting them in a map makes their order irrelevant. A copy listed twice would
    // still be caught, because the map would then hold fewer entries than the nseams checked
    // above.
    for (int s = 0; s < m->nseams; s++) pairs[m->seams[2 * s]] = m->seams[2 * s + 1];
    EXPECT_EQ(pairs, expectedPairs);
    for (int c = 0; c < 3 * m->nfaces; c++) {
        const Vec3 &p = m->verts[m->faces[c]];
        // posfaces runs parallel to faces, three entries per triangle. If vertex 9 is a copy of
        // vertex 0, a corner with 9 in faces has 0 in posfaces, so triangles that meet at a
        // texture or normal seam still share their positions.
        EXPECT_EQ(m->posfaces[c], firstAt[std::make_tuple(p.x, p.y, p.z)]);
    }
}

TEST_F(ObjLoader, CubeWithSharedPositionsHasNoSeamsAndComputedNormals) {
    // Neither flag is set, so a corner is nothing but a position number. Equal positions then
    // always give the same vertex, which is why 36 face corners come down to 8 vertices.
    MeshList *list = load("cube8.obj", cubeObj(false, false));
    ASSERT_EQ(list->count, 1);
    Mesh *m = list->meshes[0];
    EXPECT_EQ(m->nverts, 8);
    EXPECT_EQ(m->nfaces, 12);
    EXPECT_EQ(m->texcoords, nullptr);
    expectSeamsConsistent(m);
    // Vertices are numbered in order of first use: 1, 4, 3, 2, 5, 6, 7, 8.
    const int order[8] = {1, 4, 3, 2, 5, 6, 7, 8};
    // Corners in the order of the file, so order[v] - 1 turns the 1-based number of the position
    // behind vertex v into an index here.
    const float corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (int v = 0; v < 8; v++) {
        const float *c = corner[order[v] - 1];
        EXPECT_TRUE(samePosition(m->verts[v], {c[0], c[1], c[2]})) << v;
        // The vector out runs from the cube's centre (0.5, 0.5, 0.5) to the corner, with each
        // component either 0.5 or -0.5.
        Vec3 n = m->normals[v], out = {c[0] - 0.5f, c[1] - 0.5f, c[2] - 0.5f};
        EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1.0f, 1e-5f);
        // A unit normal blended from the three outward sides has a dot product of at least 0.5
        // with out, however the sides are weighted, and about 0.87 when they count equally. The
        // bound of 0.4 therefore accepts any weighting. That matters because a corner can touch
        // two triangles of one side and one of another.
        EXPECT_GT(n.x * out.x + n.y * out.y + n.z * out.z, 0.4f) << "normal points outward";
    }
    // The first face line is "f 1 4 3". Each of its corners is new and takes the next free number,
    // so the triangle reads 0, 1, 2 and not the numbers in the file.
    EXPECT_EQ(m->faces[0], 0);
    EXPECT_EQ(m->faces[1], 1);
    EXPECT_EQ(m->faces[2], 2);
}

TEST_F(ObjLoader, CubeWithPerFaceNormalsSplitsEveryCornerAndKeepsTheFileNormals) {
    MeshList *list = load("cube24.obj", cubeObj(true, false));
    ASSERT_EQ(list->count, 1);
    Mesh *m = list->meshes[0];
    // Each of the 8 positions is used with three different normals, which makes 24 vertices. The
    // first vertex at each position is not a copy, which leaves 24 - 8 = 16 seam pairs.
    EXPECT_EQ(m->nverts, 24);
    EXPECT_EQ(m->nseams, 16);
    expectSeamsConsistent(m);
    const Vec3 fileNormals[6] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
    for (int f = 0; f < 12; f++)
        for (int k = 0; k < 3; k++) {
            // Going through faces checks the normal that each triangle corner really gets,
            // whatever number its vertex has. The table of normals counts from 1, hence the - 1.
            const Vec3 &n = m->normals[m->faces[3 * f + k]], &want = fileNormals[CUBE_FACE_NORMAL[f] - 1];
            EXPECT_TRUE(samePosition(n, want)) << "face " << f;
        }
}

// Without vn lines the loader computes the normals itself. Position 1 is used as 1/1 on two sides
// and as 1/2 on the side x = 0, so it becomes two vertices. If each took its normal from its own
// triangles only, the shading would show a crease along the texture seam.
TEST_F(ObjLoader, TextureSeamCopiesShareTheirComputedNormal) {
    MeshList *list = load("cube_uv.obj", cubeObj(false, true));
    Mesh *m = list->meshes[0];
    ASSERT_GT(m->nseams, 0);
    expectSeamsConsistent(m);
    for (int s = 0; s < m->nseams; s++)
        EXPECT_TRUE(samePosition(m->normals[m->seams[2 * s]], m->normals[m->seams[2 * s + 1]]));
    // One normal per position: the 8 corners still light like the seamless cube.
    MeshList *plain = load("cube8b.obj", cubeObj(false, false));
    // The two loads can number their vertices differently, because one has copies, so they are
    // matched by position and not by index. The first list is still read after the second load.
    for (int v = 0; v < m->nverts; v++)
        for (int w = 0; w < 8; w++)
            if (samePosition(m->verts[v], plain->meshes[0]->verts[w])) {
                EXPECT_TRUE(samePosition(m->normals[v], plain->meshes[0]->normals[w]));
            }
}

// The length counts the characters before the line feed, the leading '#' included. 998 pass; 999
// are refused whether or not a line feed follows, so a last line without one gets no extra room.
TEST_F(ObjLoader, LineLengthLimit) {
    const std::string face = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    struct Case {
        int length;
        bool feed;
        bool refused;
    } cases[] = {{998, true, false}, {999, true, true}, {5000, true, true}, {999, false, true}};
    for (const Case &c : cases) {
        capture.clear();
        std::string comment(c.length, 'x');
        comment[0] = '#';
        std::string text = c.feed ? face + comment + "\n" : face + comment;
        MeshList *list = load("long.obj", text);
        if (c.refused) {
            EXPECT_EQ(capture.fatals(), std::vector<std::string>{"OBJ line too long!"}) << c.length;
            // The triangle stands complete before the long line, yet its mesh is not returned
            // either: the refusal drops the group that was still being read.
            EXPECT_EQ(list->count, 0);
        } else {
            EXPECT_TRUE(capture.fatals().empty()) << c.length;
            ASSERT_EQ(list->count, 1);
            EXPECT_EQ(list->meshes[0]->nfaces, 1);
        }
    }
}

// A polygon as one face line: its corners as positions, then "f 1 2 ... n".
std::string polygonObj(const std::vector<Vec3> &corners) {
    std::string text = "g a\n", face = "f";
    for (size_t i = 0; i < corners.size(); i++) {
        // %g writes six significant digits, so three numbers fit the buffer easily. It also
        // rounds: corners such as 5 * cos(0.15708) do not come back exactly, and tests on such
        // outlines must compare with the loaded vertices or choose corners that survive the
        // rounding.
        char line[96];
        std::snprintf(line, sizeof line, "v %g %g %g\n", corners[i].x, corners[i].y, corners[i].z);
        text += line;
        face += " " + std::to_string(i + 1);
    }
    return text + face + "\n";
}

// Corners of a flat outline (x, y) placed in the plane z = 0, y = 0 or x = 0, with either winding.
std::vector<Vec3> inPlane(const std::vector<std::pair<float, float>> &outline, int plane, bool reversed) {
    std::vector<Vec3> out;
    // The point (x, y) becomes (x, y, 0), (x, 0, y) or (0, x, y). In the second case an outline
    // that turns counter-clockwise on paper has its normal along -y, so the planes vary the facing
    // as well as the axis.
    for (auto [x, y] : outline) out.push_back(plane == 0 ? Vec3{x, y, 0} : plane == 1 ? Vec3{x, 0, y} : Vec3{0, x, y});
    // Reversing changes the first corner as well as the winding: the pentagon then starts at (-1,
    // 1) instead of (0, 0), and a fan would spread from there.
    if (reversed) std::reverse(out.begin(), out.end());
    return out;
}

// A comb: a concave outline of 66 corners, teeth up along the top and a straight back.
std::vector<std::pair<float, float>> combOutline() {
    std::vector<std::pair<float, float>> comb;
    // Even steps give a notch at height 1, odd ones a tip at height 3. The 64 points run from left
    // to right along the top, and the two corners at height 0 close the outline below, so as
    // listed it turns clockwise.
    for (int i = 0; i < 64; i++) comb.push_back({float(i), i % 2 ? 3.0f : 1.0f});
    comb.insert(comb.end(), {{63, 0}, {0, 0}});
    return comb;
}

// A convex polygon is the fan around its first corner, in any plane and winding; vertices are
// numbered in the order of the line.
TEST_F(ObjLoader, ConvexPolygonsAreFansAroundTheirFirstCorner) {
    const std::vector<std::pair<float, float>> pentagon = {{0, 0}, {2, 0}, {3, 1}, {1, 2}, {-1, 1}};
    // The second corner lies on the straight line between the first and the third, so the first
    // fan triangle has no area. It is expected all the same, since the count must stay at corners
    // - 2 and the fan must be complete.
    const std::vector<std::pair<float, float>> midpoint = {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}};
    std::vector<std::pair<float, float>> circle;
    // 40 steps of 0.15708 radians make one full turn. The last point stops one step short of the
    // first, so no corner repeats.
    for (int i = 0; i < 40; i++) circle.push_back({std::cos(i * 0.15708f) * 5, std::sin(i * 0.15708f) * 5});
    struct Case {
        const char *name;
        std::vector<Vec3> corners;
    } cases[] = {
        {"pentagon", inPlane(pentagon, 0, false)},
        {"pentagon clockwise", inPlane(pentagon, 0, true)},
        {"pentagon in y = 0", inPlane(pentagon, 1, false)},
        {"pentagon in x = 0, clockwise", inPlane(pentagon, 2, true)},
        {"corner on an edge", inPlane(midpoint, 0, false)},
        {"40-gon", inPlane(circle, 1, true)},
        {"tilted quad", {{0, 0, 0}, {1, 0, 0.5f}, {1, 1, 1.5f}, {0, 1, 1}}},
    };
    for (const Case &c : cases) {
        MeshList *list = load("convex.obj", polygonObj(c.corners));
        ASSERT_EQ(list->count, 1) << c.name;
        Mesh *m = list->meshes[0];
        int n = int(c.corners.size());
        // A polygon of n corners splits into n - 2 triangles. For the pentagon these are (0, 1,
        // 2), (0, 2, 3) and (0, 3, 4).
        ASSERT_EQ(m->nfaces, n - 2) << c.name;
        ASSERT_EQ(m->nverts, n) << c.name;
        for (int f = 0; f < n - 2; f++) {
            EXPECT_EQ(m->faces[3 * f], 0) << c.name << " face " << f;
            EXPECT_EQ(m->faces[3 * f + 1], f + 1) << c.name << " face " << f;
            EXPECT_EQ(m->faces[3 * f + 2], f + 2) << c.name << " face " << f;
        }
        // An exact match needs a last corner that %g can write without loss. The 40-gon meets this
        // because it is reversed: its last corner is the circle's starting point, exactly (5, 0)
        // in its plane.
        EXPECT_TRUE(samePosition(m->verts[n - 1], c.corners[n - 1])) << c.name;
    }
}

// Twice the signed area of the triangle a, b, c, positive when it turns counter-clockwise: (0, 0),
// (1, 0), (0, 1) gives 1.
double cross2(std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> c) {
    return (b.first - a.first) * (c.second - a.second) - (b.second - a.second) * (c.first - a.first);
}

// Counts how many edges a ray from q towards larger x crosses; an odd count means inside. The
// winding does not matter. A point exactly on the border may come out either way, so callers must
// keep off it.
bool insideOutline(const std::vector<std::pair<double, double>> &outline, std::pair<double, double> q) {
    bool in = false;
    // j trails i by one corner and starts at the last, so the closing edge is tested too.
    for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
        auto [xi, yi] = outline[i];
        auto [xj, yj] = outline[j];
        // Comparing both ends with the same strict test counts a corner shared by two edges once
        // and skips horizontal edges, so the division never sees yj equal to yi. For the unit
        // square and q = (0.5, 0.5), the edge at x = 0 lies behind the ray and the edge at x = 1
        // flips the result once: inside.
        if ((yi > q.second) != (yj > q.second) && q.first < (xj - xi) * (q.second - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

// A concave polygon's triangles tile its outline: each turns the outline's way and lies inside
// it (its centroid and the midpoints of its sides), and their areas add up to the outline's.
TEST_F(ObjLoader, ConcavePolygonsSplitIntoTrianglesThatTileTheirOutline) {
    std::vector<std::pair<float, float>> comb = combOutline(), spiral,
                                         firstReflex = {{1, 1}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
    // A spiral arm of 120 corners out and back: every corner of the inner side is reflex.
    for (int i = 0; i < 60; i++) spiral.push_back({(10 + i) * std::cos(i * 0.2f), (10 + i) * std::sin(i * 0.2f)});
    // The way back uses the same angles with a radius larger by 4, so the arm is 4 wide. A full
    // turn takes about 31 steps and adds about 31 to the radius, so neighbouring turns do not
    // touch and the outline stays simple.
    for (int i = 59; i >= 0; i--) spiral.push_back({(14 + i) * std::cos(i * 0.2f), (14 + i) * std::sin(i * 0.2f)});
    // Star-shaped outlines with random radii: many reflex corners that block and free ears.
    std::mt19937 random(31);
    // The seed fixes the engine's numbers, but the standard leaves their mapping to floats to the
    // library, so the radii can differ between platforms. The checks below use only properties
    // that hold for any such outline, never particular triangles.
    std::uniform_real_distribution<float> radius(1, 10);
    std::vector<std::pair<float, float>> jagged[3];
    for (auto &outline : jagged)
        for (int i = 0; i < 150; i++) {
            // The angle grows steadily through one turn, so the outline cannot cross itself,
            // whatever the radii are.
            float r = radius(random), angle = i * 6.2831853f / 150;
            outline.push_back({r * std::cos(angle), r * std::sin(angle)});
        }
    const std::vector<std::pair<float, float>> ell = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 4}, {0, 4}};
    // An L with corners in the middle of its edges, as a tool's T-junctions leave them.
    const std::vector<std::pair<float, float>> ellSplit = {{0, 0}, {1.5f, 0}, {3, 0}, {3, 1}, {2, 1}, {1, 1},
                                                           {1, 4}, {0, 4}, {0, 2}};
    // An L whose first corner is the inner one: its fan would cover the notch.
    const std::vector<std::pair<float, float>> ellInner = {{1, 1}, {1, 4}, {0, 4}, {0, 0}, {3, 0}, {3, 1}};
    // The plane and the direction are kept beside the flat outline so that the test can undo the
    // placement after loading.
    struct Case {
        const char *name;
        std::vector<std::pair<float, float>> outline;
        int plane;
        bool reversed;
    } cases[] = {
        {"comb", comb, 0, false},      {"comb in x = 0", comb, 2, true}, {"L", ell, 0, false},
        {"L in y = 0", ell, 1, true},  {"L from its inner corner", ellInner, 0, true},
        {"L with corners on its edges", ellSplit, 0, false},
        {"arrow", firstReflex, 0, false}, {"spiral", spiral, 0, false},   {"jagged 1", jagged[0], 0, false},
        {"jagged 2", jagged[1], 1, true},  {"jagged 3", jagged[2], 2, false},
    };
    for (const Case &c : cases) {
        std::vector<Vec3> corners = inPlane(c.outline, c.plane, c.reversed);
        MeshList *list = load("concave.obj", polygonObj(corners));
        // The capture is not cleared between these cases, because none of them may report
        // anything. A report from an early case would also show in the ones after it.
        EXPECT_TRUE(capture.reports().empty()) << c.name;
        ASSERT_EQ(list->count, 1) << c.name;
        Mesh *m = list->meshes[0];
        int n = int(corners.size());
        ASSERT_EQ(m->nfaces, n - 2) << c.name;
        // Back into the outline's own coordinates, where it runs as the case lists it.
        auto flat = [&](const Vec3 &v) {
            std::pair<double, double> p = c.plane == 0 ? std::pair<double, double>{v.x, v.y}
                                          : c.plane == 1 ? std::pair<double, double>{v.x, v.z}
                                                         : std::pair<double, double>{v.y, v.z};
            return p;
        };
        // The outline as loaded: the file holds its corners rounded, in the order of the line.
        ASSERT_EQ(m->nverts, n) << c.name;
        std::vector<std::pair<double, double>> outline;
        double area = 0;
        for (int v = 0; v < n; v++) outline.push_back(flat(m->verts[v]));
        // Summing the signed triangles from the origin gives the outline's signed area, even when
        // the origin lies outside it. The L gives 6 as listed and -6 when reversed; the sign
        // records which way the loaded outline turns.
        for (int i = 0; i < n; i++) area += cross2({0, 0}, outline[i], outline[(i + 1) % n]) / 2;
        double sum = 0;
        for (int f = 0; f < m->nfaces; f++) {
            std::pair<double, double> t[3];
            for (int k = 0; k < 3; k++) t[k] = flat(m->verts[m->faces[3 * f + k]]);
            double twice = cross2(t[0], t[1], t[2]);
            // The product is positive only if both turn the same way, and it is zero for a
            // triangle without area. This also forbids slivers such as (0, 0), (1.5, 0), (3, 0) in
            // the L that has corners on its edges.
            EXPECT_GT(twice * area, 0) << c.name << " face " << f << " turns the outline's way";
            sum += std::fabs(twice) / 2;
            std::pair<double, double> probes[4] = {{(t[0].first + t[1].first + t[2].first) / 3,
                                                    (t[0].second + t[1].second + t[2].second) / 3}};
            for (int k = 0; k < 3; k++)
                probes[k + 1] = {(t[k].first + t[(k + 1) % 3].first) / 2, (t[k].second + t[(k + 1) % 3].second) / 2};
            // Midpoints of the outline's own edges sit on its border; only the centroid must be inside
            // strictly, the midpoints inside or on an edge (nudged toward the centroid).
            EXPECT_TRUE(insideOutline(outline, probes[0])) << c.name << " face " << f;
            // Each midpoint moves a thousandth of the way to the centroid. That takes it off the
            // border, where insideOutline has no definite answer, while a side that cuts across a
            // notch still leaves its midpoint outside.
            for (int k = 1; k < 4; k++) {
                std::pair<double, double> q = {probes[k].first * 0.999 + probes[0].first * 0.001,
                                               probes[k].second * 0.999 + probes[0].second * 0.001};
                EXPECT_TRUE(insideOutline(outline, q)) << c.name << " face " << f << " side " << k;
            }
        }
        // Both areas come from the same loaded vertices, so the rounding in the file cancels out
        // and the tolerance only covers double arithmetic. Overlaps would raise the sum and gaps
        // would lower it.
        EXPECT_NEAR(sum, std::fabs(area), 1e-6 * std::fabs(area)) << c.name;
        expectSeamsConsistent(m);
    }
}

// The line ending is a parameter so that the same six quads can be loaded with "\n" and "\r\n".
// Each quad gives two triangles, hence the 12 expected below.
std::string quadCube(const char *eol) {
    std::string text = std::string("g cube") + eol;
    for (const char *v : {"0 0 0", "1 0 0", "1 1 0", "0 1 0", "0 0 1", "1 0 1", "1 1 1", "0 1 1"})
        text += std::string("v ") + v + eol;
    for (const char *f : {"1 4 3 2", "5 6 7 8", "1 2 6 5", "2 3 7 6", "3 4 8 7", "4 1 5 8"})
        text += std::string("f ") + f + eol;
    return text;
}

// A star of 33 points drawn in one stroke (every 16th of 99 corners): its outline crosses itself.
std::string starPolygon() {
    std::string text = "g star\n", face = "f";
    for (int i = 0; i < 99; i++) {
        // 16 and 99 have no common factor, so i * 16 % 99 takes every value from 0 to 98 once, and
        // the stroke visits all 99 directions before it closes. The loader must still return 99 -
        // 2 = 97 triangles.
        double angle = 2 * M_PI * (i * 16 % 99) / 99;
        text += "v " + std::to_string(std::cos(angle)) + " " + std::to_string(std::sin(angle)) + " 0\n";
        face += " " + std::to_string(i + 1);
    }
    return text + face + "\n";
}

// Two unit squares, each a single quad under its own 'o' line, with the given lines placed just
// before each face. Indices run on through the file: the second face is "f 5/5/2 6/6/2 8/8/2
// 7/7/2".
std::string objectsAfterObjects(const char *between) {
    std::string text = "# two objects, no groups\nmtllib scene.mtl\n";
    for (int o = 0; o < 2; o++) {
        int b = 4 * o;
        text += "o part" + std::to_string(o) + "\n";
        for (int v = 0; v < 4; v++) text += "v " + std::to_string(v % 2 + 3 * o) + " " + std::to_string(v / 2) + " 0\n";
        text += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n" + std::string(between);
        text += "f " + std::to_string(b + 1) + "/" + std::to_string(b + 1) + "/" + std::to_string(o + 1);
        // Positions are written row by row, (0, 0), (1, 0), (0, 1), (1, 1), so going round the
        // square means visiting them as 1, 2, 4, 3. In plain order the quad would cross itself.
        for (int k : {2, 4, 3}) {
            std::string i = std::to_string(b + k);
            text += " " + i + "/" + i + "/" + std::to_string(o + 1);
        }
        text += "\n";
    }
    return text;
}

// Widens each character with a zero byte, which is correct UTF-16 for ASCII text only. Without the
// mark, those zero bytes are all that shows the encoding, and the loader then gives a different
// report.
std::string utf16(const std::string &text, bool bigEndian, bool mark) {
    std::string out = mark ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char c : text) {
        out += bigEndian ? '\0' : c;
        out += bigEndian ? c : '\0';
    }
    return out;
}

// Files as other tools write them: the triangles each mesh gets, or the one report the load ends
// with ("{path}" stands for the file's path) after the groups built before it.
TEST_F(ObjLoader, FilesFromOtherToolsLoadOrSayWhatToChange) {
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const std::string noFaces = "OBJ file {path} has no faces";
    const std::string notText = "OBJ file {path} holds zero bytes, so it is not ASCII or UTF-8 text (UTF-16?): "
                                "save it as UTF-8 or ASCII";
    // triangles holds one count per returned mesh. It can be filled alongside a fatal report,
    // because groups completed before the error are kept. When adding a case with the UTF-8 mark,
    // note that a hex escape swallows every hex digit after it: "\xBFg" works, but a text starting
    // with a to f needs a separate literal.
    struct Case {
        const char *name;
        std::string text;
        std::vector<int> triangles;
        std::string fatal;
    } cases[] = {
        {"quads", quadCube("\n"), {12}, ""},
        {"quads CRLF", quadCube("\r\n"), {12}, ""},
        {"hexagon", "g a\nv 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 2 0\nv -1 1 0\nf 1 2 3 4 5 6\n", {4}, ""},
        {"concave", polygonObj(inPlane(combOutline(), 0, false)), {64}, ""},
        {"no final line feed", "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3", {2}, ""},
        {"no final line feed CRLF", "g a\r\nv 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r", {1}, ""},
        {"objects", objectsAfterObjects(""), {2, 2}, ""},
        {"objects with materials", objectsAfterObjects("usemtl metal\ns 1\ns off\n"), {2, 2}, ""},
        {"objects and groups", "o a\ng a_mat\n" + triangle, {1}, ""},
        {"tabs", "g\ta\nv\t0 0 0\nv\t1\t0\t0\nv\t0\t1\t0\nvt\t0 0\nvn\t0 0 1\nf\t1/1/1\t2/1/1\t3/1/1\n", {1}, ""},
        {"tabs in objects", "o\ta\nv\t0 0 0\nv\t1 0 0\nv\t0 1 0\nf\t1 2 3\no\tb\nv\t0 0 1\nv\t1 0 1\nv\t0 1 1\nf\t4 5 6\n",
         {1, 1}, ""},
        {"UTF-8 mark", "\xEF\xBB\xBFg a\n" + triangle, {1}, ""},
        {"UTF-16 LE", utf16("g a\n" + triangle, false, true), {}, "OBJ file {path} is UTF-16 text: save it as UTF-8 or ASCII"},
        {"UTF-16 BE", utf16("g a\n" + triangle, true, true), {}, "OBJ file {path} is UTF-16 text: save it as UTF-8 or ASCII"},
        {"UTF-16 unmarked", utf16("g a\n" + triangle, false, false), {}, notText},
        {"points", "g a\nv 0 0 0\nv 1 0 0\np 1 2\n", {}, noFaces + ", only points or lines: export the model as a polygon mesh"},
        {"lines", "v 0 0 0\nv 1 0 0\nl 1 2\n", {}, noFaces + ", only points or lines: export the model as a polygon mesh"},
        {"comments", "# nothing\ng a\nv 0 0 0\n", {}, noFaces + " ('f' lines): export the model as a polygon mesh"},
        {"empty", "", {}, "OBJ file {path} is empty"},
        {"mark only", "\xEF\xBB\xBF", {}, "OBJ file {path} is empty"},
        {"inf", "g a\nv 0 0 0\nv inf 0 0\nv 0 1 0\nf 1 2 3\n", {},
         "OBJ position is not a finite number at line 3 of {path}: v inf 0 0"},
        {"nan", "g a\nv 0 0 0\nv 1 0 0\nv 0 -nan 0\nf 1 2 3\n", {},
         "OBJ position is not a finite number at line 4 of {path}: v 0 -nan 0"},
        {"overflow", "g a\nv 0 0 1e39\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", {},
         "OBJ position is not a finite number at line 2 of {path}: v 0 0 1e39"},
        {"blocks without groups", triangle + triangle, {1},
         "OBJ data order error with groups: positions after faces at line 5 of {path} start a block beyond its 1 "
         "groups ('g' and 'o' lines); export with one group per object"},
        {"faces on shared positions", "g a\ng b\n" + triangle + "v 0 0 1\nf 1 2 4\n", {1},
         "OBJ face refers to data its group has not read: f 1 2 4 (export with one group per object)"},
        // Polygons without a plain outline still end in corners - 2 triangles.
        {"collinear", "g a\nv 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nf 1 2 3 4 5\n", {3}, ""},
        {"one point", "g a\nv 1 1 1\nf 1 1 1 1 1 1\n", {4}, ""},
        {"repeated corners", "g a\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 1 1 0\nv 0 2 0\nf 1 2 2 3 4 4 4 5 1\n", {7}, ""},
        {"bow tie", "g a\nv 0 0 0\nv 1 1 0\nv 1 0 0\nv 0 1 0\nv 0.5 2 0\nf 1 2 3 4 5\n", {3}, ""},
        {"star", starPolygon(), {97}, ""},
        {"spike", "g a\nv 0 0 0\nv 2 0 0\nv 2 2 0\nv 1 1 0\nv 5 5 0\nv 0 2 0\nf 1 2 3 4 5 4 6\n", {5}, ""},
        // Relative indices count back from the last entry read so far, in any group.
        {"relative indices", "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", {1}, ""},
        {"relative corners", "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf -3/-1/-1 2/1/-1 -1/-1/1\n", {1}, ""},
        {"relative in a later group", "g a\ng b\n" + triangle + "v 0 0 1\nv 1 0 1\nv 0 1 1\nf -1 -3 -2\n", {1, 1}, ""},
        {"relative into an earlier group", "g a\ng b\n" + triangle + "v 0 0 1\nf -1 -2 -3\n", {1},
         "OBJ face refers to data its group has not read: f -1 -2 -3 (export with one group per object)"},
        {"relative before the file", "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -4 -2 -1\n", {},
         "OBJ face refers to data its group has not read: f -4 -2 -1"},
        {"relative texture coordinate before the group",
         "g a\ng b\n" + triangle + "v 0 0 1\nv 1 0 1\nv 0 1 1\nvt 0 0\nf 4/-1 5/-1 6/-2\n", {1},
         "OBJ face refers to data its group has not read: f 4/-1 5/-1 6/-2"},
    };
    for (const Case &c : cases) {
        capture.clear();
        // The path is kept here, instead of using load, because the expected reports quote it.
        std::string path = writeTestFile("tools.obj", c.text);
        MeshList *list = keep(tackLoadOBJ(path.c_str(), 0));
        std::string fatal = c.fatal;
        // One replacement is enough, since no expected report contains the placeholder more than
        // once. The 6 is its length.
        if (size_t at = fatal.find("{path}"); at != std::string::npos) fatal.replace(at, 6, path);
        EXPECT_EQ(capture.fatals(), fatal.empty() ? std::vector<std::string>{} : std::vector<std::string>{fatal})
            << c.name;
        // This has to be an ASSERT: the loop below indexes triangles by mesh and would run past
        // its end if the loader returned more.
        ASSERT_EQ(list->count, int(c.triangles.size())) << c.name;
        for (int g = 0; g < list->count; g++) {
            EXPECT_EQ(list->meshes[g]->nfaces, c.triangles[g]) << c.name << " group " << g;
            expectSeamsConsistent(list->meshes[g]);
        }
    }
}

// Line endings, marks and material lines change nothing in what a file loads to.
TEST_F(ObjLoader, LineEndingsAndMaterialLinesLoadTheSameMesh) {
    // Flattens positions, indices and texture coordinates into one vector, so a single comparison
    // also catches differing counts. Indices this small are exact as floats. The condition on
    // texcoords skips meshes that have none.
    auto arrays = [](const Mesh *m) {
        std::vector<float> out;
        for (int v = 0; v < m->nverts; v++) out.insert(out.end(), {m->verts[v].x, m->verts[v].y, m->verts[v].z});
        for (int c = 0; c < 3 * m->nfaces; c++) out.push_back(float(m->faces[c]));
        for (int c = 0; m->texcoords && c < 3 * m->nverts; c++) out.push_back(m->texcoords[c]);
        return out;
    };
    std::string plain = objectsAfterObjects("");
    std::string crlf;
    for (char ch : objectsAfterObjects("usemtl metal\ns 1\n")) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // Cutting the last two characters removes the final "\r\n", so this one file combines a UTF-8
    // mark, CRLF endings, material lines and a last line without an ending.
    crlf = "\xEF\xBB\xBF" + crlf.substr(0, crlf.size() - 2);
    MeshList *a = load("plain.obj", plain), *b = load("crlf.obj", crlf);
    ASSERT_EQ(a->count, 2);
    ASSERT_EQ(b->count, 2);
    for (int g = 0; g < 2; g++) EXPECT_EQ(arrays(a->meshes[g]), arrays(b->meshes[g])) << g;
    EXPECT_TRUE(capture.reports().empty());
}

TEST_F(ObjLoader, GroupsUseFileWideIndicesAndStartTheirVerticesAtZero) {
    std::string text = "g first\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.25 0.5\nvt 1 0\nvt 0 1\nvn 0 0 1\n"
                       "f 1/1/1 2/2/1 3/3/1\n"
                       "g second\nv 5 0 0\nv 6 0 0\nv 5 1 0\nvt 0.5 0.75 0.9\nvt 0.125 0\nvt 0 0.5\nvn 0 1 0\n"
                       "f 6/5/2 4/4/2 5/6/2\n";
    // The counter is shared by the whole program and earlier loads have already raised it, so only
    // the difference says anything about this load.
    int before = loadingStepsSeen;
    MeshList *list = load("groups.obj", text);
    EXPECT_TRUE(capture.reports().empty());
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(loadingStepsSeen - before, 2) << "one loading step per mesh";
    Mesh *m = list->meshes[1];
    ASSERT_EQ(m->nverts, 3);
    EXPECT_EQ(m->faces[0], 0);
    EXPECT_EQ(m->faces[1], 1);
    EXPECT_EQ(m->faces[2], 2);
    // The second face starts with 6/5/2. Position 6 in the file is (5, 1, 0), the third of its own
    // group, and it becomes vertex 0 because it is used first. Texture coordinate 5 is (0.125, 0),
    // so that leads the list below.
    EXPECT_TRUE(samePosition(m->verts[0], {5, 1, 0}));
    EXPECT_TRUE(samePosition(m->verts[1], {5, 0, 0}));
    // Stored as read: w = 0 whatever the line says, v not flipped.
    const float uv[9] = {0.125f, 0, 0, 0.5f, 0.75f, 0, 0, 0.5f, 0};
    for (int i = 0; i < 9; i++) EXPECT_EQ(m->texcoords[i], uv[i]) << i;
    EXPECT_TRUE(samePosition(m->normals[2], {0, 1, 0}));
}

TEST_F(ObjLoader, SixteenPairsAtOnePositionFitTheSeventeenthIsRefused) {
    for (int pairs : {16, 17}) {
        capture.clear();
        std::string text = "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
        for (int t = 1; t <= pairs; t++) text += "vt " + std::to_string(t) + " 0\n";
        // Only the first corner changes its texture coordinate; 2/1 and 3/1 repeat. With 16 pairs
        // this makes 16 + 2 = 18 vertices, and the first position has 15 copies. The 17th pair at
        // that position ends the load without a mesh.
        for (int t = 1; t <= pairs; t++) text += "f 1/" + std::to_string(t) + " 2/1 3/1\n";
        MeshList *list = load("hash.obj", text);
        if (pairs == 16) {
            EXPECT_TRUE(capture.fatals().empty());
            ASSERT_EQ(list->count, 1);
            EXPECT_EQ(list->meshes[0]->nverts, 18);
            EXPECT_EQ(list->meshes[0]->nseams, 15);
        } else {
            EXPECT_EQ(capture.fatals(), std::vector<std::string>{"ERREUR: tackLoadOBJ out of hash!"});
            EXPECT_EQ(list->count, 0);
        }
    }
}

TEST_F(ObjLoader, GroupCountComesFromGroupLines) {
    auto blocks = [](int n) {
        std::string text;
        for (int b = 0; b < n; b++) {
            int base = 3 * b;
            // The first position of each block has the block's number as its z, and the face
            // starts with that position. It becomes vertex 0 of the mesh, so verts[0].z tells
            // which block a mesh came from.
            text += "v 0 0 " + std::to_string(b) + "\nv 1 0 0\nv 0 1 0\nf " + std::to_string(base + 1) + " " +
                    std::to_string(base + 2) + " " + std::to_string(base + 3) + "\n";
        }
        return text;
    };
    struct Case {
        std::string text;
        int count;
        std::vector<std::string> fatals, warnings;
    } cases[] = {
        {"g a\ng b\n" + blocks(3), 2,
         {"OBJ data order error with groups: positions after faces at line 11 of " + writeTestFile("groups_count.obj", "") +
          " start a block beyond its 2 groups ('g' and 'o' lines); export with one group per object"},
         {}},
        {blocks(1), 1, {}, {}},
        {"g a\ng b\ng c\n" + blocks(1), 1, {}, {}},
        {"g a\n" + blocks(2) + "g b\n", 2, {}, {}},
    };
    std::string path = writeTestFile("groups_count.obj", "");
    // The expected warning needs the path, so it is filled in here by position. A case inserted
    // before the second one would shift it to the wrong entry.
    cases[1].warnings = {"No groups found in " + path + ", assuming 1"};
    for (const Case &c : cases) {
        capture.clear();
        writeTestFile("groups_count.obj", c.text);
        MeshList *list = keep(tackLoadOBJ(path.c_str(), 0));
        EXPECT_EQ(capture.fatals(), c.fatals) << c.text;
        EXPECT_EQ(capture.warnings(), c.warnings) << c.text;
        ASSERT_EQ(list->count, c.count) << c.text;
        for (int g = 0; g < list->count; g++) {
            ASSERT_NE(list->meshes[g], nullptr);
            EXPECT_EQ(list->meshes[g]->verts[0].z, float(g)) << "group " << g << " is block " << g;
        }
    }
}

TEST_F(ObjLoader, FacesThatReachOutsideTheirGroupAreRefused) {
    const std::string head = "g a\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // Two kinds of refusal are kept apart: an index that names nothing its group has read, and a
    // corner that lacks a part the group's data calls for. One vt line in a group, for example,
    // makes a bare "f 1 2 3" incomplete. Both reports quote the line as written, tabs included.
    const std::string refers = "OBJ face refers to data its group has not read: ";
    const std::string incomplete = "OBJ face without three complete corners: ";
    struct Case {
        std::string body;
        std::string fatal;
    } cases[] = {
        {"f 0 1 2\n", refers + "f 0 1 2"},
        {"f -1 -2 -4\n", refers + "f -1 -2 -4"},
        {"f 1 2 4\n", refers + "f 1 2 4"},
        {"f 1 2 99999999999\n", refers + "f 1 2 99999999999"},
        {"vt 0 0\nf 1/1 2/2 3/1\n", refers + "f 1/1 2/2 3/1"},
        {"vn 0 0 1\nf 1//1 2//1 3//2\n", refers + "f 1//1 2//1 3//2"},
        {"vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/0\n", refers + "f 1/1/1 2/1/1 3/1/0"},
        {"f 1 2\n", incomplete + "f 1 2 (its group's corners are v)"},
        {"f\t1 2 x\n", incomplete + "f\t1 2 x (its group's corners are v)"},
        {"vt 0 0\nf 1 2 3\n", incomplete + "f 1 2 3 (its group's corners are v/vt)"},
        {"vt 0 0\nf 1/1 2/1 3/1 2\n", incomplete + "f 1/1 2/1 3/1 2 (its group's corners are v/vt)"},
        {"vn 0 0 1\nf 1/1 2/1 3/1\n", incomplete + "f 1/1 2/1 3/1 (its group's corners are v//vn)"},
        {"f 1 2 3\nv 2 2 2\nf 1 2 3\n",
         "OBJ data order error with groups: positions after faces at line 6 of " + writeTestFile("bad_index.obj", "") +
             " start a block beyond its 1 groups ('g' and 'o' lines); export with one group per object"},
    };
    for (const Case &c : cases) {
        capture.clear();
        MeshList *list = load("bad_index.obj", head + c.body);
        if (c.fatal.empty()) {
            EXPECT_TRUE(capture.fatals().empty()) << c.body;
            continue;
        }
        EXPECT_EQ(capture.fatals(), std::vector<std::string>{c.fatal}) << c.body;
        // The last case finishes one mesh before its second block is refused, so a single mesh may
        // come back.
        EXPECT_LE(list->count, 1);
    }
    // The second group's faces cannot reach the first group's positions.
    capture.clear();
    // substr(4) cuts the leading "g a\n" so that both group lines can stand first. The second
    // group reads only two positions, 4 and 5, while its face names 1, 2 and 3 of the first group.
    // The report adds the export hint because those entries exist, but in another group.
    MeshList *list = load("bad_group.obj", "g a\ng b\n" + head.substr(4) + "f 1 2 3\nv 0 0 1\nv 1 0 1\nf 1 2 3\n");
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{refers + "f 1 2 3 (export with one group per object)"});
    EXPECT_EQ(list->count, 1);
}

TEST_F(ObjLoader, NumbersReadAsTheLibraryReadsThem) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> value(-3000, 3000);
    std::uniform_int_distribution<int> digits(0, 12);
    const char *odd[] = {"1e3", "-2.5E-3", "+.5", "0x1p-2", "7.", "123456789.25", "1e-45", "3.4e38", "-0", "0.000001"};
    std::vector<std::string> numbers(std::begin(odd), std::end(odd));
    char buffer[64];
    for (int i = 0; i < 600; i++) {
        // One number in three uses %g and can come out with an exponent; the others use %f. The
        // power of ten runs from -8 to 4, so values stay below about 3e7 and fit the buffer. The
        // order in which the arguments draw from the generator is unspecified, so the numbers can
        // vary by compiler, but the expected values come from the same strings.
        std::snprintf(buffer, sizeof buffer, i % 3 ? "%.*f" : "%.*g", digits(random), value(random) * std::pow(10.0, digits(random) - 8));
        numbers.push_back(buffer);
    }
    std::string text = "g a\n";
    // The 610 numbers fill 203 lines and leave one over. The double space before the third number
    // checks that runs of blanks are skipped.
    for (size_t i = 0; i + 2 < numbers.size(); i += 3) text += "v " + numbers[i] + " " + numbers[i + 1] + "  " + numbers[i + 2] + "\n";
    int nv = int(numbers.size() / 3);
    for (int i = 1; i + 2 <= nv; i += 3)
        text += "f " + std::to_string(i) + " " + std::to_string(i + 1) + " " + std::to_string(i + 2) + "\n";
    MeshList *list = load("numbers.obj", text);
    ASSERT_EQ(list->count, 1);
    Mesh *m = list->meshes[0];
    // Faces take three new positions each, so 203 positions give 67 faces and 201 vertices. The
    // last two positions are in no face and get no vertex.
    ASSERT_EQ(m->nverts, nv / 3 * 3);
    for (int v = 0; v < m->nverts; v++) {
        // Vertices follow the positions in order here, since every face uses three new ones.
        const float *got = &m->verts[v].x;
        // got points at x and is indexed on to y and z, which relies on Vec3 holding three
        // adjacent floats.
        for (int k = 0; k < 3; k++) {
            float want = std::strtof(numbers[3 * v + k].c_str(), nullptr);
            // Comparing bytes demands the exact bits that strtof gives. It also tells -0 from 0,
            // which == would not.
            EXPECT_EQ(std::memcmp(&got[k], &want, 4), 0) << numbers[3 * v + k];
        }
    }
}

// Reading a line stops at the first thing that is not a number: "v 4 x 5" gives (4, 0, 0), and the
// 5 is not moved up into y. The bare vn line counts as a normal of (0, 0, 0), which is kept as
// read and not replaced by a computed one.
TEST_F(ObjLoader, MissingValuesAreZero) {
    MeshList *list = load("short.obj", "g a\nv 1\nv 2 3\nv 4 x 5\nvt 0.5\nvn\nf 1/1/1 2/1/1 3/1/1\n");
    Mesh *m = list->meshes[0];
    EXPECT_TRUE(samePosition(m->verts[0], {1, 0, 0}));
    EXPECT_TRUE(samePosition(m->verts[1], {2, 3, 0}));
    EXPECT_TRUE(samePosition(m->verts[2], {4, 0, 0}));
    EXPECT_EQ(m->texcoords[0], 0.5f);
    EXPECT_EQ(m->texcoords[1], 0.0f);
    EXPECT_TRUE(samePosition(m->normals[0], {0, 0, 0}));
}

TEST_F(ObjLoader, TorusLoadsWithOneVertexPerDistinctCorner) {
    MeshList *list = load("torus.obj", torusObj(12, 8));
    ASSERT_EQ(list->count, 1);
    Mesh *m = list->meshes[0];
    EXPECT_EQ(m->nfaces, 2 * 12 * 8);
    // 96 positions, each with its own texture coordinate, plus the seam row and column.
    EXPECT_EQ(m->nverts, 13 * 9);
    // 117 vertices on 96 positions leave 21 copies: 11 positions on one seam and 7 on the other
    // have one copy each, and the position where the seams cross has three.
    EXPECT_EQ(m->nseams, 13 * 9 - 96);
    expectSeamsConsistent(m);
}

TEST_F(ObjLoader, MissingFileIsReported) {
    MeshList *list = keep(tackLoadOBJ("/nonexistent/model.obj", 0));
    // One open, one report.
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"error opening file: /nonexistent/model.obj"});
    // A file that cannot be opened still yields a list, with no meshes in it.
    EXPECT_EQ(list->count, 0);
}

} // namespace
