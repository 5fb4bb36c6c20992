// The CPU mipmap filter, headless, against the filter as it was first written: one channel
// at a time over whole float planes, each sum taken tap after tap. Every byte must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/gl/core.h"
#include "engine/texture/mipmap.h"

namespace {

std::vector<float> windowedSinc() {
    std::vector<float> kernel(16);
    float sum = 0;
    for (int i = 0; i < 16; i++) {
        double x = i - 7.5;
        double window = std::cos(M_PI * x / 16);
        double t = std::fabs(M_PI * x / 2.2);
        kernel[i] = static_cast<float>(window * window * (t < 0.0001 ? 1.0 : std::sin(t) / t));
        sum += kernel[i];
    }
    for (float &tap : kernel) tap /= sum;
    return kernel;
}

// The first filter: convert a channel to a plane, filter the columns (rows outside count as
// zero), then the rows, then back to bytes; channel after channel.
void referenceLevel(int width, int height, std::vector<uint8_t> &pixels, const std::vector<float> &k) {
    const int nw = width > 1 ? width / 2 : 1, nh = height > 1 ? height / 2 : 1;
    std::vector<uint8_t> out(static_cast<size_t>(nw) * nh * 4);
    std::vector<float> plane(static_cast<size_t>(width) * height), columns, rows;
    for (int c = 0; c < 4; c++) {
        for (size_t p = 0; p < plane.size(); p++) {
            float v = static_cast<float>(pixels[p * 4 + c]) / 255.0f;
            plane[p] = c < 3 ? v * v : v;
        }
        columns = plane;
        if (height > 1) {
            columns.assign(static_cast<size_t>(width) * nh, 0.0f);
            for (int y = 0; y < nh; y++)
                for (int x = 0; x < width; x++) {
                    float sum = 0;
                    for (int i = 0; i < 16; i++) {
                        int row = 2 * y + 8 - i;
                        float v = row >= 0 && row < height ? plane[static_cast<size_t>(row) * width + x] : 0.0f;
                        sum = i == 0 ? k[i] * v : sum + k[i] * v;
                    }
                    columns[static_cast<size_t>(y) * width + x] = sum;
                }
        }
        rows = columns;
        if (width > 1) {
            rows.assign(static_cast<size_t>(nw) * nh, 0.0f);
            for (int y = 0; y < nh; y++)
                for (int x = 0; x < nw; x++) {
                    float sum = 0;
                    for (int i = 0; i < 16; i++) {
                        int at = 2 * x + 8 - i;
                        float v = at >= 0 && at < width ? columns[static_cast<size_t>(y) * width + at] : 0.0f;
                        sum = i == 0 ? k[i] * v : sum + k[i] * v;
                    }
                    rows[static_cast<size_t>(y) * nw + x] = sum;
                }
        }
        for (size_t p = 0; p < rows.size(); p++) {
            float v = std::max(rows[p], 0.0f);
            float scaled = (c < 3 ? std::sqrt(v) : v) * 255.9f;
            out[p * 4 + c] = static_cast<uint8_t>(static_cast<int>(std::min(scaled, 255.0f)));
        }
    }
    std::copy(out.begin(), out.end(), pixels.begin());
}

} // namespace

// Whole chains, level after level, of images that exercise every path: square and long
// shapes, one-pixel rows and columns, sizes below and above the kernel's width and the
// vector blocks, noise, hard black and white edges (negative lobes, clamping) and flat fields;
// in every vector code the machine runs, whole and in two halves on two threads (the noise
// holds every byte value).
TEST(MipmapFilter, EveryLevelIsByteForByteTheFirstFilter) {
    const std::vector<float> kernel = windowedSinc();
    const struct {
        int width, height;
        int kind; // 0 noise, 1 black and white checks of 3 pixels, 2 white, 3 sparse bright dots
    } images[] = {{256, 256, 0}, {512, 64, 0}, {64, 16, 1}, {8, 2, 0},  {1, 32, 0}, {32, 1, 1},
                  {1, 1, 0},     {2, 2, 1},    {4, 4, 2},   {32, 32, 2}, {128, 8, 3}, {2, 256, 3}};
    for (int code = 0; code <= tackMipVectorCode(); code++) {
        for (int parts = 1; parts <= 2; parts++) {
            for (const auto &image : images) {
                std::vector<uint8_t> pixels(static_cast<size_t>(image.width) * image.height * 4);
                tackRandState = 99u + image.width * 7u + image.height;
                for (size_t p = 0; p < pixels.size(); p++) {
                    size_t pixel = p / 4, x = pixel % image.width, y = pixel / image.width;
                    switch (image.kind) {
                    case 0: pixels[p] = static_cast<uint8_t>(tackRand()); break;
                    case 1: pixels[p] = ((x / 3 + y / 3) % 2) ? 255 : 0; break;
                    case 2: pixels[p] = 255; break;
                    default: pixels[p] = (tackRand() % 97 == 0) ? 255 : static_cast<uint8_t>(tackRand() % 8); break;
                    }
                }
                std::vector<uint8_t> expected = pixels;
                int w = image.width, h = image.height, level = 0;
                do {
                    std::vector<float> work(tackMipWorkFloats(w, h), -1.0f);
                    tackReduceMipLevelWith(code, parts, w, h, pixels.data(), kernel.data(), work.data());
                    referenceLevel(w, h, expected, kernel);
                    w = w > 1 ? w / 2 : 1;
                    h = h > 1 ? h / 2 : 1;
                    level++;
                    size_t bytes = static_cast<size_t>(w) * h * 4;
                    ASSERT_TRUE(std::equal(pixels.begin(), pixels.begin() + bytes, expected.begin()))
                        << image.width << "x" << image.height << " level " << level << " vector code " << code
                        << " parts " << parts;
                } while (w > 1 || h > 1);
            }
        }
    }
}
