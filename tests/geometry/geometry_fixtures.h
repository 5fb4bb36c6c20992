// Shared by the geometry tests and benchmarks: OBJ files written on the fly and generated
// meshes registered as a model with simplification levels.
#pragma once

#include <string>
#include <vector>

#include "engine/geometry/mesh.h"

// Meshes and levels are never freed by the engine; tests hold on to what they made so that the
// leak checker sees it as reachable and only reports what the engine itself loses.
void *keepReachable(void *block);
template <typename T> T *keep(T *block) { return static_cast<T *>(keepReachable(block)); }
// tackBuildLodLevels after keeping the rows it is about to overwrite.
void buildLevels(MeshList *list);

// Writes text to a file under the build directory (or /tmp) and returns its path.
std::string writeTestFile(const std::string &name, const std::string &text);

// A wavy grid of (cols + 1) x (rows + 1) vertices in the z = 0 plane, jittered so that edge
// lengths differ, built with tackBuildMesh (needs a GL context).
Mesh *makeGridMesh(int cols, int rows, unsigned seed);

// A MeshList holding the given meshes.
MeshList *makeMeshList(Mesh *const *meshes, int count);

// An OBJ text of a closed torus with positions, texture coordinates, normals and a texture
// seam: 2 x rings x segments triangles, written as such or as rings x segments quads.
std::string torusObj(int rings, int segments, bool quads = false);

// A strip of triangles two units long and one wide along x, two per unit square column:
// every collapse pass joins each new vertex to the chain of its row, the case that made
// walking parent chains quadratic. Only the arrays the levels read are filled (no GL).
Mesh *makeStripMesh(int triangles);

// The levels of one mesh as tackBuildLodLevels made them before clusters had a union-find:
// every root found by walking the parent chain with tackLodRoot, in the same order of
// decisions. The peer of the benchmark and the reference of the tests; quadratic on a strip.
std::vector<std::vector<Vec3>> chainWalkLodLevels(const Mesh *mesh);
