// The eleven generated images: they decode through the engine's loader at the sizes that
// content/images/images.txt states (powers of two), the pairs match, the additive sprites
// fade to black before their edges, the star field wraps around without a seam.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "content_support.h"
#include "engine/texture/jpeg.h"
#include "support/report_capture.h"

namespace {

// Decodes the generated JPEGs into plain RGB arrays and measures their pixels against what the
// drawing code needs. Each test goes through decode, which returns an Image of zero size when
// loading fails, so tests check the width before they index pixels. Expected sizes come from the
// parameter file through statedSize rather than being repeated here. Pixel limits leave some slack
// because JPEG is lossy: black and grey come back only nearly so. Neither at nor brightness checks
// its coordinates.
struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    int at(int x, int y, int c) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
    int brightness(int x, int y) const { return std::max({at(x, y, 0), at(x, y, 1), at(x, y, 2)}); }
};

Image decode(const std::string &name) {
    // Collects the engine's reports during the load, so that a complaint fails the test even if
    // pixels come back.
    ReportCapture capture;
    Image image;
    int32_t w = 0, h = 0;
    uint8_t *pixels = tackDecodeJpeg(sourcePath("data/" + name).c_str(), &w, &h);
    EXPECT_TRUE(capture.reports().empty()) << name;
    if (!pixels) return image;
    image.width = w;
    image.height = h;
    // The pixels are copied, three bytes each without row padding, so the decoder's buffer can be
    // freed here and the Image owns its data.
    image.rgb.assign(pixels, pixels + static_cast<size_t>(w) * h * 3);
    std::free(pixels);
    return image;
}

// The size a parameter line of images.txt states: "<key> <width> <height>".
std::pair<int, int> statedSize(const std::string &key) {
    std::istringstream in(readFile(sourcePath("content/images/images.txt")));
    std::string line, word;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        int w, h;
        // The key must be the line's first word and two numbers must follow; other lines are
        // passed over.
        if (words >> word && word == key && words >> w >> h) return {w, h};
    }
    // A missing key gives a size that no decoded image can match.
    return {0, 0};
}

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 6 & 5 is 4.
// Zero would pass that test, hence n > 0.
bool powerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

TEST(ContentImages, DecodeAtTheStatedPowerOfTwoSizes) {
    const struct {
        const char *file, *sizeKey;
    } images[] = {{"stars2.jpg", "stars_size"},     {"slit1.jpg", "slit_size"},         {"flare1.jpg", "flare1_size"},
                  {"flare2d.jpg", "flare2_size"},   {"flare3b.jpg", "flare3_size"},     {"brimsel_c.jpg", "logo_size"},
                  {"brimsel_a.jpg", "logo_size"},   {"meridel_c.jpg", "logo_size"},     {"meridel_a.jpg", "logo_size"},
                  {"credits_c.jpg", "logo_size"},   {"credits_a.jpg", "logo_size"}};
    for (const auto &entry : images) {
        SCOPED_TRACE(entry.file);
        // All six logo files share one key, which also holds each colour image to the size of its
        // alpha.
        auto [w, h] = statedSize(entry.sizeKey);
        Image image = decode(entry.file);
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        EXPECT_TRUE(powerOfTwo(image.width) && powerOfTwo(image.height));
    }
    // Logos are drawn over the whole 1920 x 1080 picture: big enough not to blur there.
    auto [lw, lh] = statedSize("logo_size");
    // Together with the power of two check this means a width of at least 2048, while a height of
    // 1024 is accepted though slightly under 1080.
    EXPECT_GE(lw, 1920);
    EXPECT_GE(lh, 1024);
}

TEST(ContentImages, LogoAlphaIsGreyWithClearAndSolidParts) {
    for (const char *name : {"brimsel_a.jpg", "meridel_a.jpg", "credits_a.jpg"}) {
        SCOPED_TRACE(name);
        Image alpha = decode(name);
        ASSERT_GT(alpha.width, 0);
        long clear = 0, solid = 0, coloured = 0;
        for (int y = 0; y < alpha.height; y++)
            for (int x = 0; x < alpha.width; x++) {
                int r = alpha.at(x, y, 0);
                clear += r < 8;
                solid += r > 245;
                // Grey means equal channels; a difference of up to 4 is put down to compression.
                coloured += std::abs(r - alpha.at(x, y, 1)) > 4 || std::abs(r - alpha.at(x, y, 2)) > 4;
            }
        const long total = static_cast<long>(alpha.width) * alpha.height;
        EXPECT_GT(clear, total / 2) << "most of the picture stays see-through";
        EXPECT_GT(solid, 2000) << "the lettering itself is opaque";
        EXPECT_EQ(coloured, 0);
        // Nothing touches the picture's edges.
        for (int x = 0; x < alpha.width; x++) EXPECT_LT(alpha.at(x, 0, 0) + alpha.at(x, alpha.height - 1, 0), 8);
    }
}

TEST(ContentImages, SpritesFadeToBlackBeforeTheirEdges) {
    for (const char *name : {"flare1.jpg", "flare2d.jpg", "flare3b.jpg"}) {
        SCOPED_TRACE(name);
        Image image = decode(name);
        ASSERT_GT(image.width, 0);
        int edge = 0, brightest = 0;
        // One index walks the two outermost rows and columns on all four sides, so a sprite must
        // be at least as high as it is wide.
        for (int i = 0; i < image.width; i++)
            for (int k = 0; k < 2; k++) {
                edge = std::max({edge, image.brightness(i, k), image.brightness(i, image.height - 1 - k)});
                edge = std::max({edge, image.brightness(k, i), image.brightness(image.width - 1 - k, i)});
            }
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++) brightest = std::max(brightest, image.brightness(x, y));
        EXPECT_LE(edge, 6);
        EXPECT_GE(brightest, 120);
    }
    // The tunnel sprite is brightest in its middle.
    Image glow = decode("flare1.jpg");
    EXPECT_GT(glow.brightness(glow.width / 2, glow.height / 2), 200);
}

TEST(ContentImages, StarFieldWrapsWithoutSeamAndSlitIsAHorizontalBand) {
    Image stars = decode("stars2.jpg");
    ASSERT_GT(stars.width, 0);
    // The wrap from the last column to the first differs no more than neighbouring columns.
    auto columnStep = [&](int a, int b) {
        double sum = 0;
        for (int y = 0; y < stars.height; y++)
            for (int c = 0; c < 3; c++) sum += std::abs(stars.at(a, y, c) - stars.at(b, y, c));
        // The mean per row of the differences summed over three channels, so the figure does not
        // depend on the image's height.
        return sum / stars.height;
    };
    double neighbours = 0;
    for (int x = 0; x + 1 < stars.width; x += 97) neighbours += columnStep(x, x + 1);
    // The number of columns sampled: for a width of 1024, x runs 0, 97 up to 970, and 1022 / 97 +
    // 1 is 11.
    neighbours /= (stars.width - 2) / 97 + 1;
    // The added 1 keeps the limit usable when neighbouring columns hardly differ, as in a mostly
    // black sky.
    EXPECT_LT(columnStep(stars.width - 1, 0), 2 * neighbours + 1);

    Image slit = decode("slit1.jpg");
    ASSERT_GT(slit.width, 0);
    int best = 0;
    for (int y = 0; y < slit.height; y++)
        if (slit.brightness(slit.width / 3, y) > slit.brightness(slit.width / 3, best)) best = y;
    // The brightest row may lie a sixteenth of the height off the middle: for 256 rows, 112 to
    // 144.
    EXPECT_NEAR(best, slit.height / 2, slit.height / 16);
    EXPECT_GT(slit.brightness(slit.width / 3, best), 200);
    EXPECT_LT(slit.brightness(slit.width / 3, 0), 16);
    // Uniform along the band, so the sky can wrap it around.
    EXPECT_NEAR(slit.brightness(0, best), slit.brightness(slit.width - 1, best), 4);
}

} // namespace
