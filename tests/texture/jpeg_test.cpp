// JPEG decoding and colour-and-alpha textures, on files the tests write themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/gl/core.h"
#include "engine/texture/jpeg.h"
#include "jpeg_fixture.h"
#include "support/gl_context.h"
#include "support/loading_steps.h"
#include "support/report_capture.h"
#include "texture_readback.h"

namespace {

// Quality 100 without subsampling still rounds through YCbCr.
constexpr int TOLERANCE = 3;

void expectNear(const uint8_t *actual, std::array<int, 3> expected, const std::string &where) {
    for (int c = 0; c < 3; c++) EXPECT_NEAR(actual[c], expected[c], TOLERANCE) << where << " lane " << c;
}

class JpegImages : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        ASSERT_TRUE(tackTestGLContext());
        dir = makeTestDir();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const char *name) const { return dir + "/" + name; }

    // Loads and binds the texture; checks the record and the loading step.
    Texture *load(const std::string &colour, const std::string &alpha, uint32_t flags, int width, int height) {
        int32_t steps = loadingStepsSeen;
        Texture *texture = tackLoadJpegTexture(colour.empty() ? nullptr : colour.c_str(),
                                               alpha.empty() ? nullptr : alpha.c_str(), flags);
        EXPECT_EQ(loadingStepsSeen, steps + 1);
        if (!texture) return nullptr;
        EXPECT_EQ(texture->width, width);
        EXPECT_EQ(texture->height, height);
        EXPECT_EQ(texture->flags, flags);
        EXPECT_EQ(texture->scaleS, 1.0f);
        EXPECT_EQ(texture->scaleT, 1.0f);
        EXPECT_EQ(texture->scaleR, 1.0f);
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<GLuint>(bound), texture->id);
        return texture;
    }
    void release(Texture *texture) {
        glDeleteTextures(1, &texture->id);
        std::free(texture);
    }
};

} // namespace

TEST_F(JpegImages, ColourOnlyIsOpaqueWithAFullChain) {
    writeTestJpeg(path("sky_c.jpg"), 32, 16, JCS_RGB, flatRgb(32, 16, 200, 100, 50));
    Texture *texture = load(path("sky_c.jpg"), "", 0, 32, 16);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(levelCount(), 6); // 32 x 16 down to 1 x 1
    std::vector<uint8_t> level0 = readLevel(0);
    ASSERT_EQ(level0.size(), 32u * 16 * 4);
    for (size_t p = 0; p < level0.size(); p += 4) {
        expectNear(&level0[p], {200, 100, 50}, "pixel " + std::to_string(p / 4));
        ASSERT_EQ(level0[p + 3], 255);
    }
    release(texture);
}

TEST_F(JpegImages, AlphaOnlyIsWhiteWithTheAlphaImagesRed) {
    writeTestJpeg(path("glow_a.jpg"), 16, 16, JCS_RGB, flatRgb(16, 16, 30, 200, 120));
    Texture *texture = load("", path("glow_a.jpg"), TACK_NOMIPMAP, 16, 16);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(levelCount(), 1);
    std::vector<uint8_t> level0 = readLevel(0);
    for (size_t p = 0; p < level0.size(); p += 4) {
        ASSERT_EQ(Rgba({level0[p], level0[p + 1], level0[p + 2], 0}), Rgba({255, 255, 255, 0}));
        ASSERT_NEAR(level0[p + 3], 30, TOLERANCE);
    }
    release(texture);
}

// The alpha image is black in its first 16 rows and columns: that corner of the texture is
// transparent and the rest opaque, all in the colour image's RGB, and the first scanline of
// both files is texture row 0.
TEST_F(JpegImages, PairTakesRgbFromColourAndAlphaFromTheBlackCorner) {
    writeTestJpeg(path("logo_c.jpg"), 32, 32, JCS_RGB, flatRgb(32, 32, 10, 120, 240));
    std::vector<uint8_t> alpha = flatRgb(32, 32, 255, 255, 255);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) std::fill_n(&alpha[(y * 32 + x) * 3], 3, 0);
    writeTestJpeg(path("logo_a.jpg"), 32, 32, JCS_RGB, alpha);
    Texture *texture = load(path("logo_c.jpg"), path("logo_a.jpg"), TACK_NOMIPMAP, 32, 32);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(levelCount(), 1);
    std::vector<uint8_t> level0 = readLevel(0);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            const uint8_t *pixel = &level0[(y * 32 + x) * 4];
            std::string where = "at " + std::to_string(x) + ", " + std::to_string(y);
            expectNear(pixel, {10, 120, 240}, where);
            // Rows and columns next to the edge of the block ring a little.
            if ((x < 14 && y < 14) || x > 17 || y > 17) {
                ASSERT_NEAR(pixel[3], x < 16 && y < 16 ? 0 : 255, TOLERANCE) << where;
            }
        }
    release(texture);
}

TEST_F(JpegImages, FirstScanlineIsRowZero) {
    std::vector<uint8_t> pixels = flatRgb(16, 32, 0, 0, 255);
    std::vector<uint8_t> red = flatRgb(16, 16, 255, 0, 0);
    std::copy(red.begin(), red.end(), pixels.begin());
    writeTestJpeg(path("split_c.jpg"), 16, 32, JCS_RGB, pixels);

    int32_t width = 0, height = 0;
    uint8_t *decoded = tackDecodeJpeg(path("split_c.jpg").c_str(), &width, &height);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 32);
    expectNear(decoded, {255, 0, 0}, "first decoded row");
    expectNear(decoded + 31 * 16 * 3, {0, 0, 255}, "last decoded row");
    std::free(decoded);

    Texture *texture = load(path("split_c.jpg"), "", 0, 16, 32);
    ASSERT_NE(texture, nullptr);
    std::vector<uint8_t> level0 = readLevel(0);
    expectNear(&level0[0], {255, 0, 0}, "texture row 0");
    expectNear(&level0[31 * 16 * 4], {0, 0, 255}, "texture row 31");
    release(texture);
}

// The texture takes three bytes per pixel whatever the file holds.
TEST_F(JpegImages, GreyAndCmykFilesDecodeToRgb) {
    const struct {
        J_COLOR_SPACE space;
        std::vector<uint8_t> top, bottom; // one pixel each, in the file's components
        std::array<int, 3> topRgb, bottomRgb;
    } cases[] = {
        {JCS_GRAYSCALE, {90}, {200}, {90, 90, 90}, {200, 200, 200}},
        // Written with an Adobe marker, so stored inverted: 255 is no ink.
        {JCS_CMYK, {255, 0, 0, 255}, {255, 255, 255, 128}, {255, 0, 0}, {128, 128, 128}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.space == JCS_CMYK ? "CMYK" : "greyscale");
        std::vector<uint8_t> pixels;
        for (int p = 0; p < 16 * 32; p++) {
            const std::vector<uint8_t> &pixel = p < 16 * 16 ? c.top : c.bottom;
            pixels.insert(pixels.end(), pixel.begin(), pixel.end());
        }
        writeTestJpeg(path("other.jpg"), 16, 32, c.space, pixels);
        int32_t width = 0, height = 0;
        uint8_t *decoded = tackDecodeJpeg(path("other.jpg").c_str(), &width, &height);
        ASSERT_NE(decoded, nullptr);
        ASSERT_EQ(width * height, 16 * 32);
        for (int p = 0; p < 16 * 32; p++)
            expectNear(&decoded[p * 3], p < 16 * 16 ? c.topRgb : c.bottomRgb, "pixel " + std::to_string(p));
        std::free(decoded);
    }
}

// Every failure is one fatal report naming the file, and when the report returns nothing
// is kept: no texture, no loading step, the pool untouched.
TEST_F(JpegImages, FailuresAreReportedAndReturnNothing) {
    std::vector<uint8_t> noisy(64 * 64 * 3);
    tackRandState = 7;
    for (uint8_t &byte : noisy) byte = static_cast<uint8_t>(tackRand());
    writeTestJpeg(path("good.jpg"), 64, 64, JCS_RGB, noisy);
    writeTestJpeg(path("wide.jpg"), 128, 64, JCS_RGB, flatRgb(128, 64, 1, 2, 3));
    std::vector<uint8_t> good = readBytes(path("good.jpg"));
    writeBytes(path("half.jpg"), good.data(), good.size() / 2);
    writeBytes(path("header.jpg"), good.data(), 40);
    writeBytes(path("empty.jpg"), good.data(), 0);
    // A header claiming 60000 x 60000 pixels: refused before anything of that size is made.
    std::vector<uint8_t> huge = good;
    for (size_t at = 0; at + 9 < huge.size(); at++)
        if (huge[at] == 0xFF && huge[at + 1] == 0xC0) {
            huge[at + 5] = huge[at + 7] = 0xEA;
            huge[at + 6] = huge[at + 8] = 0x60;
            break;
        }
    writeBytes(path("huge.jpg"), huge.data(), huge.size());
    std::vector<uint8_t> garbage(600);
    for (uint8_t &byte : garbage) byte = static_cast<uint8_t>(tackRand());
    garbage[0] = 'G';
    writeBytes(path("garbage.jpg"), garbage.data(), garbage.size());

    const struct {
        const char *colour, *alpha;
        std::vector<std::string> mentions; // file names and the library's words
    } cases[] = {
        {nullptr, nullptr, {"stoopid"}},
        {"missing.jpg", nullptr, {"error opening file: ", "missing.jpg"}},
        {"garbage.jpg", nullptr, {"garbage.jpg", "Not a JPEG file"}},
        {"empty.jpg", nullptr, {"empty.jpg", "Empty input file"}},
        {"half.jpg", nullptr, {"half.jpg", "Premature end of JPEG file"}},
        {"header.jpg", nullptr, {"header.jpg", "Premature end of JPEG file"}},
        {"huge.jpg", nullptr, {"huge.jpg", "60000x60000 is too large"}},
        {nullptr, "half.jpg", {"half.jpg", "Premature end"}},
        {"good.jpg", "garbage.jpg", {"garbage.jpg"}},
        {"garbage.jpg", "good.jpg", {"garbage.jpg"}},
        {"good.jpg", "wide.jpg", {"good.jpg is 64x64", "wide.jpg is 128x64"}},
    };
    for (const auto &c : cases) {
        std::string colour = c.colour ? path(c.colour) : "", alpha = c.alpha ? path(c.alpha) : "";
        SCOPED_TRACE("colour " + colour + ", alpha " + alpha);
        ReportCapture capture;
        int32_t steps = loadingStepsSeen;
        uint32_t pool = tackTempUsed();
        Texture *texture =
            tackLoadJpegTexture(c.colour ? colour.c_str() : nullptr, c.alpha ? alpha.c_str() : nullptr, 0);
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(loadingStepsSeen, steps);
        EXPECT_EQ(tackTempUsed(), pool);
        ASSERT_EQ(capture.fatals().size(), 1u);
        for (const std::string &words : c.mentions)
            EXPECT_NE(capture.fatals()[0].find(words), std::string::npos) << capture.fatals()[0];
    }

    // A second start marker where the end marker belongs fails only after the last
    // scanline: the sizes stay 0 there too.
    std::vector<uint8_t> twoStarts = good;
    twoStarts.back() = 0xD8;
    writeBytes(path("twostarts.jpg"), twoStarts.data(), twoStarts.size());
    for (const char *name : {"half.jpg", "twostarts.jpg"}) {
        ReportCapture capture;
        int32_t width = 5, height = 5;
        EXPECT_EQ(tackDecodeJpeg(path(name).c_str(), &width, &height), nullptr) << name;
        EXPECT_EQ(width, 0) << name;
        EXPECT_EQ(height, 0) << name;
        EXPECT_EQ(capture.fatals().size(), 1u) << name;
    }
}

// Images decoded ahead on the worker come out as the same textures as images decoded by their
// loads; a file the worker cannot read is reported by its load, in its place; an image asked
// for ahead but never loaded holds nothing up. (Decoding ahead happens once per run.)
TEST_F(JpegImages, DecodedAheadIsTheSameAndFailuresAreReportedByTheirLoad) {
    std::vector<uint8_t> noisy(64 * 32 * 3);
    tackRandState = 11;
    for (uint8_t &byte : noisy) byte = static_cast<uint8_t>(tackRand());
    writeTestJpeg(path("ahead.jpg"), 64, 32, JCS_RGB, noisy);
    writeTestJpeg(path("now.jpg"), 64, 32, JCS_RGB, noisy);
    writeTestJpeg(path("pair_c.jpg"), 32, 32, JCS_RGB, flatRgb(32, 32, 200, 100, 50));
    writeTestJpeg(path("pair_a.jpg"), 32, 32, JCS_RGB, flatRgb(32, 32, 90, 90, 90));
    const std::string ahead = path("ahead.jpg"), colour = path("pair_c.jpg"), alpha = path("pair_a.jpg"),
                      missing = path("missing.jpg"), skipped = path("now.jpg");
    const char *const list[][2] = {
        {skipped.c_str(), nullptr}, {ahead.c_str(), nullptr}, {colour.c_str(), alpha.c_str()}, {missing.c_str(), nullptr}};
    tackPrefetchJpegTextures(list, 4);

    // The first image of the list is never loaded through it: the others still arrive.
    Texture *early = load(ahead, "", 0, 64, 32);
    ASSERT_NE(early, nullptr);
    std::vector<uint8_t> aheadPixels = readLevel(0);
    int aheadLevels = levelCount();
    Texture *pair = load(colour, alpha, TACK_NOMIPMAP, 32, 32);
    ASSERT_NE(pair, nullptr);
    std::vector<uint8_t> pairPixels = readLevel(0);
    EXPECT_EQ(pairPixels[3], 90);
    {
        ReportCapture capture;
        int32_t steps = loadingStepsSeen;
        EXPECT_EQ(tackLoadJpegTexture(missing.c_str(), nullptr, 0), nullptr);
        EXPECT_EQ(loadingStepsSeen, steps);
        EXPECT_EQ(capture.fatals(), std::vector<std::string>({"error opening file: " + missing}));
    }
    // The same file decoded by its load (it was dropped from the list above).
    Texture *now = load(skipped, "", 0, 64, 32);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(readLevel(0), aheadPixels);
    EXPECT_EQ(levelCount(), aheadLevels);
    release(early);
    release(pair);
    release(now);
}

#if defined(__linux__)
// The threads of the process are read from /proc.
namespace {

int threadsOfThisProcess() {
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        count++;
    }
    return count;
}

int threadsBeforeDecodingAhead = 0;

// Runs after the engine's own exit handlers: the decode worker must be gone by then.
void exitAloneOrFail() {
    if (threadsOfThisProcess() != threadsBeforeDecodingAhead) std::_Exit(3);
}

} // namespace

// A process that ends while images are still being decoded ahead (a fatal report or a quit
// request during loading) does not leave the worker running while the C library takes the
// process down: the worker is stopped and joined first.
TEST(JpegDecodeAhead, TheWorkerIsJoinedBeforeTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = makeTestDir();
    std::vector<std::string> paths;
    for (int i = 0; i < 8; i++) {
        paths.push_back(dir + "/big" + std::to_string(i) + ".jpg");
        std::vector<uint8_t> pixels(1024 * 1024 * 3);
        for (size_t k = 0; k < pixels.size(); k++) pixels[k] = static_cast<uint8_t>(k * 2654435761u >> 13);
        writeTestJpeg(paths.back(), 1024, 1024, JCS_RGB, pixels);
    }
    const char *list[8][2];
    for (int i = 0; i < 8; i++) list[i][0] = paths[i].c_str(), list[i][1] = nullptr;
    EXPECT_EXIT(
        {
            // A thread started and ended first, so that helpers that a sanitizer starts with
            // the first thread are counted in.
            std::thread([] {}).join();
            threadsBeforeDecodingAhead = threadsOfThisProcess();
            std::atexit(exitAloneOrFail);
            tackPrefetchJpegTextures(list, 8);
            if (threadsOfThisProcess() != threadsBeforeDecodingAhead + 1) std::_Exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(dir);
}
#endif
