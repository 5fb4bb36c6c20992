// Mesh building: derived vertex data, display-list compilation, drawing and the sphere.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/loading.h"
#include "engine/geometry/mesh.h"
#include "engine/gl/render_state.h"

namespace {

// Every server attribute group, as the list compiler saves them.
constexpr GLbitfield ALL_SERVER_ATTRIBUTES = 0x000FFFFF;

// Texture units that carry the mesh's texture coordinates, and the one for tangents.
constexpr GLenum TEXCOORD_UNITS[] = {GL_TEXTURE3_ARB, GL_TEXTURE2_ARB, GL_TEXTURE1_ARB, GL_TEXTURE0_ARB};
constexpr GLenum TANGENT_UNIT = GL_TEXTURE7_ARB;

Vec3 cross(const Vec3 &a, const Vec3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const Vec3 &a, const Vec3 &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 scaled(const Vec3 &v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// A triangle whose normal is rounding noise adds nothing, like one of zero area. The cross
// product of u = a - c and v = b - c is accurate to a few float steps of |u| |v| whatever the
// distance from the origin, so only a sine of the angle at c within that of zero is noise.
// Measured against the coordinates instead, small real triangles far from the origin were
// dropped, and the thin ones at the sphere's bottom pole, whose corners lie 1e-8 apart.
bool isDegenerate(const Vec3 &a, const Vec3 &b, const Vec3 &c) {
    Vec3 u = tackVecSub(a, c), v = tackVecSub(b, c);
    Vec3 n = cross(u, v);
    // In double: neither the squares nor their product underflow for any float triangle.
    auto norm2 = [](const Vec3 &w) { return double(w.x) * w.x + double(w.y) * w.y + double(w.z) * w.z; };
    const double noise = 8.0 * FLT_EPSILON;
    return !(norm2(n) > noise * noise * norm2(u) * norm2(v));
}

Mesh *newMesh(int32_t *faces, Vec3 *verts, float *texcoords, int32_t *posfaces, int32_t *seams, int32_t nverts,
              int32_t nfaces, int32_t nseams) {
    Mesh *mesh = static_cast<Mesh *>(tackAlloc(sizeof(Mesh)));
    if (!mesh) return nullptr;
    std::memset(mesh, 0, sizeof *mesh);
    mesh->nverts = nverts;
    mesh->nfaces = nfaces;
    mesh->verts = verts;
    mesh->texcoords = texcoords;
    mesh->faces = faces;
    // Seams are kept only together with the position faces that make them usable.
    if (posfaces && seams && nseams > 0) {
        mesh->posfaces = posfaces;
        mesh->seams = seams;
        mesh->nseams = nseams;
    } else {
        std::free(posfaces);
        std::free(seams);
    }
    return mesh;
}

void compileAndStep(Mesh *mesh) {
    mesh->list = glGenLists(1);
    tackCompileArrays(mesh->list, mesh->verts, mesh->normals, mesh->texcoords, mesh->colors, mesh->faces,
                      mesh->nfaces, mesh->tangents);
    tackLoadingStep();
}

} // namespace

Mesh *tackBuildObjMesh(int32_t *faces, Vec3 *verts, float *texcoords, Vec3 *normals, int32_t *posfaces,
                       int32_t *seams, int32_t nverts, int32_t nfaces, int32_t nseams, uint32_t flags) {
    Mesh *mesh = newMesh(faces, verts, texcoords, posfaces, seams, nverts, nfaces, nseams);
    if (!mesh) return nullptr;
    mesh->normals = normals;
    if (!mesh->normals) {
        mesh->normals = static_cast<Vec3 *>(tackAlloc(nverts * int32_t(sizeof(Vec3))));
        if (mesh->normals) tackComputeNormals(mesh);
    }
    if ((flags & TACK_MESH_TANGENTS) && !mesh->tangents) tackComputeTangents(mesh);
    compileAndStep(mesh);
    return mesh;
}

Mesh *tackBuildMesh(int32_t *faces, Vec3 *verts, float *texcoords, float *colors, int32_t *posfaces, int32_t *seams,
                    int32_t nverts, int32_t nfaces, int32_t nseams, uint32_t flags) {
    Mesh *mesh = newMesh(faces, verts, texcoords, posfaces, seams, nverts, nfaces, nseams);
    if (!mesh) return nullptr;
    mesh->colors = colors;
    mesh->normals = static_cast<Vec3 *>(tackAlloc(nverts * int32_t(sizeof(Vec3))));
    if (mesh->normals) tackComputeNormals(mesh);
    if (!mesh->texcoords && (flags & TACK_MESH_SPHEREMAP)) mesh->texcoords = tackSphereMapCoords(mesh->normals, nverts);
    if (!mesh->colors && (flags & TACK_MESH_COLORS)) mesh->colors = tackNormalColors(mesh->normals, nverts);
    if (flags & TACK_MESH_TANGENTS) tackComputeTangents(mesh);
    compileAndStep(mesh);
    return mesh;
}

Vec3 tackTriangleNormal(const Vec3 &a, const Vec3 &b, const Vec3 &c) {
    Vec3 n = cross(tackVecSub(a, c), tackVecSub(b, c));
    float length = std::sqrt(dot(n, n));
    if (!(length > 0)) return {0, 0, 0};
    return scaled(n, 1.0f / length);
}

void tackComputeNormals(Mesh *mesh) {
    Vec3 *normals = mesh->normals;
    const Vec3 *verts = mesh->verts;
    for (int32_t i = 0; i < mesh->nverts; i++) normals[i] = {0, 0, 0};
    const int32_t *corners = mesh->posfaces ? mesh->posfaces : mesh->faces;
    for (int32_t f = 0; f < mesh->nfaces; f++) {
        const int32_t *c = corners + 3 * f;
        if (isDegenerate(verts[c[0]], verts[c[1]], verts[c[2]])) continue;
        Vec3 n = tackTriangleNormal(verts[c[0]], verts[c[1]], verts[c[2]]);
        for (int k = 0; k < 3; k++) normals[c[k]] = tackVecAdd(normals[c[k]], n);
    }
    if (mesh->posfaces)
        for (int32_t s = 0; s < mesh->nseams; s++) normals[mesh->seams[2 * s]] = normals[mesh->seams[2 * s + 1]];
    for (int32_t i = 0; i < mesh->nverts; i++) {
        float length = std::sqrt(dot(normals[i], normals[i]));
        // Untouched vertices (or sums that cancel) point up rather than becoming NaN.
        normals[i] = length > 0 ? scaled(normals[i], 1.0f / length) : Vec3{0, 1, 0};
    }
}

void tackComputeTangents(Mesh *mesh) {
    int32_t n = mesh->nverts;
    mesh->tangents = static_cast<float *>(tackAlloc(n * 16));
    Vec3 *tan = static_cast<Vec3 *>(tackAlloc(n * int32_t(sizeof(Vec3))));
    Vec3 *bit = static_cast<Vec3 *>(tackAlloc(n * int32_t(sizeof(Vec3))));
    if (!mesh->tangents || !tan || !bit) {
        std::free(tan);
        std::free(bit);
        return;
    }
    for (int32_t i = 0; i < n; i++) tan[i] = bit[i] = {0, 0, 0};
    const float *uv = mesh->texcoords;
    // Without texture coordinates there is no direction to follow: T and B stay zero.
    for (int32_t f = 0; uv && f < mesh->nfaces; f++) {
        const int32_t *c = mesh->faces + 3 * f;
        Vec3 e1 = tackVecSub(mesh->verts[c[1]], mesh->verts[c[0]]);
        Vec3 e2 = tackVecSub(mesh->verts[c[2]], mesh->verts[c[0]]);
        float s1 = uv[3 * c[1]] - uv[3 * c[0]], s2 = uv[3 * c[2]] - uv[3 * c[0]];
        float t1 = uv[3 * c[1] + 1] - uv[3 * c[0] + 1], t2 = uv[3 * c[2] + 1] - uv[3 * c[0] + 1];
        float det = s1 * t2 - s2 * t1;
        // A triangle whose texture coordinates span no area has no tangent frame.
        if (det == 0) continue;
        float r = 1.0f / det;
        Vec3 t = scaled(tackVecSub(scaled(e1, t2), scaled(e2, t1)), r);
        Vec3 b = scaled(tackVecSub(scaled(e2, s1), scaled(e1, s2)), r);
        for (int k = 0; k < 3; k++) {
            tan[c[k]] = tackVecAdd(tan[c[k]], t);
            bit[c[k]] = tackVecAdd(bit[c[k]], b);
        }
    }
    for (int32_t i = 0; i < n; i++) {
        const Vec3 &N = mesh->normals[i];
        Vec3 t = tackVecSub(tan[i], scaled(N, dot(N, tan[i])));
        float length = std::sqrt(dot(t, t));
        if (length > 0) t = scaled(t, 1.0f / length);
        float *out = mesh->tangents + 4 * i;
        out[0] = t.x;
        out[1] = t.y;
        out[2] = t.z;
        out[3] = dot(cross(N, tan[i]), bit[i]) < 0 ? 1.0f : -1.0f;
    }
    std::free(tan);
    std::free(bit);
}

float *tackSphereMapCoords(const Vec3 *normals, int32_t n) {
    float *uv = static_cast<float *>(tackAlloc(n * 12));
    for (int32_t i = 0; uv && i < n; i++) {
        uv[3 * i] = static_cast<float>(std::atan2(double(normals[i].x), double(normals[i].z)) / (2 * M_PI) + 0.5);
        uv[3 * i + 1] = normals[i].y * 0.5f + 0.5f;
        uv[3 * i + 2] = 0;
    }
    return uv;
}

float *tackNormalColors(const Vec3 *normals, int32_t n) {
    float *rgb = static_cast<float *>(tackAlloc(n * 12));
    for (int32_t i = 0; rgb && i < n; i++) {
        rgb[3 * i] = normals[i].x * 0.5f + 0.5f;
        rgb[3 * i + 1] = normals[i].y * 0.5f + 0.5f;
        rgb[3 * i + 2] = normals[i].z * 0.5f + 0.5f;
    }
    return rgb;
}

void tackResetClientArrays() {
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glClientActiveTextureARB(TANGENT_UNIT);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    for (GLenum unit : TEXCOORD_UNITS) {
        glClientActiveTextureARB(unit);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

void tackCompileArrays(GLuint list, const Vec3 *verts, const Vec3 *normals, const float *texcoords,
                       const float *colors, const int32_t *faces, int32_t nfaces, const float *tangents) {
    glPushAttrib(ALL_SERVER_ATTRIBUTES);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    tackResetClientArrays();
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, verts);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, normals);
    if (tangents) {
        glClientActiveTextureARB(TANGENT_UNIT);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(4, GL_FLOAT, 0, tangents);
    }
    if (texcoords) {
        for (GLenum unit : TEXCOORD_UNITS) {
            glClientActiveTextureARB(unit);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(3, GL_FLOAT, 0, texcoords);
        }
    }
    if (colors) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, colors);
    }
    glNewList(list, GL_COMPILE);
    glDrawElements(GL_TRIANGLES, 3 * nfaces, GL_UNSIGNED_INT, faces);
    glEndList();
    glPopClientAttrib();
    glPopAttrib();
}

void tackDrawMesh(const Mesh *mesh, uint32_t mode) {
    tackPushState();
    tackSetMode(mode);
    glCallList(mesh->list);
    tackPopState();
}

Mesh *tackMakeSphere(int32_t slices, int32_t stacks, uint32_t flags) {
    int32_t nverts = (slices + 1) * (stacks + 1);
    int32_t nfaces = 2 * slices * stacks;
    Vec3 *verts = static_cast<Vec3 *>(tackAlloc(nverts * int32_t(sizeof(Vec3))));
    float *uv = static_cast<float *>(tackAlloc(nverts * 12));
    int32_t *faces = static_cast<int32_t *>(tackAlloc(nfaces * 12));
    if (!verts || !uv || !faces) {
        std::free(verts);
        std::free(uv);
        std::free(faces);
        return nullptr;
    }
    for (int32_t i = 0; i <= stacks; i++) {
        for (int32_t k = 0; k <= slices; k++) {
            int32_t v = i * (slices + 1) + k;
            double theta = static_cast<float>(2 * M_PI * k / slices);
            double phi = static_cast<float>(M_PI * i / stacks);
            // The last ring's angle is pi rounded to a float, a little beyond pi: its sine is
            // -8.7e-8, which would turn the bottom pole's ring of points inside out and its thin
            // triangles to face into the ball. Every other ring's sine is positive already.
            double ring = std::fabs(std::sin(phi));
            verts[v] = {static_cast<float>(std::sin(theta) * ring), static_cast<float>(std::cos(phi)),
                        static_cast<float>(ring * std::cos(theta))};
            uv[3 * v] = static_cast<float>(k) / static_cast<float>(slices);
            uv[3 * v + 1] = static_cast<float>(i) / static_cast<float>(stacks);
            uv[3 * v + 2] = 0;
        }
    }
    int32_t *f = faces;
    for (int32_t i = 0; i < stacks; i++) {
        for (int32_t j = 0; j < slices; j++) {
            int32_t d = i * (slices + 1) + j, e = d + slices + 1;
            const int32_t quad[6] = {d, e, e + 1, d, e + 1, d + 1};
            std::memcpy(f, quad, sizeof quad);
            f += 6;
        }
    }
    return tackBuildMesh(faces, verts, uv, nullptr, nullptr, nullptr, nverts, nfaces, 0, flags);
}
