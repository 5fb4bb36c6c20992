// Simplification levels: clusters grown by collapsing the shortest edge of short triangles.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/loading.h"
#include "base/report.h"
#include "engine/geometry/mesh.h"

// Written by tackBuildLodLevels at start-up, read by the morph every frame.
MeshList *lodModel = nullptr;
Vec3 *lodLevels[LOD_MAX_GROUPS][LOD_LEVELS];
LodRuns lodRuns[LOD_MAX_GROUPS];

namespace {

// The clusters again, as a union-find with path compression and union by rank: the chain
// of parent links in the nodes only ever grows, and walking it for every corner of every
// pass costs time quadratic in the length of the chains (a strip of triangles collapses into
// chains as long as the strip). The named representative of each set is the root of its
// chain, so both give the same answers.
struct Clusters {
    int32_t *link; // towards the set's root, rewritten as paths are compressed
    int32_t *rank; // upper bound of the set's height, at set roots
    int32_t *name; // at set roots: the cluster's chain root, whose position the cluster takes
};

int32_t setRoot(Clusters &c, int32_t i) {
    int32_t top = i;
    while (c.link[top] != top) top = c.link[top];
    while (c.link[i] != top) {
        int32_t next = c.link[i];
        c.link[i] = top;
        i = next;
    }
    return top;
}

int32_t clusterRoot(Clusters &c, int32_t i) { return c.name[setRoot(c, i)]; }

// child and parent are chain roots of different clusters: parent's cluster takes child's in.
void join(LodNode *nodes, Clusters &c, int32_t child, int32_t parent) {
    nodes[child].parent = parent;
    int32_t a = setRoot(c, child), b = setRoot(c, parent);
    if (c.rank[a] > c.rank[b]) {
        int32_t t = a;
        a = b;
        b = t;
    }
    c.link[a] = b;
    if (c.rank[a] == c.rank[b]) c.rank[b]++;
    c.name[b] = parent;
}

float rootDistance(const LodNode *nodes, int32_t a, int32_t b) {
    float dx = nodes[a].x - nodes[b].x, dy = nodes[a].y - nodes[b].y, dz = nodes[a].z - nodes[b].z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Roots of the triangle's corners; false when two of them are one cluster already.
bool distinctRoots(Clusters &c, const int32_t *corners, int32_t roots[3]) {
    for (int k = 0; k < 3; k++) roots[k] = clusterRoot(c, corners[k]);
    return roots[0] != roots[1] && roots[1] != roots[2] && roots[2] != roots[0];
}

void collapsePass(LodNode *nodes, Clusters &c, const int32_t *faces, int32_t nfaces) {
    float sum = 0;
    int32_t count = 0;
    int32_t r[3];
    for (int32_t f = 0; f < nfaces; f++) {
        if (!distinctRoots(c, faces + 3 * f, r)) continue;
        sum += rootDistance(nodes, r[0], r[1]);
        sum += rootDistance(nodes, r[1], r[2]);
        sum += rootDistance(nodes, r[2], r[0]);
        count += 3;
    }
    if (count == 0) return;
    float threshold = (sum / static_cast<float>(count)) * 0.75f;
    for (int32_t f = 0; f < nfaces; f++) {
        if (!distinctRoots(c, faces + 3 * f, r)) continue;
        float e01 = rootDistance(nodes, r[0], r[1]);
        float e12 = rootDistance(nodes, r[1], r[2]);
        float e20 = rootDistance(nodes, r[2], r[0]);
        if (!(e01 < threshold || e12 < threshold || e20 < threshold)) continue;
        if (e01 < e12 && e01 < e20)
            join(nodes, c, r[1], r[0]);
        else if (e12 < e01 && e12 < e20)
            join(nodes, c, r[2], r[1]);
        else
            join(nodes, c, r[0], r[2]);
    }
}

void buildRuns(LodRuns &runs, const Mesh *mesh) {
    int32_t vertexRuns = (mesh->nverts + LOD_RUN - 1) / LOD_RUN, faceRuns = (mesh->nfaces + LOD_RUN - 1) / LOD_RUN;
    runs.group = tackEmptyBox();
    runs.vertexRuns = static_cast<LodBox *>(tackAlloc(vertexRuns * int32_t(sizeof(LodBox))));
    runs.faceRuns = static_cast<LodBox *>(tackAlloc(faceRuns * int32_t(sizeof(LodBox))));
    if (!runs.vertexRuns || !runs.faceRuns) {
        runs.vertexRuns = runs.faceRuns = nullptr;
        return;
    }
    for (int32_t r = 0; r < vertexRuns; r++) {
        LodBox box = tackEmptyBox();
        int32_t end = std::min(mesh->nverts, (r + 1) * LOD_RUN);
        for (int32_t i = r * LOD_RUN; i < end; i++) tackGrowBox(box, mesh->verts[i]);
        runs.vertexRuns[r] = box;
        tackGrowBox(runs.group, box.min);
        tackGrowBox(runs.group, box.max);
    }
    for (int32_t r = 0; r < faceRuns; r++) {
        LodBox box = tackEmptyBox();
        int32_t end = std::min(mesh->nfaces, (r + 1) * LOD_RUN);
        for (int32_t c = 3 * r * LOD_RUN; c < 3 * end; c++) tackGrowBox(box, mesh->verts[mesh->faces[c]]);
        runs.faceRuns[r] = box;
    }
}

} // namespace

LodBox tackEmptyBox() { return {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}}; }

void tackGrowBox(LodBox &box, const Vec3 &p) {
    box.min = {std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z)};
    box.max = {std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z)};
}

int32_t tackLodRoot(const LodNode *nodes, int32_t i) {
    for (int32_t links = 0; nodes[i].parent != -1; links++) {
        if (links >= LOD_ROOT_LINK_LIMIT) {
            tackFatal("getroot loop detected");
            return i;
        }
        i = nodes[i].parent;
    }
    return i;
}

void tackBuildLodLevels(MeshList *list) {
    if (list->count > LOD_MAX_GROUPS) {
        tackFatal("too many groups in mesh!");
        return;
    }
    lodModel = list;
    for (int32_t g = 0; g < list->count; g++) {
        const Mesh *mesh = list->meshes[g];
        int32_t n = mesh->nverts;
        LodNode *nodes = static_cast<LodNode *>(tackAlloc(n * int32_t(sizeof(LodNode))));
        int32_t *sets = nodes ? static_cast<int32_t *>(tackAlloc(n * 3 * int32_t(sizeof(int32_t)))) : nullptr;
        if (!sets) {
            std::free(nodes);
            return;
        }
        Clusters clusters = {sets, sets + n, sets + 2 * n};
        for (int32_t i = 0; i < n; i++) {
            nodes[i] = {mesh->verts[i].x, mesh->verts[i].y, mesh->verts[i].z, -1};
            clusters.link[i] = clusters.name[i] = i;
            clusters.rank[i] = 0;
        }
        if (mesh->posfaces)
            for (int32_t s = 0; s < mesh->nseams; s++) {
                // first is a root itself (first < copy): the copy hangs directly below it.
                int32_t copy = mesh->seams[2 * s], first = clusterRoot(clusters, mesh->seams[2 * s + 1]);
                if (nodes[copy].parent == -1 && first != copy) join(nodes, clusters, copy, first);
            }
        for (int32_t j = 0; j < LOD_LEVELS; j++) {
            collapsePass(nodes, clusters, mesh->faces, mesh->nfaces);
            Vec3 *level = static_cast<Vec3 *>(tackAlloc(n * int32_t(sizeof(Vec3))));
            if (!level) {
                std::free(nodes);
                std::free(sets);
                return;
            }
            for (int32_t i = 0; i < n; i++) {
                const LodNode &root = nodes[clusterRoot(clusters, i)];
                level[i] = {root.x, root.y, root.z};
            }
            lodLevels[g][j] = level;
        }
        std::free(sets);
        std::free(nodes);
        buildRuns(lodRuns[g], mesh);
        tackLoadingStep();
    }
}
