// Particle sprites: keys, selection, corner expansion and drawing in runs.
#include <cmath>
#include <cstdlib>

#include "base/report.h"
#include "engine/geometry/mesh.h" // tackResetClientArrays
#include "engine/gl/probes.h"
#include "engine/particles/particles.h"

namespace {

// Turns particle positions into textured quads that lie in the camera's plane. A draw call reads
// the camera's axes from the modelview matrix, has the selection write depth keys into sortPairs
// and list the particle numbers to draw, then expands and draws that list in runs. The rotation
// tables and the index array persist between calls, while the lists and vertex arrays live in the
// temporary pool and are released by mark.
constexpr int32_t SPRITE_TABLE_SIZE = 1024;

// Filled on the first sprite run: random rotation indices and the corner angles
// 2 pi j / 1024 - pi / 4, where j = 0 gives an upright square.
struct SpriteTables {
    bool filled;
    int32_t random[SPRITE_TABLE_SIZE];
    float sine[SPRITE_TABLE_SIZE];
    float cosine[SPRITE_TABLE_SIZE];
};
SpriteTables spriteTables;

// 0, 1, 2, ... shared by every run; grows only (to 4 x SPRITE_RUN at most in practice).
int32_t *quadIndices = nullptr;
int32_t quadIndexCapacity = 0;

// Written by tackDrawParticles for the statistics.
int32_t lastRuns = 0;

// The random entries are raw tackRand values; tackSpriteCorners masks the index to 0..1023 before
// using it on the angle tables.
void fillSpriteTables() {
    for (int32_t j = 0; j < SPRITE_TABLE_SIZE; j++) spriteTables.random[j] = tackRand();
    for (int32_t j = 0; j < SPRITE_TABLE_SIZE; j++) {
        double theta = 2 * M_PI * j / SPRITE_TABLE_SIZE - M_PI / 4;
        spriteTables.sine[j] = static_cast<float>(std::sin(theta));
        spriteTables.cosine[j] = static_cast<float>(std::cos(theta));
    }
    spriteTables.filled = true;
}

// Zero length is not caught: 0 / 0 gives NaN components, which the facing test in
// tackSelectParticles relies on.
Vec3 normalised(float x, float y, float z) {
    float length = std::sqrt(x * x + y * y + z * z);
    return {x / length, y / length, z / length};
}

// Rotation index of particle p; rotations outside any sensible range count as none.
inline int32_t rotationIndex(const SpriteSource &source, int32_t p) {
    if (!(source.options & TACK_PROTATE)) return 0;
    // The table repeats after 1024 particles, and a particle keeps its angle between calls as long
    // as its number stays the same.
    if (!source.rotations) return spriteTables.random[p % SPRITE_TABLE_SIZE];
    float r = source.rotations[p] * 1023.0f;
    // Converting an out-of-range float to int is undefined, so the bounds come first; NaN fails
    // them too and gives 0. A rotation of 0.5 gives 511.5, cut to 511, just under half a turn.
    return r > -2147483520.0f && r < 2147483520.0f ? static_cast<int32_t>(r) : 0;
}

} // namespace

int32_t tackSelectParticles(const Vec3 *positions, const Vec3 *normals, int32_t n, const Camera &camera,
                            uint32_t options, int32_t *kept) {
    if (n > PARTICLE_CAPACITY) {
        tackFatal("dumbass");
        return 0;
    }
    const Vec3 eye = camera.pos;
    float dx = camera.tgt.x - eye.x, dy = camera.tgt.y - eye.y, dz = camera.tgt.z - eye.z;
    float d2 = dx * dx + dy * dy + dz * dz;
    // A camera without a viewing direction puts every particle on the eye plane.
    float inv = d2 > 0 ? 1.0f / d2 : 0.0f;
    // Dividing by the squared length makes the key 0 at the eye and 1 at the target: with the
    // target 10 units ahead, a particle 5 units ahead gets 5 * 0.1 = 0.5.
    const Vec3 dn = {dx * inv, dy * inv, dz * inv};
    const bool facing = (options & TACK_PFACING) && normals;
    const bool sorting = options & (TACK_PSORT | TACK_PFLIP);
    // TACK_PFLIP implies keeping everything, because its negated keys would fail the key > 0 test
    // for particles in front.
    const bool keepAll = options & (TACK_PKEEPALL | TACK_PFLIP);
    // Under TACK_PFACING the sign stays positive, since that branch reads key > 0 as in front of
    // the eye.
    const float sign = (options & TACK_PFLIP) && !(options & TACK_PFACING) ? -1.0f : 1.0f;

    for (int32_t i = 0; i < n; i++) {
        const Vec3 &p = positions[i];
        float key = (p.x - eye.x) * dn.x + (p.y - eye.y) * dn.y + (p.z - eye.z) * dn.z;
        sortPairs[i] = {sign * key, i};
    }
    // The sort is ascending and the loops below read from the end, so the largest key is drawn
    // first. Flipped keys 0.2 and 0.9 become -0.2 and -0.9, and the nearer particle leads.
    // Unsorted particles come out in reverse input order.
    if (sorting) tackRadixsort(n);

    int32_t count = 0;
    if (options & TACK_PFACING) {
        for (int32_t e = n - 1; e >= 0; e--) {
            const SortPair &pair = sortPairs[e];
            if (!(pair.key > 0)) continue;
            if (facing) {
                const Vec3 &p = positions[pair.number], &nv = normals[pair.number];
                // A particle exactly at the eye has no view direction: NaN fails the test.
                Vec3 v = normalised(p.x - eye.x, p.y - eye.y, p.z - eye.z);
                // For a unit normal, 0.25 lets through particles turned up to about 14 degrees
                // past edge-on.
                if (!(v.x * nv.x + v.y * nv.y + v.z * nv.z <= 0.25f)) continue;
            }
            kept[count++] = pair.number;
        }
    } else if (keepAll) {
        for (int32_t e = n - 1; e >= 0; e--) kept[count++] = sortPairs[e].number;
    } else {
        for (int32_t e = n - 1; e >= 0; e--)
            if (sortPairs[e].key > 0) kept[count++] = sortPairs[e].number;
    }
    return count;
}

void tackSpriteCorners(const int32_t *run, int32_t m, const SpriteSource &source, float *corners, float *texcoords,
                       float *colors) {
    if (!spriteTables.filled) fillSpriteTables();
    static const float CORNER_UV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const Vec3 R = source.right, U = source.up;
    for (int32_t k = 0; k < m; k++) {
        const int32_t p = run[k];
        // Without a size array sizeScale alone is the size, measured from the centre to a corner,
        // so an upright sprite has sides of s times the square root of 2.
        const float s = source.sizes ? source.sizeScale * source.sizes[p] : source.sizeScale;
        float c[4];
        for (int q = 0; q < 4; q++) c[q] = source.colors ? source.colourScale * source.colors[4 * p + q] : source.colourScale;
        const int32_t j = rotationIndex(source, p) & (SPRITE_TABLE_SIZE - 1);
        const float a = s * spriteTables.sine[j], b = s * spriteTables.cosine[j];
        const Vec3 P = source.positions[p];
        // Corner offsets as multiples of (R, U): (a, b), (b, -a), (-a, -b), (-b, a).
        const float ofs[4][2] = {{a, b}, {b, -a}, {-a, -b}, {-b, a}};
        float *out = corners + 12 * k;
        for (int q = 0; q < 4; q++) {
            out[3 * q] = P.x + ofs[q][0] * R.x + ofs[q][1] * U.x;
            out[3 * q + 1] = P.y + ofs[q][0] * R.y + ofs[q][1] * U.y;
            out[3 * q + 2] = P.z + ofs[q][0] * R.z + ofs[q][1] * U.z;
        }
        for (int q = 0; q < 8; q++) texcoords[8 * k + q] = CORNER_UV[q];
        // The mask repeats the particle's four colour components at its four corners.
        for (int q = 0; q < 16; q++) colors[16 * k + q] = c[q & 3];
    }
}

void tackDrawQuads(const float *corners, const float *texcoords, const float *colors, const int32_t *indices,
                   int32_t count) {
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    tackResetClientArrays();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, corners);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, 0, colors);
    // The client unit must be chosen before the texture coordinate calls, which act on whichever
    // unit is current.
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    glDrawElements(GL_QUADS, count, GL_UNSIGNED_INT, indices);
    glPopClientAttrib();
}

void tackBuildSprites(const int32_t *run, int32_t m, const SpriteSource &source) {
    if (m <= 0) return;
    const uint64_t corners4 = 4u * static_cast<uint64_t>(m);
    void *mark = tempmalloc(0);
    // Sizes are in bytes: 12, 8 and 16 per corner, or 49152 for the positions of a full run. One
    // failed allocation leaves colors null, which skips the drawing but still reaches tmpfree.
    float *corners = static_cast<float *>(tackTempAlloc(corners4 * 12));
    float *texcoords = corners ? static_cast<float *>(tackTempAlloc(corners4 * 8)) : nullptr;
    float *colors = texcoords ? static_cast<float *>(tackTempAlloc(corners4 * 16)) : nullptr;
    if (colors) {
        tackProbeBegin(PROBE_SPRITES);
        tackSpriteCorners(run, m, source, corners, texcoords, colors);
        tackProbeEnd(PROBE_SPRITES);
        // The indices do not depend on the run, so a shorter run uses the front of the array.
        // After a failed allocation the capacity is 0, and the next run tries again.
        if (quadIndexCapacity < static_cast<int32_t>(corners4)) {
            std::free(quadIndices);
            quadIndices = static_cast<int32_t *>(tackAlloc(static_cast<int32_t>(corners4 * 4)));
            quadIndexCapacity = quadIndices ? static_cast<int32_t>(corners4) : 0;
            for (int32_t i = 0; i < quadIndexCapacity; i++) quadIndices[i] = i;
        }
        if (quadIndices) tackDrawQuads(corners, texcoords, colors, quadIndices, static_cast<int32_t>(corners4));
    }
    tmpfree(mark);
}

void tackDrawParticles(const Texture *texture, const Vec3 *positions, const Vec3 *normals, const float *rotations,
                       const float *sizes, const float *colors, int32_t n, const Camera &camera, float sizeScale,
                       float colourScale, uint32_t options, uint32_t mode) {
    // Reset before the capacity check, so a refused call reports no runs.
    lastRuns = 0;
    if (n > PARTICLE_CAPACITY) {
        tackFatal("dumbass");
        return;
    }
    if (n < 0) n = 0;
    void *mark = tempmalloc(0);
    GLfloat mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    SpriteSource source = {positions, rotations, sizes, colors, sizeScale, colourScale, options,
                           normalised(mv[0], mv[4], mv[8]), normalised(mv[1], mv[5], mv[9])};
    // Allocated before the runs take their own marks, so the list outlasts what they release.
    int32_t *kept = static_cast<int32_t *>(tackTempAlloc(static_cast<uint64_t>(n) * 4));
    tackProbeBegin(PROBE_PARTICLE_KEYS);
    int32_t count = kept ? tackSelectParticles(positions, normals, n, camera, options, kept) : 0;
    tackProbeEnd(PROBE_PARTICLE_KEYS);

    tackPushState();
    // The corners run clockwise on the screen, which is back-facing under GL's default winding,
    // hence TACK_NOCULL.
    tackSetMode(mode | TACK_NOCULL);
    glDisable(GL_LIGHTING);
    tackBindTexture(texture, mode);
    // A count of 2500 gives runs of 1024, 1024 and 452.
    for (int32_t start = 0; start < count; start += SPRITE_RUN) {
        int32_t size = count - start < SPRITE_RUN ? count - start : SPRITE_RUN;
        tackBuildSprites(kept + start, size, source);
        lastRuns++;
    }
    tackPopState();
    tmpfree(mark);
}

int32_t tackParticleRuns() { return lastRuns; }
// Counted in indices, four per sprite: 4096 after a full run.
int32_t tackParticleIndexCapacity() { return quadIndexCapacity; }
