// Triangle meshes: the Mesh record and the OBJ loader that makes one Mesh per group, building
// meshes into display lists (normals, tangents, generated coordinates and colours, the sphere),
// the six simplification levels of one model and the per-frame proximity morph between them.
// Needs the core utilities, the render state and a current GL context for everything that builds.
#pragma once

#include <cstdint>

#include "engine/gl/core.h"
#include "engine/gl/glprocs.h"

// Build flags; every other bit is ignored by the builders. They are a flag word of their own,
// not the flags word of render modes and textures (engine/gl/flags.h), whose TACK_TRILINEAR
// has the value of TACK_MESH_TANGENTS.
constexpr uint32_t TACK_MESH_COLORS = 0x1000000;
constexpr uint32_t TACK_MESH_SPHEREMAP = 0x2000000;
constexpr uint32_t TACK_MESH_TANGENTS = 0x4000000;

// Loader capacities, per group.
constexpr int32_t OBJ_LINE_CAPACITY = 998;
constexpr int32_t OBJ_READ_CAPACITY = 1000000; // "v ", "vt" and "vn" lines each
constexpr int32_t OBJ_FACE_CAPACITY = 2000000;
constexpr int32_t OBJ_VERTEX_LIMIT = 999999;
constexpr int32_t OBJ_SLOTS_PER_POSITION = 16;

// Simplification levels.
constexpr int32_t LOD_MAX_GROUPS = 32;
constexpr int32_t LOD_LEVELS = 6;
constexpr int32_t LOD_ROOT_LINK_LIMIT = 1000000;

// A mesh owns every array it points to; meshes are never freed.
struct Mesh {
    GLuint list;
    int32_t nverts;
    int32_t nfaces;
    Vec3 *verts;
    Vec3 *normals;
    float *texcoords; // u, v, w per vertex, or null
    float *colors;    // r, g, b per vertex, or null
    float *tangents;  // x, y, z, handedness per vertex, or null
    int32_t *faces;   // three vertex numbers per triangle
    // Per triangle corner: the first vertex created at that corner's position; null without seams.
    int32_t *posfaces;
    // nseams pairs (copy, first) of vertices at one position, first < copy; null without seams.
    int32_t *seams;
    int32_t nseams;
};

// One Mesh per group of a model file, in file order.
struct MeshList {
    int32_t count;
    Mesh **meshes;
};

// One node of the simplification work array: the vertex's rest position and its cluster parent
// (-1 for a cluster's representative).
struct LodNode {
    float x, y, z;
    int32_t parent;
};

// ---- OBJ loading -----------------------------------------------------------------------------

// Reads an OBJ file into one Mesh per group, each built with flags. A report that returns
// (developer mode) stops the load: the list then holds the groups built until then.
MeshList *tackLoadOBJ(const char *path, uint32_t flags);

// ---- Building --------------------------------------------------------------------------------

// The Mesh takes ownership of every array handed in (texcoords, normals, posfaces, seams may be
// null). Both compile the display list and report one loading step.
Mesh *tackBuildObjMesh(int32_t *faces, Vec3 *verts, float *texcoords, Vec3 *normals, int32_t *posfaces,
                       int32_t *seams, int32_t nverts, int32_t nfaces, int32_t nseams, uint32_t flags);
Mesh *tackBuildMesh(int32_t *faces, Vec3 *verts, float *texcoords, float *colors, int32_t *posfaces,
                    int32_t *seams, int32_t nverts, int32_t nfaces, int32_t nseams, uint32_t flags);

// Smooth normals into mesh->normals: unit face normals summed at the first vertex of each
// position and copied to its seam copies. A vertex that no proper triangle touches gets (0, 1, 0).
void tackComputeNormals(Mesh *mesh);
// Unit normal of the triangle, outward for counter-clockwise corners; (0, 0, 0) when degenerate.
Vec3 tackTriangleNormal(const Vec3 &a, const Vec3 &b, const Vec3 &c);
// Allocates and fills mesh->tangents from positions, normals and texture coordinates.
void tackComputeTangents(Mesh *mesh);
// New arrays of n x 3 floats derived from n normals.
float *tackSphereMapCoords(const Vec3 *normals, int32_t n);
float *tackNormalColors(const Vec3 *normals, int32_t n);

// Vertex, normal and colour arrays off, texture-coordinate arrays of units 7, 3, 2, 1, 0 off;
// unit 0 is client-active afterwards.
void tackResetClientArrays();
// Compiles the arrays into list; leaves the GL state as it found it.
void tackCompileArrays(GLuint list, const Vec3 *verts, const Vec3 *normals, const float *texcoords,
                       const float *colors, const int32_t *faces, int32_t nfaces, const float *tangents);
void tackDrawMesh(const Mesh *mesh, uint32_t mode);

// Unit sphere about the y axis: (slices + 1) x (stacks + 1) vertices, 2 x slices x stacks triangles.
Mesh *tackMakeSphere(int32_t slices, int32_t stacks, uint32_t flags);

// ---- Simplification levels -------------------------------------------------------------------

// The model whose levels are stored, and entry (group, level - 1) = positions after level passes.
extern MeshList *lodModel;
extern Vec3 *lodLevels[LOD_MAX_GROUPS][LOD_LEVELS];

// Boxes around the rest positions of runs of LOD_RUN consecutive vertices and of the corners of
// LOD_RUN consecutive triangles, made with the levels: the morph passes over every run that lies
// beyond its radius from both points in one step. The whole group's box comes first.
constexpr int32_t LOD_RUN = 64;
struct LodBox {
    Vec3 min, max;
};
// A box around nothing (min above max), to grow.
LodBox tackEmptyBox();
// Grows box to hold p; NaN coordinates are left out (such a vertex is never within any radius
// either, nor drawn).
void tackGrowBox(LodBox &box, const Vec3 &p);
struct LodRuns {
    LodBox group;
    LodBox *vertexRuns; // (nverts + LOD_RUN - 1) / LOD_RUN boxes, or null
    LodBox *faceRuns;   // (nfaces + LOD_RUN - 1) / LOD_RUN boxes, or null
};
extern LodRuns lodRuns[LOD_MAX_GROUPS];

// Six collapse passes per group of list; one loading step per group.
void tackBuildLodLevels(MeshList *list);
// The representative of i's cluster; links are never rewritten.
int32_t tackLodRoot(const LodNode *nodes, int32_t i);

// ---- Level-of-detail morph -------------------------------------------------------------------

// Deforms group of lodModel by the two points into positions and normals (nverts each) and one
// moved flag per vertex; returns the number of moved vertices. The CPU half of the morph. With
// drawn, also a box around every position written (the rest positions' box grown by the moved
// ones), empty (min above max) for a group without vertices.
int32_t tackLodMorphDeform(int32_t group, Vec3 a, Vec3 b, float radius, float gain, float push, Vec3 *positions,
                           Vec3 *normals, uint8_t *moved, LodBox *drawn = nullptr);
// Deforms and draws group with the caller's state; texture unit 1 carries the rest positions
// and stays the active unit afterwards. drawn, when given, is set to a box around the
// positions drawn, as tackLodMorphDeform makes it; untouched when nothing is drawn.
void tackDrawLodMorph(int32_t group, Vec3 a, Vec3 b, float radius, float gain, float push, LodBox *drawn = nullptr);
