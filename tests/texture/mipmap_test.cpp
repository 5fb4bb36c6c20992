// The engine's mipmap filter, read back level by level from GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/gl/core.h"
#include "engine/texture/procedural.h"
#include "support/gl_context.h"
#include "support/report_capture.h"
#include "texture_readback.h"

namespace {

Rgba pixelAt(const std::vector<uint8_t> &pixels, int width, int x, int y) {
    size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

std::vector<uint8_t> solid(int width, int height, Rgba colour) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (size_t p = 0; p < pixels.size(); p++) pixels[p] = colour[p % 4];
    return pixels;
}

class Mipmaps : public ::testing::Test {
protected:
    GLuint id = 0;
    void SetUp() override {
        ASSERT_TRUE(tackTestGLContext());
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
    }
    void TearDown() override { glDeleteTextures(1, &id); }

    // Builds the chain of a width x height image and checks the pool is back where it was.
    void build(int width, int height, std::vector<uint8_t> &pixels) {
        uint32_t used = tackTempUsed();
        EXPECT_TRUE(tackBuildMipmaps(width, height, pixels.data()));
        EXPECT_EQ(tackTempUsed(), used);
    }
};

// Direct evaluation in double of one reduced sample from the level above: a reference that
// shares nothing with the separable single-precision passes but the taps.
Rgba referenceSample(const std::vector<uint8_t> &above, int width, int height, int x, int y) {
    Rgba out{};
    for (int c = 0; c < 4; c++) {
        double sum = 0;
        for (int i = 0; i < 16; i++) {
            int sy = height > 1 ? 2 * y + 8 - i : y;
            if (sy < 0 || sy >= height || (height == 1 && i != 0)) continue;
            double wy = height > 1 ? MIP_KERNEL[i] : 1;
            for (int j = 0; j < 16; j++) {
                int sx = width > 1 ? 2 * x + 8 - j : x;
                if (sx < 0 || sx >= width || (width == 1 && j != 0)) continue;
                double wx = width > 1 ? MIP_KERNEL[j] : 1;
                double v = above[(static_cast<size_t>(sy) * width + sx) * 4 + c] / 255.0;
                sum += wy * wx * (c < 3 ? v * v : v);
            }
        }
        double scaled = sum <= 0 ? 0 : (c < 3 ? std::sqrt(sum) : sum) * 255.9;
        out[c] = static_cast<uint8_t>(std::min(255.0, std::floor(scaled)));
    }
    return out;
}

} // namespace

TEST_F(Mipmaps, KernelTapsAreTheNormalisedWindowedSinc) {
    std::vector<uint8_t> pixels = solid(1, 1, {0, 0, 0, 0});
    build(1, 1, pixels);
    const double half[8] = {-0.000391, 0.000587, 0.012856, 0.004050, -0.052123, -0.041123, 0.163413, 0.412731};
    double sum = 0;
    for (int i = 0; i < 16; i++) {
        EXPECT_NEAR(MIP_KERNEL[i], half[i < 8 ? i : 15 - i], 1e-6) << "tap " << i;
        sum += MIP_KERNEL[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
}

// Few input lines under the kernel, and each lane on its own: colour squared, alpha linear.
TEST_F(Mipmaps, SolidFourByFourLosesTheWeightOutsideTheImage) {
    const struct {
        Rgba in, level1;
    } cases[] = {
        {{255, 255, 255, 255}, {242, 242, 242, 229}},
        {{128, 128, 128, 128}, {121, 121, 121, 115}},
        {{255, 0, 128, 64}, {242, 0, 121, 57}},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> pixels = solid(4, 4, c.in);
        build(4, 4, pixels);
        ASSERT_EQ(levelCount(), 3);
        std::vector<uint8_t> level1 = readLevel(1);
        for (int p = 0; p < 4; p++) EXPECT_EQ(pixelAt(level1, 2, p % 2, p / 2), c.level1) << "pixel " << p;
        // In place: the buffer ends up holding the last level.
        EXPECT_EQ(pixelAt(pixels, 1, 0, 0), pixelAt(readLevel(2), 1, 0, 0));
        EXPECT_EQ(readLevel(0), solid(4, 4, c.in));
    }
}

// Each axis of level 1 keeps 91.3 percent at its first and last sample; the next few
// samples carry the kernel's lobes (103.5, 98.7, 100.04 percent) before the full weight.
TEST_F(Mipmaps, WhiteThirtyTwoHasDarkerEdgesAndCorners) {
    std::vector<uint8_t> pixels = solid(32, 32, {255, 255, 255, 255});
    build(32, 32, pixels);
    ASSERT_EQ(levelCount(), 6);
    std::vector<uint8_t> level1 = readLevel(1);
    ASSERT_EQ(level1.size(), 16u * 16 * 4);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            Rgba at = pixelAt(level1, 16, x, y);
            ASSERT_EQ(at, pixelAt(level1, 16, 15 - x, y)) << "at " << x << ", " << y;
            ASSERT_EQ(at, pixelAt(level1, 16, y, x)) << "at " << x << ", " << y;
            bool innerX = x >= 4 && x <= 11, innerY = y >= 4 && y <= 11;
            if (innerX && innerY) {
                ASSERT_EQ(at, Rgba({255, 255, 255, 255})) << "at " << x << ", " << y;
            }
            if (innerX && (y == 0 || y == 15)) {
                ASSERT_EQ(at, Rgba({244, 244, 244, 233})) << "at " << x;
            }
        }
    const Rgba edgeFromCorner[4] = {{233, 233, 233, 213}, {248, 248, 248, 241}, {242, 242, 242, 230},
                                    {244, 244, 244, 233}};
    for (int x = 0; x < 4; x++) EXPECT_EQ(pixelAt(level1, 16, x, 0), edgeFromCorner[x]) << "at " << x << ", 0";
    EXPECT_EQ(pixelAt(level1, 16, 1, 1), Rgba({255, 255, 255, 255}));
    EXPECT_EQ(pixelAt(level1, 16, 2, 2), Rgba({252, 252, 252, 249}));
}

TEST_F(Mipmaps, NonSquareReducesTheLongAxisAlone) {
    std::vector<uint8_t> pixels = solid(8, 2, {200, 100, 50, 255});
    build(8, 2, pixels);
    ASSERT_EQ(levelCount(), 4);
    const int sizes[4][2] = {{8, 2}, {4, 1}, {2, 1}, {1, 1}};
    for (int level = 0; level < 4; level++) {
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH), sizes[level][0]) << "level " << level;
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT), sizes[level][1]) << "level " << level;
    }
}

TEST_F(Mipmaps, OnePixelIsUploadedTwiceUnchanged) {
    const Rgba colour = {12, 200, 77, 3};
    std::vector<uint8_t> pixels = solid(1, 1, colour);
    build(1, 1, pixels);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH), 0);
    EXPECT_EQ(readLevel(0), solid(1, 1, colour));
    EXPECT_EQ(readLevel(1), solid(1, 1, colour));
}

// Every level of a random non-square image against the direct evaluation from the level
// above; single against double precision may differ by one where a value sits on a step.
TEST_F(Mipmaps, RandomImageMatchesTheDirectFilterAtEveryLevel) {
    const int width = 64, height = 16;
    std::vector<uint8_t> pixels(width * height * 4);
    tackRandState = 1234;
    for (uint8_t &byte : pixels) byte = static_cast<uint8_t>(tackRand() >> 3);
    build(width, height, pixels);
    ASSERT_EQ(levelCount(), 7);
    int w = width, h = height, mismatches = 0;
    for (int level = 1; level < 7; level++) {
        std::vector<uint8_t> above = readLevel(level - 1), got = readLevel(level);
        int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
        ASSERT_EQ(got.size(), static_cast<size_t>(nw * nh * 4)) << "level " << level;
        for (int y = 0; y < nh; y++)
            for (int x = 0; x < nw; x++) {
                Rgba expected = referenceSample(above, w, h, x, y), actual = pixelAt(got, nw, x, y);
                for (int c = 0; c < 4; c++) {
                    ASSERT_LE(std::abs(expected[c] - actual[c]), 1)
                        << "level " << level << " at " << x << ", " << y << " lane " << c;
                    mismatches += expected[c] != actual[c];
                }
            }
        w = nw;
        h = nh;
    }
    EXPECT_LT(mismatches, 20);
}

TEST_F(Mipmaps, SizesThatAreNotPowersOfTwoAreRefused) {
    const int sizes[][2] = {{6, 4}, {4, 3}, {0, 4}, {-8, 8}};
    for (const auto &size : sizes) {
        ReportCapture capture;
        std::vector<uint8_t> pixels = solid(8, 8, {1, 2, 3, 4});
        uint32_t used = tackTempUsed();
        EXPECT_FALSE(tackBuildMipmaps(size[0], size[1], pixels.data()));
        EXPECT_EQ(tackTempUsed(), used);
        ASSERT_EQ(capture.fatals().size(), 1u);
        EXPECT_NE(capture.fatals()[0].find("power of two"), std::string::npos);
        EXPECT_EQ(levelCount(), 0);
        EXPECT_EQ(pixels, solid(8, 8, {1, 2, 3, 4}));
    }
}

TEST_F(Mipmaps, WorkAreasLargerThanThePoolAreRefusedBeforeAnythingIsTouched) {
    // The filter works through a ring of rows: rows of 131072 pixels ask for some 42 MiB of
    // floats, more than the pool holds, and so do the wider ones; 2^25 x 2 and 2^30 x 1 ask for
    // just over a multiple of 4 GiB, which a 32-bit size would cut to a few KiB that the pool
    // grants, and the filter would then run over gigabytes. The pixels are never read, so a few do.
    const int sizes[][2] = {{131072, 16}, {1 << 24, 4}, {1 << 25, 2}, {1 << 26, 1}, {1 << 30, 1}};
    for (const auto &size : sizes) {
        ReportCapture capture;
        std::vector<uint8_t> pixels = solid(2, 2, {9, 8, 7, 6});
        uint32_t used = tackTempUsed();
        EXPECT_FALSE(tackBuildMipmaps(size[0], size[1], pixels.data())) << size[0] << "x" << size[1];
        EXPECT_EQ(tackTempUsed(), used);
        EXPECT_EQ(capture.fatals(), std::vector<std::string>({"out of tempmalloc"})) << size[0] << "x" << size[1];
        EXPECT_EQ(levelCount(), 0);
        EXPECT_EQ(pixels, solid(2, 2, {9, 8, 7, 6}));
    }
}
