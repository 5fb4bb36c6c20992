// Particle selection and order, sprite corners, runs and the index buffer, drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/particles/particles.h"
#include "support/gl_context.h"
#include "support/report_capture.h"

namespace {

// Looking down -z from the origin: a particle's key is its distance in front of the eye.
Camera forwardCamera() {
    Camera camera = {};
    camera.pos = {0, 0, 0};
    // The target is 2 units away, and the keys listed in the next test are measured in that
    // length: z = -1 has key 0.5 and z = -4 has key 2.
    camera.tgt = {0, 0, -2};
    return camera;
}

// Runs the selection with the shared camera and returns the kept particle numbers in the order
// they were written. An empty normals vector is passed as a null pointer, which is how a test asks
// for selection without normals.
std::vector<int32_t> select(const std::vector<Vec3> &positions, uint32_t options,
                            const std::vector<Vec3> &normals = {}) {
    // There is room for every particle, since TACK_PKEEPALL drops none; the returned count then
    // trims the unused tail.
    std::vector<int32_t> kept(positions.size());
    int32_t count = tackSelectParticles(positions.data(), normals.empty() ? nullptr : normals.data(),
                                        int32_t(positions.size()), forwardCamera(), options, kept.data());
    kept.resize(count);
    return kept;
}

// Particles 3 and 4 share key 1, so each expected order also fixes how ties break: 4 comes before
// 3 in every case, even under TACK_PFLIP, where the keys run upwards as -0.5, 0, 0.5, 1, 1, 2.
TEST(ParticleSelection, OrderAndDroppingByOption) {
    // Keys: 0.5, 0 (eye plane), -0.5 (behind), 1, 1, 2.
    const std::vector<Vec3> positions = {{0, 0, -1}, {5, 0, 0}, {0, 0, 1}, {0, 1, -2}, {1, 0, -2}, {0, 0, -4}};
    struct Case {
        uint32_t options;
        std::vector<int32_t> order;
    } cases[] = {
        {0, {5, 4, 3, 0}},                                  // descending number, key 0 and behind dropped
        {TACK_PROTATE, {5, 4, 3, 0}},                       // rotation has no say here
        {TACK_PKEEPALL, {5, 4, 3, 2, 1, 0}},
        {TACK_PSORT, {5, 4, 3, 0}},                         // farthest first, equal keys by descending number
        {TACK_PSORT | TACK_PKEEPALL, {5, 4, 3, 0, 1, 2}},
        {TACK_PFLIP, {2, 1, 0, 4, 3, 5}},                   // nearest first, nothing dropped
    };
    for (const Case &c : cases) EXPECT_EQ(select(positions, c.options), c.order) << c.options;
}

TEST(ParticleSelection, FacingKeepsNormalsThatDoNotPointAway) {
    // Particle 3 is behind the eye and particle 4 exactly at it, so their keys drop them whatever
    // their normals say.
    const std::vector<Vec3> positions = {{0, 0, -1}, {0, 0, -2}, {0, 0, -3}, {0, 0, 1}, {0, 0, 0}};
    // View directions are all (0, 0, -1) in front: dot products 1, -1, 0.25 (kept at the bound).
    const std::vector<Vec3> normals = {{0, 0, -1}, {0, 0, 1}, {0, 0.968246f, -0.25f}, {0, 0, 1}, {0, 0, 1}};
    // Depth grows with the number among the kept particles, so descending number and farthest
    // first give the same list.
    EXPECT_EQ(select(positions, TACK_PFACING, normals), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(select(positions, TACK_PFACING | TACK_PSORT, normals), (std::vector<int32_t>{2, 1}));
    // Without normals only the keys decide.
    EXPECT_EQ(select(positions, TACK_PFACING), (std::vector<int32_t>{2, 1, 0}));
}

TEST(ParticleSelection, TooManyParticlesAreRefusedWithoutWriting) {
    ReportCapture capture;
    std::vector<Vec3> positions(PARTICLE_CAPACITY + 1, Vec3{0, 0, -1});
    // No particle has the number -7, so finding it in kept[0] after the refused call shows that
    // this entry was not written.
    std::vector<int32_t> kept(positions.size(), -7);
    EXPECT_EQ(tackSelectParticles(positions.data(), nullptr, PARTICLE_CAPACITY + 1, forwardCamera(), 0, kept.data()), 0);
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"dumbass"});
    EXPECT_EQ(kept[0], -7);
    // Exactly PARTICLE_CAPACITY is still accepted, and as all the particles lie in front of the
    // eye the full count comes back.
    EXPECT_EQ(tackSelectParticles(positions.data(), nullptr, PARTICLE_CAPACITY, forwardCamera(), 0, kept.data()),
              PARTICLE_CAPACITY);
}

TEST(SpriteCorners, UprightUnitSpriteAndRotation) {
    const Vec3 origin = {0, 0, 0};
    const float size = 1.0f;
    const float quarter = 0.25f;
    SpriteSource source = {&origin, nullptr, &size, nullptr, 1.0f, 0.5f, 0, {1, 0, 0}, {0, 1, 0}};
    const int32_t run[1] = {0};
    float corners[12], uv[8], rgba[16];
    tackSpriteCorners(run, 1, source, corners, uv, rgba);
    const float h = 0.70710677f;
    // The size is the distance from centre to corner, not the side: size 1 puts each corner at 1 /
    // sqrt 2 on both axes. The corners run from upper left clockwise, and the texture coordinates
    // follow the same order from (0, 0).
    const float want[12] = {-h, h, 0, h, h, 0, h, -h, 0, -h, -h, 0};
    const float wantUv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (int i = 0; i < 12; i++) EXPECT_NEAR(corners[i], want[i], 1e-6f) << i;
    for (int i = 0; i < 8; i++) EXPECT_EQ(uv[i], wantUv[i]);
    for (int i = 0; i < 16; i++) EXPECT_EQ(rgba[i], 0.5f);

    // A quarter turn (index 255 of 1024) with twice the size: the first corner moves from the
    // upper left to about the upper right.
    source.rotations = &quarter;
    source.sizeScale = 2.0f;
    source.options = TACK_PROTATE;
    tackSpriteCorners(run, 1, source, corners, uv, rgba);
    // Without rotation the first corner is at -45 degrees from the up axis, giving (-h, h). Index
    // 255 adds 89.65 degrees, so theta is 44.65 degrees and the corner about (1.405, 1.423). An
    // exact quarter turn would give 1.414 twice, far outside the tolerance.
    double theta = 2 * M_PI * 255 / 1024 - M_PI / 4;
    EXPECT_NEAR(corners[0], 2 * std::sin(theta), 1e-6);
    EXPECT_NEAR(corners[1], 2 * std::cos(theta), 1e-6);
    EXPECT_NEAR(std::hypot(corners[3], corners[4]), 2.0, 1e-6) << "corners stay at the sprite's size";
}

// Sets up a 64 x 64 viewport with identity matrices, so particle positions are clip coordinates,
// and a one-texel white texture, so a pixel's value comes from the sprite's colour and coverage
// alone. If no context can be had, the assertion ends SetUp before any GL call and the test body
// is not run.
class ParticleDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tackTestGLContext());
        glGenTextures(1, &texture.id);
        glBindTexture(GL_TEXTURE_2D, texture.id);
        const uint8_t white[4] = {255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        texture.scaleS = texture.scaleT = texture.scaleR = 1;
        texture.width = texture.height = 1;
        texture.flags = TACK_NOMIPMAP;
        tackResetState(true);
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    Texture texture = {};
};

TEST_F(ParticleDrawing, OneSpriteCoversItsSquare) {
    const Vec3 centre = {0, 0, -0.5f};
    // Taken before the draw and compared afterwards, so the check holds whatever was already in
    // use: the draw must give back all the temporary memory it takes.
    uint32_t pool = tackTempUsed();
    tackDrawParticles(&texture, &centre, nullptr, nullptr, nullptr, nullptr, 1, forwardCamera(), 0.5f, 1.0f, 0,
                      TACK_NODEPTH);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(tackTempUsed(), pool);
    EXPECT_EQ(tackParticleRuns(), 1);
    // Side 0.5 x sqrt 2 = 0.707 in clip units: pixels 20..43 of 64.
    EXPECT_EQ(tackTestReadPixels(32, 32, 1, 1)[0], 255);
    // This pixel is about 13.4 pixels from the centre, more than the half side of 11.3, so it is
    // lit only if the square's corner is filled. The two pixels after it lie just beyond the left
    // and upper edges.
    EXPECT_EQ(tackTestReadPixels(22, 41, 1, 1)[0], 255);
    EXPECT_EQ(tackTestReadPixels(16, 32, 1, 1)[0], 0);
    EXPECT_EQ(tackTestReadPixels(32, 48, 1, 1)[0], 0);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}

TEST_F(ParticleDrawing, RunsOfAThousandAndTwentyFour) {
    struct Case {
        int n;
        int runs;
    } cases[] = {{0, 0}, {1024, 1}, {1025, 2}, {3000, 3}};
    // The number of runs is n / 1024 rounded up: 3000 particles make runs of 1024, 1024 and 952.
    // No particles make no run, and the index buffer is then not checked.
    for (const Case &c : cases) {
        std::vector<Vec3> positions(c.n, Vec3{0, 0, -1});
        tackDrawParticles(&texture, positions.data(), nullptr, nullptr, nullptr, nullptr, c.n, forwardCamera(), 0.01f,
                          1.0f, 0, TACK_ADD);
        EXPECT_EQ(tackParticleRuns(), c.runs) << c.n;
        if (c.n) {
            // 4096 is 1024 sprites with four indices each; later runs must reuse them, so 3000
            // particles need no more than 1024 do.
            EXPECT_EQ(tackParticleIndexCapacity(), 4096) << "the index buffer stops at one full run";
        }
    }
    ReportCapture capture;
    std::vector<Vec3> many(PARTICLE_CAPACITY + 1, Vec3{0, 0, -1});
    tackDrawParticles(&texture, many.data(), nullptr, nullptr, nullptr, nullptr, PARTICLE_CAPACITY + 1, forwardCamera(),
                      0.01f, 1.0f, 0, TACK_ADD);
    EXPECT_EQ(capture.fatals(), std::vector<std::string>{"dumbass"});
    // The last accepted draw left 3 here, so a refused draw must also reset the count.
    EXPECT_EQ(tackParticleRuns(), 0);
}

} // namespace
