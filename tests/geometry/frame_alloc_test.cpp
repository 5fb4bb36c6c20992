// A frame that draws a morphed group and a particle set makes no heap allocation in the
// engine once warmed up. Calls to the allocator from the engine's statically linked code go
// through the shared counter (support/alloc_count.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "engine/geometry/mesh.h"
#include "engine/particles/particles.h"
#include "geometry_fixtures.h"
#include "support/alloc_count.h"
#include "support/gl_context.h"

namespace {

TEST(FrameAllocations, MorphAndParticlesAllocateNothingAfterWarmUp) {
    ASSERT_TRUE(tackTestGLContext());
    Mesh *grid = makeGridMesh(60, 60, 3);
    buildLevels(makeMeshList(&grid, 1));

    std::mt19937 random(5);
    std::uniform_real_distribution<float> spread(-1, 1);
    const int n = 2048;
    std::vector<Vec3> positions(n);
    std::vector<float> sizes(n);
    for (int i = 0; i < n; i++) {
        positions[i] = {spread(random), spread(random), -2 + spread(random)};
        sizes[i] = 0.02f;
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    const uint8_t white[4] = {255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    Texture texture = {id, 1, 1, 1, 1, 1, TACK_NOMIPMAP};
    Camera camera = {};
    camera.pos = {0, 0, 0};
    camera.tgt = {0, 0, -1};

    auto frame = [&] {
        tackDrawLodMorph(0, {0.2f, 0.1f, 0}, {-0.3f, 0, 0}, 0.5f, 2.0f, 0.1f);
        tackDrawParticles(&texture, positions.data(), nullptr, nullptr, sizes.data(), nullptr, n, camera, 1.0f, 1.0f,
                          TACK_PROTATE, TACK_ADD | TACK_NODEPTHWRITE);
    };
    frame();
    EXPECT_EQ(tackParticleRuns(), 2);

    heapCounting = true;
    heapAllocations = 0;
    frame();
    frame();
    heapCounting = false;
    EXPECT_EQ(heapAllocations, 0);

    // The count does see the engine's allocations.
    heapCounting = true;
    std::free(tackAlloc(16));
    heapCounting = false;
    EXPECT_EQ(heapAllocations, 1);
}

} // namespace
