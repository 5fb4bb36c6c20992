// Generated textures and the engine's mipmap filter.
#include "engine/texture/procedural.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/gl/core.h"
#include "shell/app.h" // tackLoadingStep
#include "shell/report.h"

float MIP_KERNEL[MIP_KERNEL_TAPS];

namespace {

// Zero samples on each side of a line: output sample y reads input 2y - 7 .. 2y + 8.
constexpr int KERNEL_PAD = MIP_KERNEL_TAPS / 2;

// Byte to filter value of a colour lane (squared, so that averaging happens in linear light)
// and of the alpha lane; filled with the kernel.
float colourToLinear[256];
float alphaToLinear[256];

// Size of an RGBA8 buffer; sizes that do not fit 31 bits become -1, which tackAlloc refuses
// with its "malloc fail" report instead of allocating a wrapped-around size.
int32_t rgbaBytes(int32_t width, int32_t height, int32_t depth = 1) {
    if (width < 0 || height < 0 || depth < 0) return -1;
    int64_t bytes = static_cast<int64_t>(width) * height * depth * 4;
    return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}

bool isPowerOfTwo(int32_t n) { return n > 0 && (n & (n - 1)) == 0; }

Texture *newTextureRecord(int32_t width, int32_t height, uint32_t flags) {
    Texture *texture = static_cast<Texture *>(tackAlloc(sizeof(Texture)));
    if (texture) *texture = {0, 1, 1, 1, width, height, flags};
    return texture;
}

// Creates the 2D object of the record and uploads pixels (one level with TACK_NOMIPMAP, a
// chain otherwise), reports the loading step and releases the pixels.
Texture *upload2D(Texture *texture, uint8_t *pixels, bool engineMipmaps) {
    glGenTextures(1, &texture->id);
    glBindTexture(GL_TEXTURE_2D, texture->id);
    if (texture->flags & TACK_NOMIPMAP)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->width, texture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels);
    else if (engineMipmaps)
        tackBuildMipmaps(texture->width, texture->height, pixels);
    else
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, texture->width, texture->height, GL_RGBA, GL_UNSIGNED_BYTE,
                          pixels);
    tackLoadingStep();
    std::free(pixels);
    return texture;
}

// Record and pixel buffer of a generator, or null for both.
uint8_t *newPixels(Texture *&texture, int32_t width, int32_t height, int32_t depth, uint32_t flags) {
    texture = newTextureRecord(width, height, flags);
    if (!texture) return nullptr;
    uint8_t *pixels = static_cast<uint8_t *>(tackAlloc(rgbaBytes(width, height, depth)));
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
    for (int b = 0; b < 256; b++) {
        float v = static_cast<float>(b) / 255.0f;
        colourToLinear[b] = v * v;
        alphaToLinear[b] = v;
    }
}

// out[x] = sum over taps i, in order, of MIP_KERNEL[i] x lines[i][x]. Blocks of 32 outputs
// are summed in vector registers of BYTES bytes, one tap after another, so every output
// sees the same order of additions as a plain loop over the taps would give it.
template <int BYTES>
inline __attribute__((always_inline)) void sumTapsInOrder(float *out, const float *const *lines, size_t count) {
    typedef float Lanes __attribute__((vector_size(BYTES)));
    constexpr size_t LANES = BYTES / sizeof(float), VECTORS = 32 / LANES, BLOCK = 32;
    float kernel[MIP_KERNEL_TAPS];
    std::memcpy(kernel, MIP_KERNEL, sizeof kernel);
    size_t x = 0;
    for (; x + BLOCK <= count; x += BLOCK) {
        Lanes sum[VECTORS];
        for (size_t v = 0; v < VECTORS; v++) {
            Lanes in;
            std::memcpy(&in, lines[0] + x + v * LANES, sizeof in);
            sum[v] = kernel[0] * in;
        }
        for (int i = 1; i < MIP_KERNEL_TAPS; i++) {
            for (size_t v = 0; v < VECTORS; v++) {
                Lanes in;
                std::memcpy(&in, lines[i] + x + v * LANES, sizeof in);
                sum[v] += kernel[i] * in;
            }
        }
        std::memcpy(out + x, sum, sizeof sum);
    }
    for (; x < count; x++) {
        float sum = kernel[0] * lines[0][x];
        for (int i = 1; i < MIP_KERNEL_TAPS; i++) sum += kernel[i] * lines[i][x];
        out[x] = sum;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// AVX doubles the lanes of the same multiplies and adds; it has no fused multiply-add, so
// the rounding, and every output byte, stays that of the plain build.
__attribute__((target("avx"))) void sumTapsAvx(float *out, const float *const *lines, size_t count) {
    sumTapsInOrder<32>(out, lines, count);
}
#endif

void sumTaps(float *out, const float *const *lines, size_t count) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx) {
        sumTapsAvx(out, lines, count);
        return;
    }
#endif
    sumTapsInOrder<16>(out, lines, count);
}

// Halves the height of a width x height plane into scratch, after a zero line that stands
// for every row outside the plane: row y = sum over taps i of MIP_KERNEL[i] x row
// (2y + 8 - i). Returns the reduced rows.
float *filterColumns(const float *plane, int32_t width, int32_t height, float *scratch) {
    const size_t w = static_cast<size_t>(width);
    const float *zero = scratch;
    std::memset(scratch, 0, w * sizeof(float));
    float *reduced = scratch + w;
    for (int32_t y = 0; y < height / 2; y++) {
        const float *rows[MIP_KERNEL_TAPS];
        for (int i = 0; i < MIP_KERNEL_TAPS; i++) {
            int32_t row = 2 * y + KERNEL_PAD - i;
            rows[i] = row >= 0 && row < height ? plane + row * w : zero;
        }
        sumTaps(reduced + y * w, rows, w);
    }
    return reduced;
}

// Halves the width of width x height samples into plane, the same filter along x, packed
// with width / 2 samples per row; source may be plane itself, since a row is copied out
// before its result is written. Splitting each line into its even and odd samples (each with
// its share of the zero padding, in lineBuffer) turns every tap into a contiguous run.
void filterRows(const float *source, int32_t width, int32_t height, float *plane, float *lineBuffer) {
    const int32_t half = width / 2;
    const int32_t pad = KERNEL_PAD / 2;
    float *even = lineBuffer, *odd = lineBuffer + half + 2 * pad;
    std::memset(even, 0, pad * sizeof(float));
    std::memset(odd, 0, pad * sizeof(float));
    std::memset(even + pad + half, 0, pad * sizeof(float));
    std::memset(odd + pad + half, 0, pad * sizeof(float));
    for (int32_t y = 0; y < height; y++) {
        const float *in = source + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < half; x++) {
            even[pad + x] = in[2 * x];
            odd[pad + x] = in[2 * x + 1];
        }
        // Tap i reads input 2x + 8 - i: even[x + 8 - i / 2] for even i, odd[x + 7 - i / 2] for odd i.
        const float *lines[MIP_KERNEL_TAPS];
        for (int i = 0; i < MIP_KERNEL_TAPS; i++)
            lines[i] = i % 2 ? odd + 2 * pad - 1 - i / 2 : even + 2 * pad - i / 2;
        sumTaps(plane + static_cast<size_t>(y) * half, lines, half);
    }
}

// The reduced channel back to bytes: square root for colour, truncated and clamped. A sum
// at or below zero (the kernel has negative lobes) gives 0 through the max.
void storeChannel(const float *plane, int32_t count, bool colour, uint8_t *lane) {
    if (colour) {
        for (int32_t p = 0; p < count; p++)
            lane[p * 4] = static_cast<uint8_t>(
                static_cast<int>(std::min(std::sqrt(std::max(plane[p], 0.0f)) * 255.9f, 255.0f)));
    } else {
        for (int32_t p = 0; p < count; p++)
            lane[p * 4] = static_cast<uint8_t>(static_cast<int>(std::min(std::max(plane[p], 0.0f) * 255.9f, 255.0f)));
    }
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
    return upload2D(texture, pixels, false);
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
    return upload2D(texture, pixels, true);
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
    return upload2D(texture, pixels, true);
}

void tackBuildMipmaps(int32_t width, int32_t height, uint8_t *pixels) {
    // An odd size above 1 would lose its last line at every level and misplace the kernel.
    if (!isPowerOfTwo(width) || !isPowerOfTwo(height)) {
        tackFatalf("mipmap size is not a power of two: %dx%d", width, height);
        return;
    }
    void *mark = tempmalloc(0);
    float *plane = static_cast<float *>(tempmalloc(static_cast<uint32_t>(width) * height * sizeof(float)));
    float *scratch = plane ? static_cast<float *>(tempmalloc(static_cast<uint32_t>(width + 2 * KERNEL_PAD) *
                                                             (height + 2 * KERNEL_PAD) * sizeof(float)))
                           : nullptr;
    if (!scratch) {
        tmpfree(mark);
        return;
    }
    buildKernel();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);

    int level = 0;
    do {
        int32_t newWidth = width > 1 ? width / 2 : width;
        int32_t newHeight = height > 1 ? height / 2 : height;
        for (int c = 0; c < 4; c++) {
            const float *toLinear = c < 3 ? colourToLinear : alphaToLinear;
            for (int32_t p = 0; p < width * height; p++) plane[p] = toLinear[pixels[p * 4 + c]];
            // Zero line, reduced rows, then the line buffers of the row pass.
            const float *reduced = plane;
            if (height > 1) reduced = filterColumns(plane, width, height, scratch);
            if (width > 1) {
                filterRows(reduced, width, newHeight, plane, scratch + width + static_cast<size_t>(width) * newHeight);
                reduced = plane;
            }
            storeChannel(reduced, newWidth * newHeight, c < 3, pixels + c);
        }
        width = newWidth;
        height = newHeight;
        level++;
        glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    } while (width > 1 || height > 1);
    tmpfree(mark);
}
