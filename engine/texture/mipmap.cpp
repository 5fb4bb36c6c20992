// The engine's mipmap filter on the CPU, one level at a time.
//
// All four channels go through together, interleaved as in the image, and one output row at
// a time: the input rows under the kernel are converted to floats into a ring of sixteen rows,
// filtered down the columns into one row, then along it into half a row, and stored as bytes.
// The working set stays in the cache and every pixel is read and written once per level.
//
// Every output sample is the single-precision sum, tap after tap in kernel order, of the
// rounded products, exactly as a plain loop over the taps computes it; vector lanes only do
// many such sums side by side. This file is compiled without multiply-add contraction, which
// would round differently (see CMakeLists.txt).
#include "engine/texture/mipmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int TAPS = 16;
// Zero pixels on each side of the even and of the odd half of a row: tap i of output x reads
// input pixel 2x + 8 - i, so 4 pixels of each half lie outside on either side.
constexpr int PAD = 4;
// Rows of the ring: output row y reads input rows 2y - 7 to 2y + 8.
constexpr int RING = TAPS;

// Floats of one converted row. Rows wider than one pixel hold the even pixels, then the odd
// ones, each half between PAD zero pixels, so that every tap of the row pass reads a
// contiguous run; a one-pixel row is just its pixel.
size_t rowFloats(int32_t width) { return width > 1 ? 8 * (static_cast<size_t>(width / 2) + 2 * PAD) : 4; }

// out[x] = sum over taps i, in order, of kernel[i] x lines[i][x]. Blocks of VECTORS vectors of
// BYTES bytes are summed side by side; the rest one vector, then one float, at a time.
template <int BYTES, int VECTORS>
inline __attribute__((always_inline)) void sumTapsInOrder(float *out, const float *const *lines, const float *kernel,
                                                          size_t count) {
    typedef float Lanes __attribute__((vector_size(BYTES)));
    constexpr size_t LANES = BYTES / sizeof(float);
    size_t x = 0;
    for (; x + VECTORS * LANES <= count; x += VECTORS * LANES) {
        Lanes sum[VECTORS];
        for (int v = 0; v < VECTORS; v++) {
            Lanes in;
            std::memcpy(&in, lines[0] + x + v * LANES, sizeof in);
            sum[v] = kernel[0] * in;
        }
        for (int i = 1; i < TAPS; i++) {
            for (int v = 0; v < VECTORS; v++) {
                Lanes in;
                std::memcpy(&in, lines[i] + x + v * LANES, sizeof in);
                sum[v] += kernel[i] * in;
            }
        }
        std::memcpy(out + x, sum, sizeof sum);
    }
    for (; x + LANES <= count; x += LANES) {
        Lanes in;
        std::memcpy(&in, lines[0] + x, sizeof in);
        Lanes sum = kernel[0] * in;
        for (int i = 1; i < TAPS; i++) {
            std::memcpy(&in, lines[i] + x, sizeof in);
            sum += kernel[i] * in;
        }
        std::memcpy(out + x, &sum, sizeof sum);
    }
    for (; x < count; x++) {
        float sum = kernel[0] * lines[0][x];
        for (int i = 1; i < TAPS; i++) sum += kernel[i] * lines[i][x];
        out[x] = sum;
    }
}

// Input row (RGBA8, width pixels) into the row layout above, through linear (4 x width
// floats); the padding is left alone. Colour is squared, so that averaging happens in linear
// light; alpha stays as it is.
inline __attribute__((always_inline)) void convertRow(const uint8_t *in, int32_t width, float *row, float *linear) {
    const size_t n = static_cast<size_t>(width) * 4;
    for (size_t k = 0; k < n; k++) linear[k] = static_cast<float>(in[k]) / 255.0f;
    for (size_t k = 0; k < n; k += 4) {
        linear[k] *= linear[k];
        linear[k + 1] *= linear[k + 1];
        linear[k + 2] *= linear[k + 2];
    }
    if (width == 1) {
        std::memcpy(row, linear, 4 * sizeof(float));
        return;
    }
    const int32_t half = width / 2;
    float *even = row + 4 * PAD, *odd = row + 4 * (half + 3 * PAD);
    for (int32_t x = 0; x < half; x++) {
        std::memcpy(even + 4 * x, linear + 8 * x, 4 * sizeof(float));
        std::memcpy(odd + 4 * x, linear + 8 * x + 4, 4 * sizeof(float));
    }
}

// The reduced row back to bytes: square root for colour, truncated and clamped. A sum at or
// below zero (the kernel has negative lobes) gives 0 through the max.
inline __attribute__((always_inline)) void storeRow(const float *row, int32_t pixels, uint8_t *out) {
    const size_t n = static_cast<size_t>(pixels) * 4;
    for (size_t k = 0; k < n; k++) {
        float clamped = std::max(row[k], 0.0f);
        // Every lane takes the root, so that the loop runs in vectors; alpha lanes drop it.
        float root = std::sqrt(clamped);
        float light = (k & 3) == 3 ? clamped : root;
        out[k] = static_cast<uint8_t>(static_cast<int>(std::min(light * 255.9f, 255.0f)));
    }
}

} // namespace

size_t tackMipWorkFloats(int32_t width, int32_t height) {
    // The ring (no more rows than the level has), a zero row, the column sums, the output row
    // and the converted bytes of one input row.
    size_t rows = static_cast<size_t>(std::min<int32_t>(height, RING)) + 3;
    return rows * rowFloats(width) + static_cast<size_t>(width) * 4;
}

namespace {

// One level with the taps summed in vectors of BYTES bytes, VECTORS of them side by side.
template <int BYTES, int VECTORS>
inline __attribute__((always_inline)) void reduceLevel(int32_t width, int32_t height, uint8_t *pixels,
                                                       const float *kernel, float *work) {
    const size_t stride = rowFloats(width);
    const int32_t ringRows = std::min<int32_t>(height, RING);
    float *ring = work;
    float *zero = ring + ringRows * stride;
    float *columns = zero + stride;
    float *reduced = columns + stride;
    float *linear = reduced + stride;
    // Zero padding and the zero row; the padding of the column sums comes out as zeros too.
    std::memset(work, 0, tackMipWorkFloats(width, height) * sizeof(float));

    const int32_t newWidth = width > 1 ? width / 2 : 1;
    const int32_t newHeight = height > 1 ? height / 2 : 1;
    const size_t inRowBytes = static_cast<size_t>(width) * 4, outRowBytes = static_cast<size_t>(newWidth) * 4;
    auto ringRow = [&](int32_t row) { return ring + static_cast<size_t>(row % ringRows) * stride; };

    // Rows are converted before any output overwrites them: output row y ends within input
    // row (y + 1) / 2, and rows up to 2y + 8 are converted first.
    int32_t converted = 0;
    for (int32_t y = 0; y < newHeight; y++) {
        const float *line;
        if (height > 1) {
            const int32_t last = std::min(2 * y + PAD * 2, height - 1);
            for (; converted <= last; converted++)
                convertRow(pixels + converted * inRowBytes, width, ringRow(converted), linear);
            const float *lines[TAPS];
            for (int i = 0; i < TAPS; i++) {
                const int32_t row = 2 * y + 2 * PAD - i;
                lines[i] = row >= 0 && row < height ? ringRow(row) : zero;
            }
            sumTapsInOrder<BYTES, VECTORS>(columns, lines, kernel, stride);
            line = columns;
        } else {
            convertRow(pixels, width, ring, linear);
            line = ring;
        }
        if (width > 1) {
            // Tap i reads pixel 2x + 8 - i: even pixel x + 4 - i/2 for even i, odd pixel
            // x + 3 - (i - 1)/2 for odd i.
            const int32_t half = width / 2;
            const float *even = line + 4 * PAD, *odd = line + 4 * (half + 3 * PAD);
            const float *lines[TAPS];
            for (int i = 0; i < TAPS; i++)
                lines[i] = i % 2 ? odd + 4 * (3 - (i - 1) / 2) : even + 4 * (4 - i / 2);
            sumTapsInOrder<BYTES, VECTORS>(reduced, lines, kernel, static_cast<size_t>(half) * 4);
            line = reduced;
        }
        storeRow(line, newWidth, pixels + y * outRowBytes);
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same filter with wider vectors. AVX has no fused multiply-add, and the compile options
// forbid contraction for AVX-512, so the rounding stays that of the plain build.
__attribute__((target("avx512f"))) void reduceLevelAvx512(int32_t width, int32_t height, uint8_t *pixels,
                                                          const float *kernel, float *work) {
    reduceLevel<64, 4>(width, height, pixels, kernel, work);
}
__attribute__((target("avx"))) void reduceLevelAvx(int32_t width, int32_t height, uint8_t *pixels,
                                                   const float *kernel, float *work) {
    reduceLevel<32, 8>(width, height, pixels, kernel, work);
}
#endif

} // namespace

void tackReduceMipLevel(int32_t width, int32_t height, uint8_t *pixels, const float *kernel, float *work) {
#if defined(__x86_64__) || defined(__i386__)
    static const int wide = __builtin_cpu_supports("avx512f") ? 2 : __builtin_cpu_supports("avx") ? 1 : 0;
    if (wide == 2) return reduceLevelAvx512(width, height, pixels, kernel, work);
    if (wide == 1) return reduceLevelAvx(width, height, pixels, kernel, work);
#endif
    reduceLevel<16, 8>(width, height, pixels, kernel, work);
}
