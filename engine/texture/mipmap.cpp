// The engine's mipmap filter on the CPU, one level at a time.
//
// All four channels go through together, interleaved as in the image, and one output row at
// a time: the input rows under the kernel are converted to floats into a ring of rows,
// filtered down the columns (four output rows together, so that each input vector is loaded
// once for all four), then along each row into half a row, and stored as bytes.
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
#include <exception>
#include <memory>
#include <new>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Zero pixels on each side of the even and of the odd half of a row: tap i of output x reads
// input pixel 2x + 8 - i, so 4 pixels of each half lie outside on either side.
constexpr int PAD = 4;
// Output rows whose column sums are taken together, and the rows of the ring: output rows y to
// y + 3 read input rows 2y - 7 to 2y + 14.
constexpr int BLOCK_ROWS = 4;
constexpr int RING = 24;
// Levels of at least this many pixels are reduced in two halves side by side (see
// tackMipParts): below it, starting a thread costs about what the half saves.
constexpr int64_t MIN_SPLIT_PIXELS = 512 * 512;

// Floats of one converted row. Rows wider than one pixel hold the even pixels, then the odd
// ones, each half between PAD zero pixels, so that every tap of the row pass reads a
// contiguous run; a one-pixel row is just its pixel. In 64 bits, as the work area's size is:
// on a 32-bit system a width near 2^30 would wrap size_t to a small area the pool grants.
uint64_t rowFloats(int32_t width) { return width > 1 ? 8 * (static_cast<uint64_t>(width / 2) + 2 * PAD) : 4; }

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
        for (int i = 1; i < MIP_KERNEL_TAPS; i++) {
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
        for (int i = 1; i < MIP_KERNEL_TAPS; i++) {
            std::memcpy(&in, lines[i] + x, sizeof in);
            sum += kernel[i] * in;
        }
        std::memcpy(out + x, &sum, sizeof sum);
    }
    for (; x < count; x++) {
        float sum = kernel[0] * lines[0][x];
        for (int i = 1; i < MIP_KERNEL_TAPS; i++) sum += kernel[i] * lines[i][x];
        out[x] = sum;
    }
}

// Column sums of ROWS consecutive output rows at once. lines holds the input rows from the
// last output row's tap 0 downwards, MIP_KERNEL_TAPS + 2 (ROWS - 1) of them: output m takes line j as
// its tap j - 2 (ROWS - 1 - m), so every output still adds its taps in order.
template <int BYTES, int VECTORS, int ROWS>
inline __attribute__((always_inline)) void sumColumnBlock(float *const *outs, const float *const *lines,
                                                          const float *kernel, size_t count) {
    typedef float Lanes __attribute__((vector_size(BYTES)));
    constexpr size_t LANES = BYTES / sizeof(float);
    constexpr int LINES = MIP_KERNEL_TAPS + 2 * (ROWS - 1);
    size_t x = 0;
    for (; x + VECTORS * LANES <= count; x += VECTORS * LANES) {
        Lanes sum[ROWS][VECTORS];
#pragma GCC unroll 32
        for (int j = 0; j < LINES; j++) {
#pragma GCC unroll 8
            for (int v = 0; v < VECTORS; v++) {
                Lanes in;
                std::memcpy(&in, lines[j] + x + v * LANES, sizeof in);
#pragma GCC unroll 8
                for (int m = 0; m < ROWS; m++) {
                    const int i = j - 2 * (ROWS - 1 - m);
                    if (i == 0) sum[m][v] = kernel[0] * in;
                    else if (i > 0 && i < MIP_KERNEL_TAPS) sum[m][v] += kernel[i] * in;
                }
            }
        }
        for (int m = 0; m < ROWS; m++) std::memcpy(outs[m] + x, sum[m], sizeof sum[m]);
    }
    if (x == count) return;
    for (int m = 0; m < ROWS; m++) {
        const float *rest[MIP_KERNEL_TAPS];
        for (int i = 0; i < MIP_KERNEL_TAPS; i++) rest[i] = lines[i + 2 * (ROWS - 1 - m)] + x;
        sumTapsInOrder<BYTES, 1>(outs[m] + x, rest, kernel, count - x);
    }
}

// Byte to filter value: b / 255 (for every byte, the double product rounded to float is the
// single-precision quotient, and much cheaper), squared for colour so that averaging
// happens in linear light; alpha as it is.
inline __attribute__((always_inline)) float toLinear(uint8_t byte, bool colour) {
    const float v = static_cast<float>(static_cast<double>(byte) * (1.0 / 255.0));
    return colour ? v * v : v;
}

// The reduced row back to bytes: square root for colour, truncated and clamped. A sum at or
// below zero (the kernel has negative lobes) gives 0 through the max. k is where to start.
inline __attribute__((always_inline)) void storeRow(const float *row, int32_t pixels, uint8_t *out, size_t k = 0) {
    const size_t n = static_cast<size_t>(pixels) * 4;
    for (; k < n; k++) {
        float clamped = std::max(row[k], 0.0f);
        // Every lane takes the root, so that the loop runs in vectors; alpha lanes drop it.
        float root = std::sqrt(clamped);
        float light = (k & 3) == 3 ? clamped : root;
        out[k] = static_cast<uint8_t>(static_cast<int>(std::min(light * 255.9f, 255.0f)));
    }
}

#if defined(__x86_64__) || defined(__i386__)
// GCC 12 takes the intrinsics' own unset pass-through operands for uninitialised reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The conversion in the wider instruction sets, in single precision: b x 257 / 65536 is
// exact, and adding b x the rest of 1 / 255 rounds once, to the same float as the quotient
// for every byte (the filter test runs every byte through each instruction set).
constexpr float BYTE_HIGH = 0x1.01p-8f, BYTE_LOW = 0x1.010102p-24f;

// Pixel pairs from x on, two pairs at a time, then x at the first pair left. Called once a row
// (not inlined: the caller is compiled for every instruction set).
__attribute__((target("avx512f"))) void convertPairsAvx512(const uint8_t *in, int32_t half, float *even, float *odd,
                                                           int32_t &x) {
    const __m512 high = _mm512_set1_ps(BYTE_HIGH), low = _mm512_set1_ps(BYTE_LOW);
    // Pixels 0 1 2 3 to 0 2 1 3: the even pair, then the odd one.
    const __m512i evenFirst = _mm512_setr_epi32(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
    for (; x + 2 <= half; x += 2) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8 * x));
        const __m512 b = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes));
        __m512 v = _mm512_add_ps(_mm512_mul_ps(b, high), _mm512_mul_ps(b, low));
        v = _mm512_permutexvar_ps(evenFirst, _mm512_mask_mul_ps(v, 0x7777, v, v));
        _mm256_storeu_ps(even + 4 * x, _mm512_castps512_ps256(v));
        _mm256_storeu_pd(reinterpret_cast<double *>(odd + 4 * x), _mm512_extractf64x4_pd(_mm512_castps_pd(v), 1));
    }
}

// Pixel pairs from x on, one pair at a time.
__attribute__((target("avx"))) void convertPairsAvx(const uint8_t *in, int32_t half, float *even, float *odd,
                                                    int32_t &x) {
    const __m256 high = _mm256_set1_ps(BYTE_HIGH), low = _mm256_set1_ps(BYTE_LOW);
    for (; x < half; x++) {
        const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + 8 * x));
        const __m256i whole = _mm256_set_m128i(_mm_cvtepu8_epi32(_mm_srli_epi64(pair, 32)), _mm_cvtepu8_epi32(pair));
        const __m256 b = _mm256_cvtepi32_ps(whole);
        const __m256 v = _mm256_add_ps(_mm256_mul_ps(b, high), _mm256_mul_ps(b, low));
        const __m256 squared = _mm256_blend_ps(_mm256_mul_ps(v, v), v, 0x88);
        _mm_storeu_ps(even + 4 * x, _mm256_castps256_ps128(squared));
        _mm_storeu_ps(odd + 4 * x, _mm256_extractf128_ps(squared, 1));
    }
}

// storeRow four pixels at a time in AVX-512, the root in the colour lanes only; storeRow itself
// takes what is left of the row. Called once a row, like the conversions.
__attribute__((target("avx512f"))) void storeRowAvx512(const float *row, int32_t pixels, uint8_t *out) {
    const __m512 zero = _mm512_setzero_ps(), scale = _mm512_set1_ps(255.9f), top = _mm512_set1_ps(255.0f);
    size_t k = 0;
    for (; k + 16 <= static_cast<size_t>(pixels) * 4; k += 16) {
        const __m512 clamped = _mm512_max_ps(_mm512_loadu_ps(row + k), zero);
        const __m512 light = _mm512_mask_sqrt_ps(clamped, 0x7777, clamped);
        const __m512i whole = _mm512_cvttps_epi32(_mm512_min_ps(_mm512_mul_ps(light, scale), top));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm512_cvtepi32_epi8(whole));
    }
    storeRow(row, pixels, out, k);
}
#pragma GCC diagnostic pop
#endif

// Input row (RGBA8, width pixels) into the row layout above; the padding is left alone.
// BYTES picks the instruction set as for the sums; every one gives the same floats.
template <int BYTES>
inline __attribute__((always_inline)) void convertRow(const uint8_t *in, int32_t width, float *row) {
    if (width == 1) {
        for (int c = 0; c < 4; c++) row[c] = toLinear(in[c], c < 3);
        return;
    }
    const int32_t half = width / 2;
    float *even = row + 4 * PAD, *odd = row + 4 * (half + 3 * PAD);
    int32_t x = 0;
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (BYTES == 64) convertPairsAvx512(in, half, even, odd, x);
    if constexpr (BYTES == 32) convertPairsAvx(in, half, even, odd, x);
#endif
    // Two pixels at a time: the even one's four lanes, then the odd one's.
    typedef uint8_t Bytes __attribute__((vector_size(8)));
    typedef double Wide __attribute__((vector_size(64)));
    typedef float Pair __attribute__((vector_size(32)));
    typedef int32_t Lanes __attribute__((vector_size(32)));
    const Lanes alphaLane = {0, 0, 0, -1, 0, 0, 0, -1};
    for (; x < half; x++) {
        Bytes bytes;
        std::memcpy(&bytes, in + 8 * x, sizeof bytes);
        const Lanes whole = __builtin_convertvector(bytes, Lanes);
        const Pair v = __builtin_convertvector(__builtin_convertvector(whole, Wide) * (1.0 / 255.0), Pair);
        const Pair pair = alphaLane ? v : v * v;
        std::memcpy(even + 4 * x, &pair, sizeof(float) * 4);
        std::memcpy(odd + 4 * x, reinterpret_cast<const float *>(&pair) + 4, sizeof(float) * 4);
    }
}

// A reduced row to bytes with the store of the instruction set BYTES picks.
template <int BYTES>
inline __attribute__((always_inline)) void storeRowIn(const float *row, int32_t pixels, uint8_t *out) {
#if defined(__x86_64__) || defined(__i386__)
    if constexpr (BYTES == 64) return storeRowAvx512(row, pixels, out);
#endif
    storeRow(row, pixels, out);
}

} // namespace

uint64_t tackMipWorkFloats(int32_t width, int32_t height) {
    // The ring (no more rows than the level has), a zero row, the column sums of a block and
    // the output row.
    uint64_t rows = static_cast<uint64_t>(std::min<int32_t>(height, RING)) + 2 + BLOCK_ROWS;
    return rows * rowFloats(width);
}

namespace {

// Output rows yBegin to yEnd of one level, with the taps summed in vectors of BYTES bytes,
// VECTORS of them side by side, stored from out on (row yBegin first). Written in place (out
// is pixels and yBegin 0), no output overwrites an input row before it has been converted.
template <int BYTES, int VECTORS>
inline __attribute__((always_inline)) void reduceLevel(int32_t width, int32_t height, const uint8_t *pixels,
                                                       const float *kernel, float *work, int32_t yBegin,
                                                       int32_t yEnd, uint8_t *out) {
    // The work area exists, so its sizes fit in size_t.
    const size_t stride = static_cast<size_t>(rowFloats(width));
    const int32_t ringRows = std::min<int32_t>(height, RING);
    float *ring = work;
    float *zero = ring + ringRows * stride;
    float *columns = zero + stride;
    float *reduced = columns + BLOCK_ROWS * stride;
    // Zero padding and the zero row; the padding of the column sums comes out as zeros too.
    std::memset(work, 0, static_cast<size_t>(tackMipWorkFloats(width, height)) * sizeof(float));

    const int32_t newWidth = width > 1 ? width / 2 : 1;
    const size_t inRowBytes = static_cast<size_t>(width) * 4, outRowBytes = static_cast<size_t>(newWidth) * 4;
    auto ringRow = [&](int32_t row) -> const float * {
        return row >= 0 && row < height ? ring + static_cast<size_t>(row % ringRows) * stride : zero;
    };
    // Output rows are made in blocks of BLOCK_ROWS where the height allows, else one by one.
    const int32_t block = height > 1 && (yEnd - yBegin) % BLOCK_ROWS == 0 ? BLOCK_ROWS : 1;

    // Rows are converted before any output overwrites them: output row y ends within input
    // row (y + 1) / 2, and rows up to 2y + 8 of the block's last row are converted first. The
    // first row read is 2 yBegin - 7.
    int32_t converted = std::max(2 * yBegin - 2 * PAD + 1, 0);
    for (int32_t y0 = yBegin; y0 < yEnd; y0 += block) {
        if (height > 1) {
            const int32_t lastRow = y0 + block - 1;
            const int32_t last = std::min(2 * lastRow + PAD * 2, height - 1);
            for (; converted <= last; converted++)
                convertRow<BYTES>(pixels + converted * inRowBytes, width, ring + (converted % ringRows) * stride);
            // From the last output row's tap 0 (input row 2 lastRow + 8) downwards.
            const float *lines[MIP_KERNEL_TAPS + 2 * (BLOCK_ROWS - 1)];
            for (int j = 0; j < MIP_KERNEL_TAPS + 2 * (block - 1); j++) lines[j] = ringRow(2 * lastRow + 2 * PAD - j);
            float *outs[BLOCK_ROWS];
            for (int m = 0; m < BLOCK_ROWS; m++) outs[m] = columns + m * stride;
            // Two vectors side by side, but one of AVX-512's, whose four sums and sixteen taps
            // already fill most of its registers.
            if (block == BLOCK_ROWS)
                sumColumnBlock<BYTES, BYTES == 64 ? 1 : 2, BLOCK_ROWS>(outs, lines, kernel, stride);
            else
                sumTapsInOrder<BYTES, VECTORS>(columns, lines, kernel, stride);
        } else {
            convertRow<BYTES>(pixels, width, ring);
        }
        for (int32_t m = 0; m < block; m++) {
            const float *line = height > 1 ? columns + m * stride : ring;
            if (width > 1) {
                // Tap i reads pixel 2x + 8 - i: even pixel x + 4 - i/2 for even i, odd pixel
                // x + 3 - (i - 1)/2 for odd i.
                const int32_t half = width / 2;
                const float *even = line + 4 * PAD, *odd = line + 4 * (half + 3 * PAD);
                const float *lines[MIP_KERNEL_TAPS];
                for (int i = 0; i < MIP_KERNEL_TAPS; i++)
                    lines[i] = i % 2 ? odd + 4 * (3 - (i - 1) / 2) : even + 4 * (4 - i / 2);
                sumTapsInOrder<BYTES, VECTORS>(reduced, lines, kernel, static_cast<size_t>(half) * 4);
                line = reduced;
            }
            storeRowIn<BYTES>(line, newWidth, out + (y0 - yBegin + m) * outRowBytes);
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same filter with wider vectors. AVX has no fused multiply-add, and the compile options
// forbid contraction for AVX-512, so the rounding stays that of the plain build.
__attribute__((target("avx512f"))) void reduceLevelAvx512(int32_t width, int32_t height, const uint8_t *pixels,
                                                          const float *kernel, float *work, int32_t yBegin,
                                                          int32_t yEnd, uint8_t *out) {
    reduceLevel<64, 4>(width, height, pixels, kernel, work, yBegin, yEnd, out);
}
__attribute__((target("avx"))) void reduceLevelAvx(int32_t width, int32_t height, const uint8_t *pixels,
                                                   const float *kernel, float *work, int32_t yBegin, int32_t yEnd,
                                                   uint8_t *out) {
    reduceLevel<32, 8>(width, height, pixels, kernel, work, yBegin, yEnd, out);
}
#endif

// Output rows yBegin to yEnd in the vector code given.
void reducePart(int code, int32_t width, int32_t height, const uint8_t *pixels, const float *kernel, float *work,
                int32_t yBegin, int32_t yEnd, uint8_t *out) {
#if defined(__x86_64__) || defined(__i386__)
    if (code == 2) return reduceLevelAvx512(width, height, pixels, kernel, work, yBegin, yEnd, out);
    if (code == 1) return reduceLevelAvx(width, height, pixels, kernel, work, yBegin, yEnd, out);
#else
    (void)code;
#endif
    reduceLevel<16, 8>(width, height, pixels, kernel, work, yBegin, yEnd, out);
}

} // namespace

int tackMipVectorCode() {
#if defined(__x86_64__) || defined(__i386__)
    static const int widest = __builtin_cpu_supports("avx512f") ? 2 : __builtin_cpu_supports("avx") ? 1 : 0;
    return widest;
#else
    return 0;
#endif
}

int tackMipParts(int32_t width, int32_t height) {
    static const bool twoCores = std::thread::hardware_concurrency() >= 2;
    return twoCores && static_cast<int64_t>(width) * height >= MIN_SPLIT_PIXELS ? 2 : 1;
}

void tackReduceMipLevelWith(int code, int parts, int32_t width, int32_t height, uint8_t *pixels, const float *kernel,
                            float *work) {
#if defined(__x86_64__) || defined(__i386__)
    code = std::min(code, tackMipVectorCode());
#else
    code = 0;
#endif
    const int32_t newHeight = height > 1 ? height / 2 : 1;
    // The lower half of the rows goes to a second thread, which writes into a block of its own
    // (in place it would overwrite rows that the upper half has still to read); the block is
    // copied into place when both are done. Each half has a whole number of row blocks, and the
    // upper half's outputs (which end within input row split / 2) stay above the first input
    // row of the lower one (2 split - 7), which would otherwise read rows already overwritten.
    const int32_t split = newHeight / 2;
    if (parts < 2 || newHeight % (2 * BLOCK_ROWS) != 0 || split / 2 >= 2 * split - 2 * PAD + 1)
        return reducePart(code, width, height, pixels, kernel, work, 0, newHeight, pixels);
    const size_t workFloats = static_cast<size_t>(tackMipWorkFloats(width, height));
    const size_t outRowBytes = static_cast<size_t>(width > 1 ? width / 2 : 1) * 4;
    const size_t lowerBytes = static_cast<size_t>(newHeight - split) * outRowBytes;
    std::unique_ptr<float[]> lower(new (std::nothrow) float[workFloats + (lowerBytes + 3) / 4]);
    if (!lower) return reducePart(code, width, height, pixels, kernel, work, 0, newHeight, pixels);
    float *lowerWork = lower.get();
    uint8_t *lowerOut = reinterpret_cast<uint8_t *>(lowerWork + workFloats);
    auto reduceLower = [=] { reducePart(code, width, height, pixels, kernel, lowerWork, split, newHeight, lowerOut); };
    std::thread helper;
    try {
        helper = std::thread(reduceLower);
    } catch (const std::exception &) {
        // No thread to be had (std::system_error, or no memory for one): the same halves one
        // after the other, safe as the upper half's outputs stay above what the lower reads.
    }
    reducePart(code, width, height, pixels, kernel, work, 0, split, pixels);
    if (helper.joinable())
        helper.join();
    else
        reduceLower();
    std::memcpy(pixels + split * outRowBytes, lowerOut, lowerBytes);
}

void tackReduceMipLevel(int32_t width, int32_t height, uint8_t *pixels, const float *kernel, float *work) {
    tackReduceMipLevelWith(tackMipVectorCode(), tackMipParts(width, height), width, height, pixels, kernel, work);
}
