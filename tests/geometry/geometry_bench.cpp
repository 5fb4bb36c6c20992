// Start-up and per-frame costs of the geometry code: OBJ loading against tinyobjloader on the
// same file, the simplification levels, and the CPU half of the morph on a 50,000-vertex group.
// Run from a release build with an X display: build/tests/geometry/geometry_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

#include "engine/geometry/mesh.h"
#include "geometry_fixtures.h"
#include "support/gl_context.h"

#ifdef MERIDEL_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

namespace {

// A torus of 400 x 250 quads: 200,000 triangles with positions, texture coordinates and normals.
const std::string &modelPath() {
    static std::string path = writeTestFile("bench_torus.obj", torusObj(400, 250));
    return path;
}

void freeMesh(Mesh *m) {
    glDeleteLists(m->list, 1);
    void *blocks[] = {m->verts, m->normals, m->texcoords, m->colors, m->tangents, m->faces, m->posfaces, m->seams, m};
    for (void *block : blocks) std::free(block);
}

void freeMeshList(MeshList *list) {
    for (int g = 0; g < list->count; g++) freeMesh(list->meshes[g]);
    std::free(list->meshes);
    std::free(list);
}

void freeLevels(int groups) {
    for (int g = 0; g < groups; g++) {
        for (int j = 0; j < LOD_LEVELS; j++) {
            std::free(lodLevels[g][j]);
            lodLevels[g][j] = nullptr;
        }
        std::free(lodRuns[g].vertexRuns);
        std::free(lodRuns[g].faceRuns);
        lodRuns[g] = {};
    }
}

void loadRepeatedly(benchmark::State &state, const std::string &path) {
    if (!tackTestGLContext()) return state.SkipWithError("no GL context");
    for (auto _ : state) {
        MeshList *list = tackLoadOBJ(path.c_str(), 0);
        benchmark::DoNotOptimize(list->meshes[0]->verts);
        state.PauseTiming();
        freeMeshList(list);
        state.ResumeTiming();
    }
}

void BM_TackLoadOBJ(benchmark::State &state) { loadRepeatedly(state, modelPath()); }
BENCHMARK(BM_TackLoadOBJ)->Unit(benchmark::kMillisecond);

// The same torus written as quads, as modelling tools export it: each face is split in the loader.
void BM_TackLoadOBJQuads(benchmark::State &state) {
    static std::string path = writeTestFile("bench_torus_quads.obj", torusObj(400, 250, true));
    loadRepeatedly(state, path);
}
BENCHMARK(BM_TackLoadOBJQuads)->Unit(benchmark::kMillisecond);

// The display-list compile that tackLoadOBJ includes for every group, alone.
void BM_CompileArrays(benchmark::State &state) {
    if (!tackTestGLContext()) return state.SkipWithError("no GL context");
    MeshList *list = tackLoadOBJ(modelPath().c_str(), 0);
    const Mesh *m = list->meshes[0];
    for (auto _ : state) {
        GLuint listName = glGenLists(1);
        tackCompileArrays(listName, m->verts, m->normals, m->texcoords, m->colors, m->faces, m->nfaces, m->tangents);
        glDeleteLists(listName, 1);
    }
    freeMeshList(list);
}
BENCHMARK(BM_CompileArrays)->Unit(benchmark::kMillisecond);

#ifdef MERIDEL_HAVE_TINYOBJLOADER
void BM_TinyObjLoader(benchmark::State &state) {
    const char *path = modelPath().c_str();
    for (auto _ : state) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        bool ok = tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path);
        if (!ok || shapes.empty()) return state.SkipWithError("tinyobjloader failed");
        benchmark::DoNotOptimize(shapes[0].mesh.indices.data());
    }
}
BENCHMARK(BM_TinyObjLoader)->Unit(benchmark::kMillisecond);
#endif

void BM_BuildLodLevels(benchmark::State &state) {
    if (!tackTestGLContext()) return state.SkipWithError("no GL context");
    MeshList *list = tackLoadOBJ(modelPath().c_str(), 0);
    for (auto _ : state) {
        tackBuildLodLevels(list);
        state.PauseTiming();
        freeLevels(list->count);
        state.ResumeTiming();
    }
    freeMeshList(list);
}
BENCHMARK(BM_BuildLodLevels)->Unit(benchmark::kMillisecond);

// A strip of triangles (geometry_fixtures.h): every pass grows chains as long as the strip.
// The peer walks the parent chains as the levels were built before the union-find; it is
// quadratic, so it runs once at 32k and 128k triangles and not at 1M (hours).
Mesh *stripMesh(int triangles) {
    static std::map<int, Mesh *> made;
    Mesh *&m = made[triangles];
    if (!m) m = makeStripMesh(triangles);
    return m;
}

void BM_LodLevelsStrip(benchmark::State &state) {
    if (!tackTestGLContext()) return state.SkipWithError("no GL context");
    Mesh *strip = stripMesh(int(state.range(0)));
    MeshList *list = makeMeshList(&strip, 1);
    for (auto _ : state) {
        tackBuildLodLevels(list);
        state.PauseTiming();
        freeLevels(1);
        state.ResumeTiming();
    }
    state.counters["triangles"] = strip->nfaces;
}
BENCHMARK(BM_LodLevelsStrip)->Arg(32000)->Arg(128000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_LodLevelsStripChainWalk(benchmark::State &state) {
    Mesh *strip = stripMesh(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(chainWalkLodLevels(strip));
    state.counters["triangles"] = strip->nfaces;
}
BENCHMARK(BM_LodLevelsStripChainWalk)->Arg(32000)->Arg(128000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A unit sphere of 251 x 200 = 50,200 vertices with levels, built once.
struct MorphFixture {
    MeshList *list;
    Vec3 *positions, *normals;
    uint8_t *moved;
};

MorphFixture &morphFixture() {
    static MorphFixture f = [] {
        MorphFixture made = {};
        Mesh *sphere = tackMakeSphere(250, 199, 0);
        Mesh *meshes[1] = {sphere};
        made.list = makeMeshList(meshes, 1);
        tackBuildLodLevels(made.list);
        made.positions = static_cast<Vec3 *>(tackAlloc(sphere->nverts * int32_t(sizeof(Vec3))));
        made.normals = static_cast<Vec3 *>(tackAlloc(sphere->nverts * int32_t(sizeof(Vec3))));
        made.moved = static_cast<uint8_t *>(tackAlloc(sphere->nverts));
        return made;
    }();
    lodModel = f.list;
    return f;
}

// Both points inside the sphere; a radius of 0.7 moves about a tenth of the vertices, 0.9 half.
void BM_MorphDeformInside(benchmark::State &state) {
    if (!tackTestGLContext()) return state.SkipWithError("no GL context");
    MorphFixture &f = morphFixture();
    const float radius = float(state.range(0)) / 10;
    int32_t moved = 0;
    for (auto _ : state) {
        moved = tackLodMorphDeform(0, {0.3f, 0.2f, 0}, {-0.4f, -0.1f, 0.2f}, radius, 1.5f, 0.05f, f.positions,
                                   f.normals, f.moved);
        benchmark::ClobberMemory();
    }
    state.counters["vertices"] = f.list->meshes[0]->nverts;
    state.counters["moved"] = moved;
}
BENCHMARK(BM_MorphDeformInside)->Arg(7)->Arg(9)->Unit(benchmark::kMicrosecond);

// Both points away from the group: every vertex stays.
void BM_MorphDeformAway(benchmark::State &state) {
    if (!tackTestGLContext()) return state.SkipWithError("no GL context");
    MorphFixture &f = morphFixture();
    for (auto _ : state) {
        tackLodMorphDeform(0, {5, 0, 0}, {-5, 0, 0}, 0.9f, 1.5f, 0.05f, f.positions, f.normals, f.moved);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MorphDeformAway)->Unit(benchmark::kMicrosecond);

// The whole call with the draw on the current GL implementation.
void BM_DrawLodMorph(benchmark::State &state) {
    if (!tackTestGLContext()) return state.SkipWithError("no GL context");
    morphFixture();
    for (auto _ : state) {
        tackDrawLodMorph(0, {0.3f, 0.2f, 0}, {-0.4f, -0.1f, 0.2f}, 0.5f, 1.5f, 0.05f);
        glFinish();
    }
}
BENCHMARK(BM_DrawLodMorph)->Unit(benchmark::kMicrosecond);

} // namespace
