// Generated textures: draw order and counts of the shared generator, records, levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/gl/core.h"
#include "engine/texture/procedural.h"
#include "support/gl_context.h"
#include "support/loading_steps.h"
#include "support/report_capture.h"
#include "texture_readback.h"

namespace {

// Replays the shared generator's step without touching tackRandState, wrapping modulo 2^32. The
// step runs through all 2^32 states before repeating, so a matching end state proves the exact
// number of draws, not just that some were made.
uint32_t advanced(uint32_t state, int draws) {
    for (int i = 0; i < draws; i++) state = state * 69069u + 1u;
    return state;
}

class Procedural : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tackTestGLContext()); }
    // Takes null, so a test can hand over the result of a refused creation. The GL name goes first
    // because it is read from the record that free() then gives back.
    void release(Texture *texture) {
        if (!texture) return;
        glDeleteTextures(1, &texture->id);
        std::free(texture);
    }
    // The null check stops this helper before any field is read. It returns to the calling test,
    // which carries on.
    void expectRecord(const Texture *texture, int width, int height, uint32_t flags) {
        ASSERT_NE(texture, nullptr);
        EXPECT_NE(texture->id, 0u);
        EXPECT_EQ(texture->scaleS, 1.0f);
        EXPECT_EQ(texture->scaleT, 1.0f);
        EXPECT_EQ(texture->scaleR, 1.0f);
        EXPECT_EQ(texture->width, width);
        EXPECT_EQ(texture->height, height);
        EXPECT_EQ(texture->flags, flags);
    }
};

} // namespace

TEST_F(Procedural, GrainNoiseIsGreyInItsRangeWithOneDrawPerPixel) {
    const uint32_t seed = 99;
    tackRandState = seed;
    // The counter is shared by all tests in the process, so only the difference from here means
    // anything.
    int32_t steps = loadingStepsSeen;
    Texture *grain = tackNoiseTexture(512, 256, 170, 255, 0);
    expectRecord(grain, 512, 256, 0);
    // 512 x 256 = 131072 pixels at one draw each.
    EXPECT_EQ(tackRandState, advanced(seed, 131072));
    EXPECT_EQ(loadingStepsSeen, steps + 1);
    EXPECT_EQ(levelCount(), 10); // GLU's chain down to 1 x 1

    std::vector<uint8_t> level0 = readLevel(0);
    ASSERT_EQ(level0.size(), 512u * 256 * 4);
    uint8_t low = 255, high = 0;
    // Rewinding to the seed replays the draws the texture was made from, so each pixel is compared
    // with its own draw in row order.
    tackRandState = seed;
    for (size_t p = 0; p < level0.size(); p += 4) {
        uint8_t g = level0[p];
        // The upper bound is exclusive: 255 - 170 = 85 remainders give 170 to 254. The lanes below
        // must repeat this one value, as a draw per lane would also break the count above.
        ASSERT_EQ(g, 170 + tackRand() % 85) << "pixel " << p / 4;
        ASSERT_EQ(level0[p + 1], g);
        ASSERT_EQ(level0[p + 2], g);
        ASSERT_EQ(level0[p + 3], 255);
        low = std::min(low, g);
        high = std::max(high, g);
    }
    EXPECT_EQ(low, 170);
    EXPECT_EQ(high, 254);
    release(grain);
}

TEST_F(Procedural, EmptyNoiseRangeIsRefused) {
    ReportCapture capture;
    // A range of zero, then one of minus one. Both must be refused before the first draw, which
    // the unchanged state of 5 shows.
    for (int high : {100, 99}) {
        tackRandState = 5;
        capture.clear();
        EXPECT_EQ(tackNoiseTexture(16, 16, 100, high, 0), nullptr);
        EXPECT_EQ(capture.fatals().size(), 1u);
        EXPECT_EQ(tackRandState, 5u);
    }
}

TEST_F(Procedural, AChainThatCannotBeBuiltLeavesNoTexture) {
    // After a report that returns: null, no GL object left bound, no loading step, the pool
    // as it was. Without mipmaps the same odd size is a texture.
    struct Case {
        const char *name;
        int width, height;
        uint32_t flags;
        uint32_t poolLeft; // 0: the pool as it is
        const char *report; // null: built
    } cases[] = {
        {"odd size", 3, 3, 0, 0, "mipmap size is not a power of two: 3x3"},
        {"odd width", 6, 4, 0, 0, "mipmap size is not a power of two: 6x4"},
        {"pool nearly full", 64, 64, 0, 4096, "out of tempmalloc"},
        {"odd size without mipmaps", 3, 3, TACK_NOMIPMAP, 0, nullptr},
    };
    for (const Case &c : cases) {
        ReportCapture capture;
        // Leaves about 4096 bytes free, while the 64 x 64 pixels of level 0 alone take 64 * 64 * 4
        // = 16384. The size depends on what is already in use, so it is worked out for each case.
        void *filler = c.poolLeft ? tempmalloc(TEMP_POOL_SIZE - 16 - tackTempUsed() - c.poolLeft) : nullptr;
        // Taken with the filler in place, so the comparison after the two calls has to come before
        // the filler is freed.
        uint32_t used = tackTempUsed();
        int32_t steps = loadingStepsSeen;
        Texture *solid = tackSolidTexture(c.width, c.height, 1, 2, 3, 4, c.flags);
        Texture *random = tackRandomTexture(c.width, c.height, c.flags);
        EXPECT_EQ(tackTempUsed(), used) << c.name;
        if (filler) tmpfree(filler);
        // Starts at -1 so that a 0 can only have come from GL.
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        if (c.report) {
            EXPECT_EQ(solid, nullptr) << c.name;
            EXPECT_EQ(random, nullptr) << c.name;
            EXPECT_EQ(bound, 0) << c.name;
            EXPECT_EQ(loadingStepsSeen, steps) << c.name;
            // One report from the solid texture and one from the random one, with the same text.
            EXPECT_EQ(capture.fatals(), std::vector<std::string>(2, c.report)) << c.name;
        } else {
            expectRecord(solid, c.width, c.height, c.flags);
            expectRecord(random, c.width, c.height, c.flags);
            EXPECT_EQ(loadingStepsSeen, steps + 2) << c.name;
            EXPECT_TRUE(capture.fatals().empty()) << c.name;
        }
        release(solid);
        release(random);
    }
}

TEST_F(Procedural, RandomTextureDrawsFivePerPixelAndHasAFullChain) {
    const uint32_t seed = 4711;
    tackRandState = seed;
    Texture *noise = tackRandomTexture(256, 256, 0);
    expectRecord(noise, 256, 256, 0);
    // 256 x 256 pixels at five draws each: 65536 * 5 = 327680.
    EXPECT_EQ(tackRandState, advanced(seed, 327680));
    ASSERT_EQ(levelCount(), 9);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 8, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 8, GL_TEXTURE_HEIGHT), 1);

    std::vector<uint8_t> level0 = readLevel(0);
    tackRandState = seed;
    bool sawTop = false;
    for (size_t p = 0; p < level0.size(); p += 4) {
        // The first of each pixel's five draws reaches no lane, but it must be consumed here or
        // all later lanes would be compared with the wrong draw.
        tackRand();
        for (int c = 0; c < 4; c++) {
            float f = tackRandf();
            // The product is truncated, not rounded: 0.999 gives 254.745 and so 254. Only a draw
            // of 1 or more reaches 255.
            ASSERT_EQ(level0[p + c], static_cast<int>(f * 255.0f)) << "pixel " << p / 4 << " lane " << c;
            sawTop |= f >= 1.0f;
        }
    }
    // Values of the generator at or slightly above 1 occur and still give 255.
    EXPECT_TRUE(sawTop);
    release(noise);
}

TEST_F(Procedural, RandomVolumeIsOneLinearRepeatingLevel) {
    const uint32_t seed = 17;
    tackRandState = seed;
    int32_t steps = loadingStepsSeen;
    Texture *volume = tackRandomVolume(8, 4, 2, TACK_NOMIPMAP);
    expectRecord(volume, 8, 4, TACK_NOMIPMAP);
    // 8 x 4 x 2 = 64 voxels, again five draws each.
    EXPECT_EQ(tackRandState, advanced(seed, 5 * 64));
    EXPECT_EQ(loadingStepsSeen, steps + 1);

    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_3D, &bound);
    // The volume is still bound on the 3D target after creation, and the level and parameter
    // queries below rely on that.
    EXPECT_EQ(static_cast<GLuint>(bound), volume->id);
    EXPECT_EQ(levelParameter(GL_TEXTURE_3D, 0, GL_TEXTURE_DEPTH), 2);
    EXPECT_EQ(levelCount(GL_TEXTURE_3D), 1);
    for (GLenum name : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T,
                        GL_TEXTURE_WRAP_R}) {
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_3D, name, &value);
        EXPECT_EQ(value, name == GL_TEXTURE_MIN_FILTER || name == GL_TEXTURE_MAG_FILTER ? GL_LINEAR : GL_REPEAT);
    }
    std::vector<uint8_t> voxels = readLevel(0, GL_TEXTURE_3D);
    ASSERT_EQ(voxels.size(), 8u * 4 * 2 * 4);
    tackRandState = seed;
    for (size_t v = 0; v < voxels.size(); v += 4) {
        tackRand();
        // Unlike the flat random texture, a lane here is the low byte of an integer draw, with no
        // float scaling. The draw before the loop is the unused fifth.
        for (int c = 0; c < 4; c++) ASSERT_EQ(voxels[v + c], tackRand() & 255) << "voxel " << v / 4;
    }
    glBindTexture(GL_TEXTURE_3D, 0);
    release(volume);
}

TEST_F(Procedural, SolidTexturesOfTheEngineStart) {
    const struct {
        int width, height;
        Rgba colour;
        uint32_t flags;
        // Levels down to 1 x 1, counted along the longer side: 128 halves seven times, giving 8,
        // and 16 x 4 goes 8 x 2, 4 x 1, 2 x 1, 1 x 1, giving 5. Clamping does not suppress the
        // chain, TACK_NOMIPMAP does.
        int levels;
    } cases[] = {
        {1, 1, {255, 255, 255, 255}, TACK_NOMIPMAP, 1},
        {128, 128, {0, 0, 0, 0}, 0, 8},
        {16, 4, {9, 8, 7, 6}, TACK_CLAMP, 5},
    };
    for (const auto &c : cases) {
        tackRandState = 3;
        int32_t steps = loadingStepsSeen;
        Texture *texture = tackSolidTexture(c.width, c.height, c.colour[0], c.colour[1], c.colour[2], c.colour[3],
                                            c.flags);
        expectRecord(texture, c.width, c.height, c.flags);
        // A solid colour must not draw, or it would shift the random content of textures made
        // after it.
        EXPECT_EQ(tackRandState, 3u);
        EXPECT_EQ(loadingStepsSeen, steps + 1);
        EXPECT_EQ(levelCount(), c.levels);
        std::vector<uint8_t> level0 = readLevel(0);
        for (size_t p = 0; p < level0.size(); p++) ASSERT_EQ(level0[p], c.colour[p % 4]) << "byte " << p;
        release(texture);
    }
}
