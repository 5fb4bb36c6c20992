// The whole frame on llvmpipe: picture, letterbox, logo fade, target stack, GL errors, heap
// allocations and reference stills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "base/window.h"
#include "engine/gl/core.h"
#include "engine/gl/render_targets.h"
#include "show/show.h"
#include "show_fixture.h"
#include "support/alloc_count.h"

namespace {

struct PictureStats {
    double mean, deviation;
};

// Needs at least one row, as it divides by the pixel count, and the range must lie inside the
// picture. The deviation is the root of mean square minus squared mean: with half the pixels at 0
// and half at 10, sqrt(50 - 25) = 5. The max stops rounding on a flat picture from giving the root
// of a negative number.
PictureStats stats(const std::vector<uint8_t> &pixels, int firstRow, int rows) {
    double sum = 0, sumSquares = 0;
    size_t n = 0;
    for (int y = firstRow; y < firstRow + rows; y++)
        for (int x = 0; x < SHOW_TEST_WIDTH; x++) {
            const uint8_t *p = &pixels[(static_cast<size_t>(y) * SHOW_TEST_WIDTH + x) * 3];
            double luma = 0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2];
            sum += luma;
            sumSquares += luma * luma;
            n++;
        }
    double mean = sum / n;
    return {mean, std::sqrt(std::max(0.0, sumSquares / n - mean * mean))};
}

// Sums the three channel differences of a pixel, so a threshold of 0 counts the slightest change
// and 30 ignores a pixel off by 10 in each channel. Both pictures must be the same size, since
// only a's length bounds the loop.
int changed_pixels(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int threshold) {
    int changed = 0;
    for (size_t i = 0; i < a.size(); i += 3) {
        int d = std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]);
        if (d > threshold) changed++;
    }
    return changed;
}

class ShowFrame : public ::testing::Test {
protected:
    // A skip here keeps the test body from running. GL can hold several error flags and returns
    // one per call, hence the loop: errors left from earlier work must not count against this
    // test.
    void SetUp() override {
        if (!show_test_setup()) GTEST_SKIP() << "no GL context";
        while (glGetError() != GL_NO_ERROR) {
        }
    }
};

// Rows across the show: intro, main, the first crossing, peak, ending.
constexpr double SHOW_ROWS[] = {200, 1200, 2660, 3500, 4100};

TEST_F(ShowFrame, PicturesAcrossTheShowAreNeitherBlackNorFlatAndRaiseNoGLError) {
    for (double row : SHOW_ROWS) {
        show_test_frame(row);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "row " << row;
        PictureStats s = stats(show_test_pixels(), 0, SHOW_TEST_HEIGHT);
        EXPECT_GT(s.mean, 6.0) << "row " << row;
        EXPECT_GT(s.deviation, 4.0) << "row " << row;
    }
}

// The show closes rather than stops: the closing shot still moves under the credits, and
// the frame at the row where the show stops is black, the credits gone with the picture.
TEST_F(ShowFrame, ClosingShotMovesAndTheLastFrameIsBlack) {
    show_test_frame(4040);
    std::vector<uint8_t> earlier = show_test_pixels();
    show_test_frame(4090);
    EXPECT_GT(changed_pixels(earlier, show_test_pixels(), 30), SHOW_TEST_WIDTH * SHOW_TEST_HEIGHT / 50);
    const double last = 66 * 64;
    EXPECT_LE(track_float(TRACK_LOGO_BR, last), 0.0f);
    show_test_frame(last);
    EXPECT_LT(stats(show_test_pixels(), 0, SHOW_TEST_HEIGHT).mean, 2.0);
}

TEST_F(ShowFrame, TargetStackIsLeftAsFound) {
    show_test_frame(1200);
    EXPECT_EQ(tackTargetDepth(), 0);
    // The second frame starts on a stack that is not empty: one that ended by clearing the stack
    // would pass the check for 0 and fail the one for 1.
    tackPushTarget(warmup_target);
    render_frame(18.75f, 1200.0);
    EXPECT_EQ(tackTargetDepth(), 1);
    EXPECT_EQ(tackTopTarget(), warmup_target);
    tackPopTarget();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShowFrame, FourToThreeDisplayLetterboxesThePicture) {
    float aspect = displayAspect, scale = letterboxScale;
    displayAspect = 4.0f / 3.0f;
    letterboxScale = 0.75f;
    // Whatever the window held before, the bands come out black.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
    show_test_frame(1200);
    std::vector<uint8_t> pixels = show_test_pixels();
    displayAspect = aspect;
    letterboxScale = scale;
    int bandY = static_cast<int>(SHOW_TEST_HEIGHT * (1 - 0.75f) * 0.5f);
    int bandHeight = static_cast<int>(SHOW_TEST_HEIGHT * 0.75f);
    ASSERT_EQ(bandY, 18);
    ASSERT_EQ(bandHeight, 108);
    EXPECT_EQ(stats(pixels, 0, bandY).mean, 0.0);
    EXPECT_EQ(stats(pixels, bandY + bandHeight, SHOW_TEST_HEIGHT - bandY - bandHeight).mean, 0.0);
    PictureStats band = stats(pixels, bandY, bandHeight);
    EXPECT_GT(band.mean, 6.0);
    EXPECT_GT(band.deviation, 4.0);
    // The band's edge rows carry picture too: the viewport is exactly the band.
    EXPECT_GT(stats(pixels, bandY, 1).mean + stats(pixels, bandY + bandHeight - 1, 1).mean, 0.0);
}

TEST_F(ShowFrame, LogoShowsWhileItsLevelIsAboveZeroOnly) {
    show_test_frame(1200);
    std::vector<uint8_t> picture = show_test_pixels();
    // Draws over the frame already there. Levels of 0 and below must leave it untouched, so the
    // same copy still serves as the baseline for the visible logo.
    draw_logo_fade(logo_tex[1], 0.0f, 16.0f);
    EXPECT_EQ(changed_pixels(picture, show_test_pixels(), 0), 0) << "a limit of 0 draws nothing";
    draw_logo_fade(logo_tex[1], -0.5f, 16.0f);
    EXPECT_EQ(changed_pixels(picture, show_test_pixels(), 0), 0);
    draw_logo_fade(logo_tex[1], 1.1f, 16.0f);
    EXPECT_GT(changed_pixels(picture, show_test_pixels(), 30), SHOW_TEST_WIDTH * SHOW_TEST_HEIGHT / 100);
    // The choreography's logos: the group early, the title after it, the credits at the end.
    EXPECT_GT(track_float(TRACK_LOGO_BR, 160), 0.0f);
    EXPECT_EQ(track_int(TRACK_LOGO_NUM, 160), 0);
    EXPECT_GT(track_float(TRACK_LOGO_BR, 640), 0.0f);
    EXPECT_EQ(track_int(TRACK_LOGO_NUM, 640), 1);
    EXPECT_GT(track_float(TRACK_LOGO_BR, 4150), 0.0f);
    EXPECT_EQ(track_int(TRACK_LOGO_NUM, 4150), 2);
    EXPECT_LE(track_float(TRACK_LOGO_BR, 1200), 0.0f);
}

TEST_F(ShowFrame, FramesAfterTheFirstMakeNoHeapAllocation) {
    // The counter sees the engine's allocations.
    heapAllocations = 0;
    heapCounting = true;
    void *block = tackAlloc(16);
    heapCounting = false;
    std::free(block);
    ASSERT_EQ(heapAllocations, 1);

    show_test_frame(2660);
    heapAllocations = 0;
    heapCounting = true;
    show_test_frame(2661);
    show_test_frame(3500);
    show_test_frame(160);
    heapCounting = false;
    EXPECT_EQ(heapAllocations, 0);
}

// Reference stills, rendered from a fixed random state so that grain and occlusion noise
// repeat. MERIDEL_UPDATE_REFERENCE=1 rewrites them in the source tree.
TEST_F(ShowFrame, StillsMatchTheReferences) {
    const char *source = std::getenv("MERIDEL_SOURCE_DIR");
    std::string dir = std::string(source ? source : ".") + "/tests/show/reference/";
    bool update = std::getenv("MERIDEL_UPDATE_REFERENCE") != nullptr;
    for (int row : {700, 1350, 1700, 2660, 3400, 3700, 4100}) {
        tackRandState = 20240613;
        grain_seed = 143613;
        show_test_frame(row);
        std::vector<uint8_t> pixels = show_test_pixels();
        std::string path = dir + "row-" + std::to_string(row) + ".png";
        if (update) {
            ASSERT_TRUE(write_png_rgb(path.c_str(), SHOW_TEST_WIDTH, SHOW_TEST_HEIGHT, pixels)) << path;
            continue;
        }
        int width = 0, height = 0;
        std::vector<uint8_t> reference;
        ASSERT_TRUE(read_png_rgb(path.c_str(), &width, &height, &reference)) << path;
        ASSERT_EQ(width, SHOW_TEST_WIDTH);
        ASSERT_EQ(height, SHOW_TEST_HEIGHT);
        double total = 0;
        for (size_t i = 0; i < pixels.size(); i++) total += std::abs(pixels[i] - reference[i]);
        EXPECT_LT(total / pixels.size(), 2.0) << "row " << row;
        EXPECT_LT(changed_pixels(pixels, reference, 96), SHOW_TEST_WIDTH * SHOW_TEST_HEIGHT / 100) << "row " << row;
    }
}

} // namespace
