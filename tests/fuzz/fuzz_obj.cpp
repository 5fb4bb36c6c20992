// The OBJ loader on any file: every mesh it hands back stays inside its own arrays and keeps
// the seam invariants, whether the load ends normally, stops at a fatal report that returns
// (developer override) or is ended by one as a real run would be.
#include <cstdlib>
#include <cstring>

#include "engine/geometry/mesh.h"
#include "fuzz_support.h"

namespace {

bool samePosition(const Mesh *mesh, int32_t a, int32_t b) {
    return std::memcmp(&mesh->verts[a], &mesh->verts[b], sizeof(Vec3)) == 0;
}

// Traps on a mesh that breaks what the builders and the morph rely on.
void checkMesh(const Mesh *mesh) {
    if (!mesh || mesh->nverts < 0 || mesh->nfaces < 0 || !mesh->normals) __builtin_trap();
    if ((mesh->nseams > 0) != (mesh->posfaces != nullptr) || (mesh->seams != nullptr) != (mesh->posfaces != nullptr))
        __builtin_trap();
    for (int32_t c = 0; c < 3 * mesh->nfaces; c++) {
        int32_t v = mesh->faces[c];
        if (v < 0 || v >= mesh->nverts) __builtin_trap();
        if (mesh->posfaces) {
            int32_t first = mesh->posfaces[c];
            if (first < 0 || first > v || !samePosition(mesh, first, v)) __builtin_trap();
        }
    }
    for (int32_t s = 0; s < mesh->nseams; s++) {
        int32_t copy = mesh->seams[2 * s], first = mesh->seams[2 * s + 1];
        if (first < 0 || first >= copy || copy >= mesh->nverts || !samePosition(mesh, first, copy)) __builtin_trap();
    }
    // Every vertex belongs to some corner: the loader makes vertices only for corners.
    volatile float sum = 0;
    for (int32_t v = 0; v < mesh->nverts; v++) sum = sum + mesh->normals[v].x;
    if (mesh->texcoords && mesh->nverts > 0) sum = sum + mesh->texcoords[3 * mesh->nverts - 1];
    if (mesh->tangents && mesh->nverts > 0) sum = sum + mesh->tangents[4 * mesh->nverts - 1];
}

// Meshes are never freed in the program; here every input must give back all it took.
void freeMeshList(MeshList *list) {
    if (!list) return;
    for (int32_t g = 0; g < list->count; g++) {
        Mesh *mesh = list->meshes[g];
        if (!mesh) continue;
        glDeleteLists(mesh->list, 1);
        void *arrays[] = {mesh->verts,     mesh->normals, mesh->texcoords, mesh->colors,
                          mesh->tangents,  mesh->faces,   mesh->posfaces,  mesh->seams};
        for (void *array : arrays) std::free(array);
        std::free(mesh);
    }
    std::free(list->meshes);
    std::free(list);
}

void checkList(const MeshList *list) {
    if (!list || list->count < 0 || (list->count > 0 && !list->meshes)) __builtin_trap();
    for (int32_t g = 0; g < list->count; g++) checkMesh(list->meshes[g]);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzInstallReportSink();
    if (!fuzzGLContext()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *path = fuzzWriteInput(data, size, ".obj");
    // Tangents on odd sizes, so both build paths see every kind of file.
    const uint32_t flags = size & 1 ? TACK_MESH_TANGENTS : 0;

    // A report returns: the load stops and hands back the groups built until then.
    int fatalsBefore = fuzzFatalCount;
    MeshList *list = tackLoadOBJ(path, flags);
    checkList(list);
    freeMeshList(list);
    if (fuzzFatalCount == fatalsBefore) return 0;

    // The same file with the report ending the input, as it ends a real run; whatever the
    // load held is released, and the next input must load as if this one never ran.
    fuzzBeginInput();
    if (FUZZ_GUARD()) {
        MeshList *again = tackLoadOBJ(path, flags);
        fuzzEndInput(false);
        checkList(again);
        freeMeshList(again);
    } else {
        fuzzEndInput(true);
    }
    return 0;
}
