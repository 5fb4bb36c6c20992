// Start-up costs of textures against their peers on the same input: the engine's mipmap
// filter against GLU's, and JPEG decoding against the bare library loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "engine/gl/core.h"
#include "engine/texture/jpeg.h"
#include "engine/texture/procedural.h"
#include "jpeg_fixture.h"
#include "support/gl_context.h"

namespace {

// Reseeds the engine's generator on every call, so equal sizes give equal pictures and both mipmap
// builders filter the same input. Each random value is cut to its low 8 bits.
std::vector<uint8_t> randomImage(int size) {
    std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 4);
    tackRandState = 1;
    for (uint8_t &byte : pixels) byte = static_cast<uint8_t>(tackRand());
    return pixels;
}

// The texture name is made once and kept, so later runs reuse it. The context is asked for only
// while id is 0; after a failure id stays 0 and the next call tries again.
bool bindScratchTexture() {
    static GLuint id = 0;
    if (!id) {
        if (!tackTestGLContext()) return false;
        glGenTextures(1, &id);
    }
    glBindTexture(GL_TEXTURE_2D, id);
    return true;
}

// Both builders upload every level; the copy keeps the input the same on every run (the
// engine's builder overwrites it) and is paid by both.
template <typename Build> void runMipmaps(benchmark::State &state, Build build) {
    if (!bindScratchTexture()) {
        state.SkipWithError("no GL context");
        return;
    }
    const int size = static_cast<int>(state.range(0));
    // Made before the timed loop, so generating the picture is not measured.
    const std::vector<uint8_t> image = randomImage(size);
    std::vector<uint8_t> work(image.size());
    for (auto _ : state) {
        std::memcpy(work.data(), image.data(), image.size());
        build(size, work.data());
        // GL may only queue the uploads; waiting here charges their cost to the iteration that
        // issued them.
        glFinish();
    }
    // Items are pixels of the base level alone: size 256 counts 65536 per iteration. The 64-bit
    // iteration count stands first, which keeps the whole product in 64 bits.
    state.SetItemsProcessed(state.iterations() * size * size);
}

void BM_TackBuildMipmaps(benchmark::State &state) {
    runMipmaps(state, [](int size, uint8_t *pixels) { tackBuildMipmaps(size, size, pixels); });
}
BENCHMARK(BM_TackBuildMipmaps)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_GluBuild2DMipmaps(benchmark::State &state) {
    runMipmaps(state, [](int size, uint8_t *pixels) {
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, size, size, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    });
}
BENCHMARK(BM_GluBuild2DMipmaps)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// A 2048 x 2048 picture with smooth shapes and some grain, at the quality of the content.
const std::string &benchJpeg() {
    // An empty path means the file is not written yet. The first benchmark to ask pays for it
    // ahead of its timed loop, and both decoders then read the same file.
    static std::string path;
    if (path.empty()) {
        const int size = 2048;
        std::vector<uint8_t> pixels(static_cast<size_t>(size) * size * 3);
        tackRandState = 2;
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++)
                for (int c = 0; c < 3; c++) {
                    // The shape stays within 28..228 and the grain adds -8..7, so the sum lies in
                    // 20..235 and fits a byte without clamping.
                    double shape = std::sin(x * 0.01 * (c + 1)) * std::cos(y * 0.013 + c) * 100 + 128;
                    pixels[(static_cast<size_t>(y) * size + x) * 3 + c] =
                        static_cast<uint8_t>(shape + (tackRand() & 15) - 8);
                }
        path = makeTestDir() + "/bench_c.jpg";
        writeTestJpeg(path, size, size, JCS_RGB, pixels, 90);
        // Registered after path was constructed, so it runs before path is destroyed. The static
        // needs no capture, which lets the lambda convert to the plain function pointer atexit
        // takes.
        std::atexit([] { std::filesystem::remove_all(std::filesystem::path(path).parent_path()); });
    }
    return path;
}

void BM_TackDecodeJpeg(benchmark::State &state) {
    const std::string &path = benchJpeg();
    for (auto _ : state) {
        int32_t width, height;
        uint8_t *pixels = tackDecodeJpeg(path.c_str(), &width, &height);
        benchmark::DoNotOptimize(pixels);
        // The caller owns the decoded buffer; allocation and release are timed here as in the
        // library loop below.
        std::free(pixels);
    }
    state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}
BENCHMARK(BM_TackDecodeJpeg)->Unit(benchmark::kMillisecond);

// The library alone: the whole image straight into one buffer, as many rows per call as it
// offers.
void BM_LibjpegDecode(benchmark::State &state) {
    const std::string &path = benchJpeg();
    for (auto _ : state) {
        FILE *file = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct info;
        jpeg_error_mgr errors;
        // The error manager must be in place before the decompressor is created, because creation
        // can already report through it.
        info.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&info);
        jpeg_stdio_src(&info, file);
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        // The output dimensions are settled by jpeg_start_decompress, so the buffer can only be
        // sized after it.
        const size_t stride = static_cast<size_t>(info.output_width) * info.output_components;
        uint8_t *pixels = static_cast<uint8_t *>(std::malloc(stride * info.output_height));
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[16];
            // The library may deliver fewer rows than offered and advances output_scanline by what
            // it delivered, so the row pointers are rebuilt from there each time. With 2040 of
            // 2048 rows done, only 8 are offered.
            const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - info.output_scanline);
            for (JDIMENSION r = 0; r < count; r++) rows[r] = pixels + (info.output_scanline + r) * stride;
            jpeg_read_scanlines(&info, rows, count);
        }
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        // The stdio source does not close the file, so that is left to the caller.
        std::fclose(file);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
    state.SetItemsProcessed(state.iterations() * 2048 * 2048);
}
BENCHMARK(BM_LibjpegDecode)->Unit(benchmark::kMillisecond);

} // namespace
