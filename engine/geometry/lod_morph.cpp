// Proximity morph: per-frame deformation of one group between its simplification levels.
#include <cmath>
#include <cstring>

#include "base/report.h"
#include "engine/geometry/mesh.h"
#include "engine/gl/probes.h"

namespace {

struct Weights {
    float a, b;
};

// Squared distances above this bound are certainly beyond the radius, so the square root (and
// the exact test on it) is only taken near the points. The margin dwarfs float rounding.
float outsideBound(float radius) { return static_cast<float>(double(radius) * radius * (1.0 + 1e-5)); }

// Linear falloff from 1 at the point to 0 at the radius.
inline float weight(const Vec3 &p, const Vec3 &c, float radius, float bound) {
    float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
    float d2 = dx * dx + dy * dy + dz * dz;
    if (!(d2 <= bound)) return 0;
    float rest = radius - std::sqrt(d2);
    return rest >= 0 ? rest / radius : 0;
}

// amount times the direction from c to q, added to out; a position exactly at c has no
// direction and adds nothing.
inline void addPush(Vec3 &out, const Vec3 &q, const Vec3 &c, float amount) {
    float dx = q.x - c.x, dy = q.y - c.y, dz = q.z - c.z;
    float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0)) return;
    float s = amount / length;
    out.x += dx * s;
    out.y += dy * s;
    out.z += dz * s;
}

inline void addTo(Vec3 &sum, const Vec3 &v) {
    sum.x += v.x;
    sum.y += v.y;
    sum.z += v.z;
}

// Larger of the two; a NaN gap counts as none, so such a box is never passed over.
inline float larger(float a, float b) { return a > b ? a : b; }

// Squared distance from p to the box, never more than that of any point inside it, also
// after rounding, so a box beyond the bound holds only vertices beyond it.
inline float boxDistance2(const LodBox &box, const Vec3 &p) {
    float gx = larger(larger(box.min.x - p.x, p.x - box.max.x), 0.0f);
    float gy = larger(larger(box.min.y - p.y, p.y - box.max.y), 0.0f);
    float gz = larger(larger(box.min.z - p.z, p.z - box.max.z), 0.0f);
    return gx * gx + gy * gy + gz * gz;
}

// True when no position in the box can have a weight for either point.
inline bool beyond(const LodBox &box, const Vec3 &a, const Vec3 &b, float bound) {
    return boxDistance2(box, a) > bound && boxDistance2(box, b) > bound;
}

// The box around the rest positions of mesh: the group's box made with the levels, or one made here.
LodBox restBox(const Mesh *mesh, const LodRuns &runs) {
    if (runs.vertexRuns) return runs.group;
    LodBox box = tackEmptyBox();
    for (int32_t i = 0; i < mesh->nverts; i++) tackGrowBox(box, mesh->verts[i]);
    return box;
}

bool groupHasLevels(int32_t group) {
    if (!lodModel || group < 0 || group >= lodModel->count || group >= LOD_MAX_GROUPS ||
        !lodLevels[group][LOD_LEVELS - 1]) {
        tackFatalf("tackDrawLodMorph: group %d has no simplification levels", group);
        return false;
    }
    return true;
}

} // namespace

int32_t tackLodMorphDeform(int32_t group, Vec3 a, Vec3 b, float radius, float gain, float push, Vec3 *outPositions,
                           Vec3 *outNormals, uint8_t *outMoved, LodBox *drawn) {
    if (!groupHasLevels(group)) return 0;
    const Mesh *mesh = lodModel->meshes[group];
    const int32_t n = mesh->nverts;
    // The output arrays never overlap the mesh or each other; saying so keeps the compiler from
    // reloading everything after each store (a byte store may alias anything otherwise).
    Vec3 *__restrict positions = outPositions;
    Vec3 *__restrict normals = outNormals;
    uint8_t *__restrict moved = outMoved;
    const Vec3 *__restrict rest = mesh->verts;
    const Vec3 *__restrict stored = mesh->normals;
    const Vec3 *level[LOD_LEVELS + 1] = {rest};
    for (int j = 0; j < LOD_LEVELS; j++) level[j + 1] = lodLevels[group][j];
    const LodRuns runs = lodRuns[group];

    // No radius means no influence, whatever the distances.
    const bool active = radius > 0;
    const float bound = active ? outsideBound(radius) : -1.0f;
    const bool pushing = push != 0 && std::isfinite(push);
    int32_t movedCount = 0;
    LodBox movedBox = tackEmptyBox();

    for (int32_t start = 0; start < n; start += LOD_RUN) {
        const int32_t end = start + LOD_RUN < n ? start + LOD_RUN : n;
        if (!active || (runs.vertexRuns && beyond(runs.vertexRuns[start / LOD_RUN], a, b, bound))) {
            std::memcpy(positions + start, rest + start, (end - start) * sizeof(Vec3));
            std::memcpy(normals + start, stored + start, (end - start) * sizeof(Vec3));
            std::memset(moved + start, 0, end - start);
            continue;
        }
        for (int32_t i = start; i < end; i++) {
            const Vec3 p = rest[i];
            float wA = weight(p, a, radius, bound);
            float wB = weight(p, b, radius, bound);
            if (wA == 0 && wB == 0) {
                positions[i] = p;
                normals[i] = stored[i];
                moved[i] = 0;
                continue;
            }
            float s = gain * (wA + wB);
            Vec3 q;
            uint8_t m = 1;
            if (!(s > 0)) {
                q = p;
                m = 0;
            } else if (s >= 1) {
                q = level[LOD_LEVELS][i];
            } else {
                double x = 6.0 * s;
                int k = static_cast<int>(x);
                float f = static_cast<float>(x - k), g = 1.0f - f;
                const Vec3 &lo = level[k][i], &hi = level[k + 1][i];
                q = {g * lo.x + f * hi.x, g * lo.y + f * hi.y, g * lo.z + f * hi.z};
            }
            if (pushing) {
                // Both directions are taken from the level position, before either push.
                const Vec3 level = q;
                if (wA > 0) addPush(q, level, a, push * wA);
                if (wB > 0) addPush(q, level, b, push * wB);
            }
            positions[i] = q;
            moved[i] = m;
            // Pushed positions count too, moved flag or not.
            tackGrowBox(movedBox, q);
            normals[i] = m ? Vec3{0, 0.00001f, 0} : stored[i];
            movedCount += m;
        }
    }
    if (drawn) {
        // Vertices that are not moved keep their rest positions.
        LodBox box = restBox(mesh, runs);
        if (movedBox.min.x <= movedBox.max.x) {
            tackGrowBox(box, movedBox.min);
            tackGrowBox(box, movedBox.max);
        }
        *drawn = box;
    }
    if (movedCount == 0) return 0;

    // Only moved vertices keep their accumulated normal, so triangles without one are skipped,
    // whole runs of them when they lie beyond the radius.
    const int32_t *__restrict faces = mesh->faces;
    const int32_t nfaces = mesh->nfaces;
    for (int32_t start = 0; start < nfaces; start += LOD_RUN) {
        const int32_t end = start + LOD_RUN < nfaces ? start + LOD_RUN : nfaces;
        if (runs.faceRuns && beyond(runs.faceRuns[start / LOD_RUN], a, b, bound)) continue;
        for (int32_t f = start; f < end; f++) {
            const int32_t i0 = faces[3 * f], i1 = faces[3 * f + 1], i2 = faces[3 * f + 2];
            if (!(moved[i0] | moved[i1] | moved[i2])) continue;
            const Vec3 &q0 = positions[i0], &q1 = positions[i1], &q2 = positions[i2];
            float ux = q0.x - q2.x, uy = q0.y - q2.y, uz = q0.z - q2.z;
            float vx = q1.x - q2.x, vy = q1.y - q2.y, vz = q1.z - q2.z;
            Vec3 c = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
            if (moved[i0]) addTo(normals[i0], c);
            if (moved[i1]) addTo(normals[i1], c);
            if (moved[i2]) addTo(normals[i2], c);
        }
    }
    for (int32_t start = 0; start < n; start += LOD_RUN) {
        const int32_t end = start + LOD_RUN < n ? start + LOD_RUN : n;
        if (runs.vertexRuns && beyond(runs.vertexRuns[start / LOD_RUN], a, b, bound)) continue;
        for (int32_t i = start; i < end; i++) {
            if (!moved[i]) continue;
            Vec3 &v = normals[i];
            float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            float s = length > 0 ? 1.0f / length : 0.0f;
            v = {v.x * s, v.y * s, v.z * s};
        }
    }
    return movedCount;
}

void tackDrawLodMorph(int32_t group, Vec3 a, Vec3 b, float radius, float gain, float push, LodBox *drawn) {
    if (!groupHasLevels(group)) return;
    const Mesh *mesh = lodModel->meshes[group];
    const uint64_t n = mesh->nverts > 0 ? static_cast<uint64_t>(mesh->nverts) : 0;
    Vec3 *positions = static_cast<Vec3 *>(tackTempAlloc(n * sizeof(Vec3)));
    Vec3 *normals = positions ? static_cast<Vec3 *>(tackTempAlloc(n * sizeof(Vec3))) : nullptr;
    uint8_t *moved = normals ? static_cast<uint8_t *>(tackTempAlloc(n)) : nullptr;
    if (moved) {
        // A group that lies wholly beyond the radius would be copied unchanged: draw it in place.
        const LodRuns &runs = lodRuns[group];
        bool untouched = !(radius > 0) || (runs.vertexRuns && beyond(runs.group, a, b, outsideBound(radius)));
        tackProbeBegin(PROBE_MORPH);
        if (!untouched) tackLodMorphDeform(group, a, b, radius, gain, push, positions, normals, moved, drawn);
        else if (drawn) *drawn = restBox(mesh, runs);
        tackProbeEnd(PROBE_MORPH);
        tackResetClientArrays();
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, untouched ? mesh->verts : positions);
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, untouched ? mesh->normals : normals);
        // The rest positions let the shader sample object-space detail on unit 1.
        glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, mesh->verts);
        glDrawElements(GL_TRIANGLES, 3 * mesh->nfaces, GL_UNSIGNED_INT, mesh->faces);
        tackResetClientArrays();
        tmpfree(moved);
    }
    if (normals) tmpfree(normals);
    if (positions) tmpfree(positions);
}
