// Generated textures and the engine's mipmap filter.
#include "engine/texture/procedural.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/loading.h"
#include "base/report.h"
#include "engine/gl/core.h"
#include "engine/texture/mipmap.h"

float MIP_KERNEL[MIP_KERNEL_TAPS];

namespace {

// Size of an RGBA8 buffer; sizes that do not fit 31 bits become -1, which tackAlloc refuses
// with its "malloc fail" report instead of allocating a wrapped-around size.
int32_t rgbaBytes(int32_t width, int32_t height, int32_t depth = 1) {
    if (width < 0 || height < 0 || depth < 0) return -1;
    int64_t bytes = static_cast<int64_t>(width) * height * depth * 4;
    return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}

bool isPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

// Record and pixel buffer of a generator, or null for both.
uint8_t *newPixels(Texture *&texture, int32_t width, int32_t height, int32_t depth, uint32_t flags) {
    texture = tackTextureRecord(width, height, flags);
    if (!texture) return nullptr;
    // A flat image may go to GLU's filter: its block has GLU's row of slack.
    int32_t bytes = depth == 1 ? tackGluImageBytes(width, height) : rgbaBytes(width, height, depth);
    uint8_t *pixels = static_cast<uint8_t *>(tackAlloc(bytes));
    if (!pixels) {
        std::free(texture);
        texture = nullptr;
    }
    return pixels;
}

void buildKernel() {
    const double pi = M_PI;
    float sum = 0;
    for (int i = 0; i < MIP_KERNEL_TAPS; i++) {
        double x = i - 7.5;
        double window = std::cos(pi * x / 16);
        double t = std::fabs(pi * x / 2.2);
        double sinc = t < 0.0001 ? 1.0 : std::sin(t) / t;
        MIP_KERNEL[i] = static_cast<float>(window * window * sinc);
        sum += MIP_KERNEL[i];
    }
    for (float &tap : MIP_KERNEL) tap /= sum;
}

} // namespace

Texture *tackNoiseTexture(int32_t width, int32_t height, int low, int high, uint32_t flags) {
    if (high <= low) {
        tackFatalf("noise range is empty: %d to %d", low, high);
        return nullptr;
    }
    Texture *texture;
    uint8_t *pixels = newPixels(texture, width, height, 1, flags);
    if (!pixels) return nullptr;
    const int range = high - low;
    for (int32_t p = 0; p < width * height; p++) {
        uint8_t g = static_cast<uint8_t>(low + tackRand() % range);
        pixels[p * 4] = g;
        pixels[p * 4 + 1] = g;
        pixels[p * 4 + 2] = g;
        pixels[p * 4 + 3] = 255;
    }
    return tackUploadTexture(texture, pixels, false);
}

Texture *tackRandomTexture(int32_t width, int32_t height, uint32_t flags) {
    Texture *texture;
    uint8_t *pixels = newPixels(texture, width, height, 1, flags);
    if (!pixels) return nullptr;
    for (int32_t p = 0; p < width * height; p++) {
        tackRand();
        // tackRandf reaches slightly above 1; x 255 still truncates to 255.
        for (int c = 0; c < 4; c++) pixels[p * 4 + c] = static_cast<uint8_t>(static_cast<int>(tackRandf() * 255.0f));
    }
    return tackUploadTexture(texture, pixels, true);
}

Texture *tackRandomVolume(int32_t width, int32_t height, int32_t depth, uint32_t flags) {
    Texture *texture;
    uint8_t *pixels = newPixels(texture, width, height, depth, flags);
    if (!pixels) return nullptr;
    for (int32_t p = 0; p < width * height * depth; p++) {
        tackRand();
        for (int c = 0; c < 4; c++) pixels[p * 4 + c] = static_cast<uint8_t>(tackRand() & 255);
    }
    glGenTextures(1, &texture->id);
    // The volume keeps these parameters: binding with flags only touches GL_TEXTURE_2D.
    glBindTexture(GL_TEXTURE_3D, texture->id);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R, GL_REPEAT);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_RGBA8, width, height, depth, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    tackLoadingStep();
    std::free(pixels);
    return texture;
}

Texture *tackSolidTexture(int32_t width, int32_t height, int r, int g, int b, int a, uint32_t flags) {
    Texture *texture;
    uint8_t *pixels = newPixels(texture, width, height, 1, flags);
    if (!pixels) return nullptr;
    for (int32_t p = 0; p < width * height; p++) {
        pixels[p * 4] = static_cast<uint8_t>(r);
        pixels[p * 4 + 1] = static_cast<uint8_t>(g);
        pixels[p * 4 + 2] = static_cast<uint8_t>(b);
        pixels[p * 4 + 3] = static_cast<uint8_t>(a);
    }
    return tackUploadTexture(texture, pixels, true);
}

void tackCreateBuiltinTextures() {
    tackSolidTexture(128, 128, 0, 0, 0, 0, 0);
    tackSolidTexture(128, 128, 0, 0, 0, 0, 0);
    tackSolidTexture(1, 1, 255, 255, 255, 255, TACK_NOMIPMAP);
}

bool tackBuildMipmaps(int32_t width, int32_t height, uint8_t *pixels) {
    // An odd size above 1 would lose its last line at every level and misplace the kernel.
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height)) {
        tackFatalf("mipmap size is not a power of two: %dx%d", width, height);
        return false;
    }
    void *mark = tempmalloc(0);
    // The request is sized in 64 bits: the pool's parameter would cut a huge one down to a
    // small one that it grants.
    float *work = static_cast<float *>(tackTempAlloc(tackMipWorkFloats(width, height) * sizeof(float)));
    if (!work) {
        tmpfree(mark);
        return false;
    }
    buildKernel();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);

    int level = 0;
    do {
        tackReduceMipLevel(width, height, pixels, MIP_KERNEL, work);
        width = width > 1 ? width / 2 : width;
        height = height > 1 ? height / 2 : height;
        level++;
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } while (width > 1 || height > 1);
    tmpfree(mark);
    return true;
}
