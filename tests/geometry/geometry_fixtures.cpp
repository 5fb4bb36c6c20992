/*
 * Generates the meshes and OBJ text that the geometry tests and benchmarks run on, and computes
 * simplification levels a second, slower way for comparison. Grids go through tackBuildMesh,
 * strips are filled in by hand, and the torus is text that callers write to disk for the loader.
 * Blocks handed to keepReachable end up in one process-wide vector, which buildLevels also feeds
 * from the engine's global tables before a new build. The chain walk shares LodNode and
 * tackLodRoot with the engine but keeps its nodes and results in its own vectors, so running it
 * leaves those tables alone.
 */
#include "geometry_fixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {
// Never destroyed, so that it still holds the blocks when the leak checker runs at exit.
std::vector<void *> *keptBlocks = new std::vector<void *>;
} // namespace

void *keepReachable(void *block) {
    keptBlocks->push_back(block);
    return block;
}

void buildLevels(MeshList *list) {
    // The tables are global, so every row is scanned, not just list->count of them: an earlier
    // test may have built more groups. A pointer kept twice does no harm, since nothing is freed
    // through the vector.
    for (auto &row : lodLevels)
        for (Vec3 *level : row)
            if (level) keepReachable(level);
    for (LodRuns &runs : lodRuns) {
        if (runs.vertexRuns) keepReachable(runs.vertexRuns);
        if (runs.faceRuns) keepReachable(runs.faceRuns);
    }
    tackBuildLodLevels(list);
}

std::string writeTestFile(const std::string &name, const std::string &text) {
    const char *binary = std::getenv("MERIDEL_BINARY_DIR");
    std::filesystem::path dir = binary ? std::filesystem::path(binary) / "test_files" : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(dir);
    std::filesystem::path path = dir / name;
    // Binary mode keeps "\n" as one byte on every platform. The stream is closed by its destructor
    // on return, so the caller can open the file at once.
    std::ofstream out(path, std::ios::binary);
    out << text;
    return path.string();
}

Mesh *makeGridMesh(int cols, int rows, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    int nverts = (cols + 1) * (rows + 1), nfaces = 2 * cols * rows;
    Vec3 *verts = static_cast<Vec3 *>(tackAlloc(nverts * int32_t(sizeof(Vec3))));
    int32_t *faces = static_cast<int32_t *>(tackAlloc(nfaces * 12));
    for (int r = 0; r <= rows; r++)
        for (int c = 0; c <= cols; c++) {
            // Jitter of at most 0.3 cells leaves neighbouring columns at least 0.4 cells apart, so
            // cells keep their order. x draws its random number before y; swapping them changes
            // the mesh a seed gives.
            float x = (c + jitter(random)) / cols * 2 - 1, y = (r + jitter(random)) / rows * 2 - 1;
            verts[r * (cols + 1) + c] = {x, y, 0.1f * std::sin(4 * x) * std::cos(3 * y)};
        }
    int32_t *f = faces;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            // d and e are the left corners of the cell's lower and upper edge. With cols = 2 the
            // first cell has d = 0, e = 3 and gives triangles 0 1 4 and 0 4 3, both
            // counter-clockwise seen from +z.
            int32_t d = r * (cols + 1) + c, e = d + cols + 1;
            int32_t quad[6] = {d, d + 1, e + 1, d, e + 1, e};
            for (int32_t v : quad) *f++ = v;
        }
    return keep(tackBuildMesh(faces, verts, nullptr, nullptr, nullptr, nullptr, nverts, nfaces, 0, 0));
}

MeshList *makeMeshList(Mesh *const *meshes, int count) {
    MeshList *list = static_cast<MeshList *>(tackAlloc(sizeof(MeshList)));
    list->count = count;
    list->meshes = static_cast<Mesh **>(tackAlloc(count * int32_t(sizeof(Mesh *))));
    for (int i = 0; i < count; i++) list->meshes[i] = meshes[i];
    // Keeping the list is enough for the pointer array and the meshes too, as a leak checker
    // follows pointers out of a reachable block.
    return keep(list);
}

std::string torusObj(int rings, int segments, bool quads) {
    std::string text = "# torus\ng torus\n";
    char line[160];
    const double R = 1.0, r = 0.35;
    for (int i = 0; i < rings; i++)
        for (int k = 0; k < segments; k++) {
            double u = 2 * M_PI * i / rings, v = 2 * M_PI * k / segments;
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", (R + r * std::cos(v)) * std::cos(u),
                          (R + r * std::cos(v)) * std::sin(u), r * std::sin(v));
            text += line;
        }
    // One texture column more than positions: the last column is the seam.
    for (int i = 0; i <= rings; i++)
        for (int k = 0; k <= segments; k++) {
            std::snprintf(line, sizeof line, "vt %.6f %.6f\n", double(i) / rings, double(k) / segments);
            text += line;
        }
    for (int i = 0; i < rings; i++)
        for (int k = 0; k < segments; k++) {
            double u = 2 * M_PI * i / rings, v = 2 * M_PI * k / segments;
            std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", std::cos(v) * std::cos(u), std::cos(v) * std::sin(u),
                          std::sin(v));
            text += line;
        }
    // Positions wrap round and texture coordinates don't; the + 1 is there because OBJ indices
    // start at 1. For 24 rings of 10 segments, pos(24, 10) is 1 again while tex(24, 10) is 275,
    // the last vt line. Position 1 is thus used with texture coordinates 1, 11, 265 and 275, which
    // makes the seam.
    auto pos = [&](int i, int k) { return (i % rings) * segments + (k % segments) + 1; };
    auto tex = [&](int i, int k) { return i * (segments + 1) + k + 1; };
    for (int i = 0; i < rings; i++)
        for (int k = 0; k < segments; k++) {
            int c[4][2] = {{i, k}, {i + 1, k}, {i + 1, k + 1}, {i, k + 1}};
            using Faces = std::vector<std::vector<int>>;
            const Faces faces = quads ? Faces{{0, 1, 2, 3}} : Faces{{0, 1, 2}, {0, 2, 3}};
            for (const auto &t : faces) {
                text += "f";
                for (int q : t) {
                    // The normal takes the position's index because both were written by the same
                    // loops in the same order.
                    std::snprintf(line, sizeof line, " %d/%d/%d", pos(c[q][0], c[q][1]), tex(c[q][0], c[q][1]),
                                  pos(c[q][0], c[q][1]));
                    text += line;
                }
                text += "\n";
            }
        }
    return text;
}

Mesh *makeStripMesh(int triangles) {
    // An odd count is rounded down, so callers should read nfaces for the real number: 600 and 601
    // both give 300 columns, 602 vertices and 600 triangles.
    int columns = triangles / 2;
    int nverts = 2 * (columns + 1), nfaces = 2 * columns;
    Mesh *m = static_cast<Mesh *>(tackAlloc(sizeof(Mesh)));
    *m = {};
    m->nverts = nverts;
    m->nfaces = nfaces;
    m->verts = static_cast<Vec3 *>(tackAlloc(nverts * int32_t(sizeof(Vec3))));
    m->faces = static_cast<int32_t *>(tackAlloc(nfaces * 12));
    // Even indices are the row y = 0, odd ones the row y = 2. In the first pass the second
    // triangle of each column has its strictly shortest edge, length 1, on the upper row, so 1
    // joins 3, 3 joins 5 and so on: a walk from vertex 1 crosses the whole strip.
    for (int k = 0; k <= columns; k++) {
        m->verts[2 * k] = {float(k), 0, 0};
        m->verts[2 * k + 1] = {float(k), 2, 0};
    }
    for (int k = 0; k < columns; k++) {
        int32_t b = 2 * k, t = b + 1, b1 = b + 2, t1 = b + 3;
        const int32_t quad[6] = {b, b1, t1, b, t1, t};
        for (int c = 0; c < 6; c++) m->faces[6 * k + c] = quad[c];
    }
    return m;
}

namespace {

float chainDistance(const LodNode *nodes, int32_t a, int32_t b) {
    float dx = nodes[a].x - nodes[b].x, dy = nodes[a].y - nodes[b].y, dz = nodes[a].z - nodes[b].z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Fills roots in either case, but returns false once two corners share a cluster. Such a triangle
// counts neither towards the mean nor as a candidate for collapsing.
bool chainRoots(const LodNode *nodes, const int32_t *corners, int32_t roots[3]) {
    for (int k = 0; k < 3; k++) roots[k] = tackLodRoot(nodes, corners[k]);
    return roots[0] != roots[1] && roots[1] != roots[2] && roots[2] != roots[0];
}

void chainWalkPass(LodNode *nodes, const int32_t *faces, int32_t nfaces) {
    float sum = 0;
    int32_t count = 0;
    int32_t r[3];
    for (int32_t f = 0; f < nfaces; f++) {
        if (!chainRoots(nodes, faces + 3 * f, r)) continue;
        // The levels are compared byte for byte with the engine's, so the order of these additions
        // and their float precision are part of the result.
        sum += chainDistance(nodes, r[0], r[1]);
        sum += chainDistance(nodes, r[1], r[2]);
        sum += chainDistance(nodes, r[2], r[0]);
        count += 3;
    }
    // Every triangle has already collapsed; without this return the mean would divide by zero.
    if (count == 0) return;
    float threshold = (sum / static_cast<float>(count)) * 0.75f;
    // Parents change during this sweep, so later triangles see the merges of earlier ones and the
    // face order affects the outcome. Only a root is given a parent, and always a different root,
    // so no loop can form.
    for (int32_t f = 0; f < nfaces; f++) {
        if (!chainRoots(nodes, faces + 3 * f, r)) continue;
        float e01 = chainDistance(nodes, r[0], r[1]);
        float e12 = chainDistance(nodes, r[1], r[2]);
        float e20 = chainDistance(nodes, r[2], r[0]);
        // Written as a negation so that a NaN distance or threshold counts as not short and the
        // triangle is left alone.
        if (!(e01 < threshold || e12 < threshold || e20 < threshold)) continue;
        if (e01 < e12 && e01 < e20)
            nodes[r[1]].parent = r[0];
        else if (e12 < e01 && e12 < e20)
            nodes[r[2]].parent = r[1];
        else
            nodes[r[0]].parent = r[2];
    }
}

} // namespace

std::vector<std::vector<Vec3>> chainWalkLodLevels(const Mesh *mesh) {
    const int32_t n = mesh->nverts;
    std::vector<LodNode> nodes(n);
    for (int32_t i = 0; i < n; i++) nodes[i] = {mesh->verts[i].x, mesh->verts[i].y, mesh->verts[i].z, -1};
    // Seam copies are joined before the first pass, so both sides of a seam share a root from
    // level 1 on.
    if (mesh->posfaces)
        for (int32_t s = 0; s < mesh->nseams; s++) nodes[mesh->seams[2 * s]].parent = mesh->seams[2 * s + 1];
    std::vector<std::vector<Vec3>> levels(LOD_LEVELS, std::vector<Vec3>(n));
    // The nodes carry over from pass to pass, so each level coarsens the one before. A cluster
    // sits at its root's rest position; no averaged positions arise.
    for (int j = 0; j < LOD_LEVELS; j++) {
        chainWalkPass(nodes.data(), mesh->faces, mesh->nfaces);
        for (int32_t i = 0; i < n; i++) {
            const LodNode &root = nodes[tackLodRoot(nodes.data(), i)];
            levels[j][i] = {root.x, root.y, root.z};
        }
    }
    return levels;
}
