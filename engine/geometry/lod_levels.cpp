// Simplification levels: clusters grown by collapsing the shortest edge of short triangles.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/geometry/mesh.h"
#include "shell/app.h"
#include "shell/report.h"

// Written by tackBuildLodLevels at start-up, read by the morph every frame.
MeshList *lodModel = nullptr;
Vec3 *lodLevels[LOD_MAX_GROUPS][LOD_LEVELS];
LodRuns lodRuns[LOD_MAX_GROUPS];

namespace {

float rootDistance(const LodNode *nodes, int32_t a, int32_t b) {
    float dx = nodes[a].x - nodes[b].x, dy = nodes[a].y - nodes[b].y, dz = nodes[a].z - nodes[b].z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Roots of the triangle's corners; false when two of them are one cluster already.
bool distinctRoots(const LodNode *nodes, const int32_t *corners, int32_t roots[3]) {
    for (int k = 0; k < 3; k++) roots[k] = tackLodRoot(nodes, corners[k]);
    return roots[0] != roots[1] && roots[1] != roots[2] && roots[2] != roots[0];
}

void collapsePass(LodNode *nodes, const int32_t *faces, int32_t nfaces) {
    float sum = 0;
    int32_t count = 0;
    int32_t r[3];
    for (int32_t f = 0; f < nfaces; f++) {
        if (!distinctRoots(nodes, faces + 3 * f, r)) continue;
        sum += rootDistance(nodes, r[0], r[1]);
        sum += rootDistance(nodes, r[1], r[2]);
        sum += rootDistance(nodes, r[2], r[0]);
        count += 3;
    }
    if (count == 0) return;
    float threshold = (sum / static_cast<float>(count)) * 0.75f;
    for (int32_t f = 0; f < nfaces; f++) {
        if (!distinctRoots(nodes, faces + 3 * f, r)) continue;
        float e01 = rootDistance(nodes, r[0], r[1]);
        float e12 = rootDistance(nodes, r[1], r[2]);
        float e20 = rootDistance(nodes, r[2], r[0]);
        if (!(e01 < threshold || e12 < threshold || e20 < threshold)) continue;
        if (e01 < e12 && e01 < e20)
            nodes[r[1]].parent = r[0];
        else if (e12 < e01 && e12 < e20)
            nodes[r[2]].parent = r[1];
        else
            nodes[r[0]].parent = r[2];
    }
}

LodBox emptyBox() { return {{INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY}}; }

// NaN coordinates are left out: such a vertex is never within any radius either.
void grow(LodBox &box, const Vec3 &p) {
    box.min = {std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z)};
    box.max = {std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z)};
}

void buildRuns(LodRuns &runs, const Mesh *mesh) {
    int32_t vertexRuns = (mesh->nverts + LOD_RUN - 1) / LOD_RUN, faceRuns = (mesh->nfaces + LOD_RUN - 1) / LOD_RUN;
    runs.group = emptyBox();
    runs.vertexRuns = static_cast<LodBox *>(tackAlloc(vertexRuns * int32_t(sizeof(LodBox))));
    runs.faceRuns = static_cast<LodBox *>(tackAlloc(faceRuns * int32_t(sizeof(LodBox))));
    if (!runs.vertexRuns || !runs.faceRuns) {
        runs.vertexRuns = runs.faceRuns = nullptr;
        return;
    }
    for (int32_t r = 0; r < vertexRuns; r++) {
        LodBox box = emptyBox();
        int32_t end = std::min(mesh->nverts, (r + 1) * LOD_RUN);
        for (int32_t i = r * LOD_RUN; i < end; i++) grow(box, mesh->verts[i]);
        runs.vertexRuns[r] = box;
        grow(runs.group, box.min);
        grow(runs.group, box.max);
    }
    for (int32_t r = 0; r < faceRuns; r++) {
        LodBox box = emptyBox();
        int32_t end = std::min(mesh->nfaces, (r + 1) * LOD_RUN);
        for (int32_t c = 3 * r * LOD_RUN; c < 3 * end; c++) grow(box, mesh->verts[mesh->faces[c]]);
        runs.faceRuns[r] = box;
    }
}

} // namespace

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
        if (!nodes) return;
        for (int32_t i = 0; i < n; i++) nodes[i] = {mesh->verts[i].x, mesh->verts[i].y, mesh->verts[i].z, -1};
        if (mesh->posfaces)
            for (int32_t s = 0; s < mesh->nseams; s++) nodes[mesh->seams[2 * s]].parent = mesh->seams[2 * s + 1];
        for (int32_t j = 0; j < LOD_LEVELS; j++) {
            collapsePass(nodes, mesh->faces, mesh->nfaces);
            Vec3 *level = static_cast<Vec3 *>(tackAlloc(n * int32_t(sizeof(Vec3))));
            if (!level) {
                std::free(nodes);
                return;
            }
            for (int32_t i = 0; i < n; i++) {
                const LodNode &root = nodes[tackLodRoot(nodes, i)];
                level[i] = {root.x, root.y, root.z};
            }
            lodLevels[g][j] = level;
        }
        std::free(nodes);
        buildRuns(lodRuns[g], mesh);
        tackLoadingStep();
    }
}
