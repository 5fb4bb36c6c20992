// JPEG decoding through the library's version 6 interface and the RGBA composition of
// colour-and-alpha pairs.
#include "engine/texture/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

// jpeglib.h expects FILE and size_t to be declared before it.
#include <jpeglib.h>
#include <jerror.h> // the warning codes that mean lost image data

#include "base/report.h"
#include "engine/gl/core.h"

namespace {

// The library's error manager with a way back into tackDecodeJpeg: its default error exit
// would print to the console and end the process.
struct JpegErrors {
    jpeg_error_mgr base; // first, so that the library's pointer is also ours
    jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void leaveDecoder(j_common_ptr info) {
    JpegErrors *errors = reinterpret_cast<JpegErrors *>(info->err);
    errors->base.format_message(info, errors->message);
    std::longjmp(errors->escape, 1);
}

// Warnings after which the picture is incomplete (truncated file, damaged entropy data) end
// decoding like errors; the harmless ones are dropped, as are trace messages: the library
// would print them.
void filterMessage(j_common_ptr info, int level) {
    if (level >= 0) return;
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        leaveDecoder(info);
    default:
        info->err->num_warnings++;
    }
}

// Ink to light; files with an Adobe marker store CMYK inverted, as Photoshop writes them.
void cmykToRgb(const JSAMPLE *in, uint8_t *out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; x++, in += 4, out += 3) {
        int k = inverted ? in[3] : 255 - in[3];
        for (int c = 0; c < 3; c++) {
            int light = inverted ? in[c] : 255 - in[c];
            out[c] = static_cast<uint8_t>((light * k + 127) / 255);
        }
    }
}

// How a quiet decode failed.
enum DecodeFailure { DECODE_OK, DECODE_NO_MEMORY, DECODE_BAD_DATA };

// Decodes the open file (and closes it) into new RGB pixels from malloc, reporting nothing:
// on failure the result is null, with the kind of failure and, for bad data, the library's
// message. Safe on any thread.
uint8_t *decodeQuietly(FILE *file, int32_t *width, int32_t *height, DecodeFailure *failure,
                       char message[JMSG_LENGTH_MAX]) {
    *width = 0;
    *height = 0;
    *failure = DECODE_OK;
    // Zeroed, so that destroying it after a failure inside jpeg_create_decompress is safe.
    jpeg_decompress_struct info{};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = leaveDecoder;
    errors.base.emit_message = filterMessage;
    uint8_t *volatile pixels = nullptr;
    if (setjmp(errors.escape)) {
        std::free(pixels);
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
        *failure = DECODE_BAD_DATA;
        return nullptr;
    }

    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // RGB whatever the file holds; the library converts from greyscale and YCbCr but not
    // from CMYK, which is converted here.
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    // The composed RGBA image of the same size must fit the 31-bit sizes of the allocator;
    // checked before the library sets up its own buffers for a size taken from the header.
    if (static_cast<int64_t>(info.image_width) * info.image_height * 4 > INT32_MAX) {
        std::snprintf(errors.message, sizeof errors.message, "image of %ux%u is too large", info.image_width,
                      info.image_height);
        std::longjmp(errors.escape, 1);
    }
    jpeg_start_decompress(&info);

    const JDIMENSION rowPixels = info.output_width;
    JSAMPARRAY row = info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                            rowPixels * info.output_components, 1);
    pixels = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(rowPixels) * info.output_height * 3));
    if (!pixels) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        *failure = DECODE_NO_MEMORY;
        return nullptr;
    }
    uint8_t *out = pixels;
    while (info.output_scanline < info.output_height) {
        if (jpeg_read_scanlines(&info, row, 1) != 1) {
            std::snprintf(errors.message, sizeof errors.message, "no scanline %u", info.output_scanline);
            std::longjmp(errors.escape, 1);
        }
        if (cmyk)
            cmykToRgb(row[0], out, rowPixels, info.saw_Adobe_marker);
        else
            std::memcpy(out, row[0], rowPixels * 3);
        out += rowPixels * 3;
    }
    // Finishing reads up to the end marker and may still fail on a truncated file.
    jpeg_finish_decompress(&info);
    *width = static_cast<int32_t>(rowPixels);
    *height = static_cast<int32_t>(info.output_height);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return pixels;
}

// RGBA of width x height pixels: RGB from colour (white without it), alpha from the red of
// alpha (255 without it), in a block with the row of slack that GLU's filter needs (see
// tackGluImageBytes). Null when malloc fails.
uint8_t *composeRgba(const uint8_t *colour, const uint8_t *alpha, int32_t width, int32_t height) {
    const int32_t count = width * height;
    uint8_t *rgba = static_cast<uint8_t *>(std::malloc((static_cast<size_t>(count) + width) * 4));
    if (!rgba) return nullptr;
    for (int32_t p = 0; p < count; p++) {
        for (int c = 0; c < 3; c++) rgba[p * 4 + c] = colour ? colour[p * 3 + c] : 255;
        rgba[p * 4 + 3] = alpha ? alpha[p * 3] : 255;
    }
    return rgba;
}

// ---- Decoding ahead ------------------------------------------------------------------------

// One image asked for ahead: written by the worker until done, then read by the GL thread.
struct Prefetch {
    const char *colourPath, *alphaPath;
    bool done, failed, taken;
    uint8_t *rgba;
    int32_t width, height;
};

// The worker's list and its progress; guarded by the mutex. Results that wait to be taken
// are few, so that the decoded images do not pile up in memory.
constexpr int PREFETCH_AHEAD = 2;
struct PrefetchQueue {
    std::mutex mutex;
    std::condition_variable changed;
    Prefetch items[JPEG_PREFETCH_CAPACITY];
    int count = 0;
    int waiting = 0;        // done and not yet taken
    bool cancelled = false; // the process is ending: the worker starts no further image
    std::thread worker;     // started and joined on the GL thread
};
// Never destroyed, so that nothing the worker uses goes away under it while the process ends;
// the worker itself is joined before that (finishPrefetch).
PrefetchQueue &prefetch = *new PrefetchQueue;

bool samePath(const char *a, const char *b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

// Decodes and composes without a word: any failure leaves the image to the GL thread, whose
// own decoding then reports it where the loading order puts it.
void decodeAhead(Prefetch *item) {
    int32_t width = 0, height = 0, alphaWidth = 0, alphaHeight = 0;
    DecodeFailure failure;
    char message[JMSG_LENGTH_MAX];
    uint8_t *alpha = nullptr, *colour = nullptr, *rgba = nullptr;
    bool ok = true;
    if (item->alphaPath) {
        FILE *file = std::fopen(item->alphaPath, "rb");
        alpha = file ? decodeQuietly(file, &alphaWidth, &alphaHeight, &failure, message) : nullptr;
        ok = alpha != nullptr;
        width = alphaWidth;
        height = alphaHeight;
    }
    if (ok && item->colourPath) {
        FILE *file = std::fopen(item->colourPath, "rb");
        colour = file ? decodeQuietly(file, &width, &height, &failure, message) : nullptr;
        ok = colour != nullptr && (!alpha || (width == alphaWidth && height == alphaHeight));
    }
    if (ok) rgba = composeRgba(colour, alpha, width, height);
    std::free(colour);
    std::free(alpha);
    std::lock_guard<std::mutex> lock(prefetch.mutex);
    item->rgba = rgba;
    item->width = width;
    item->height = height;
    item->failed = rgba == nullptr;
    item->done = true;
    prefetch.waiting++;
    prefetch.changed.notify_all();
}

void prefetchWorker() {
    for (int i = 0;; i++) {
        Prefetch *item;
        {
            std::unique_lock<std::mutex> lock(prefetch.mutex);
            if (i >= prefetch.count) return;
            prefetch.changed.wait(lock, [] { return prefetch.waiting < PREFETCH_AHEAD || prefetch.cancelled; });
            if (prefetch.cancelled) return;
            item = &prefetch.items[i];
        }
        decodeAhead(item);
    }
}

// Run when the process ends (a fatal report or a quit request during loading included): the
// worker finishes the image it is decoding, starts no other and is joined, so that it never
// runs while the C library tears the process down.
void finishPrefetch() {
    {
        std::lock_guard<std::mutex> lock(prefetch.mutex);
        prefetch.cancelled = true;
    }
    prefetch.changed.notify_all();
    if (prefetch.worker.joinable() && prefetch.worker.get_id() != std::this_thread::get_id()) prefetch.worker.join();
}

// The image decoded ahead for this pair of paths, waiting for it if need be; false when it
// was not asked for or could not be made.
bool takePrefetched(const char *colourPath, const char *alphaPath, uint8_t **rgba, int32_t *width,
                    int32_t *height) {
    std::unique_lock<std::mutex> lock(prefetch.mutex);
    for (int i = 0; i < prefetch.count; i++) {
        Prefetch &item = prefetch.items[i];
        if (item.taken || !samePath(item.colourPath, colourPath) || !samePath(item.alphaPath, alphaPath)) continue;
        // Images before this one that were never loaded are dropped as they come, so that
        // the worker is not kept waiting for room.
        prefetch.changed.wait(lock, [&] {
            for (int k = 0; k < i; k++) {
                Prefetch &skipped = prefetch.items[k];
                if (skipped.taken || !skipped.done) continue;
                std::free(skipped.rgba);
                skipped.rgba = nullptr;
                skipped.taken = true;
                prefetch.waiting--;
                prefetch.changed.notify_all();
            }
            return item.done;
        });
        item.taken = true;
        prefetch.waiting--;
        prefetch.changed.notify_all();
        *rgba = item.rgba;
        *width = item.width;
        *height = item.height;
        item.rgba = nullptr;
        return !item.failed;
    }
    return false;
}

} // namespace

void tackPrefetchJpegTextures(const char *const (*paths)[2], int count) {
    {
        std::lock_guard<std::mutex> lock(prefetch.mutex);
        // Once per run: a second list would race the worker of the first.
        if (prefetch.count > 0 || count <= 0) return;
        if (count > JPEG_PREFETCH_CAPACITY) count = JPEG_PREFETCH_CAPACITY;
        for (int i = 0; i < count; i++) prefetch.items[i] = {paths[i][0], paths[i][1], false, false, false, nullptr, 0, 0};
        prefetch.count = count;
    }
    // It ends by itself once the list is done; a process that ends before that stops it first.
    try {
        prefetch.worker = std::thread(prefetchWorker);
    } catch (const std::exception &) {
        // No thread to be had: every load decodes its own image, as without the list.
        std::lock_guard<std::mutex> lock(prefetch.mutex);
        prefetch.count = 0;
        return;
    }
    std::atexit(finishPrefetch);
}

uint8_t *tackDecodeJpeg(const char *path, int32_t *width, int32_t *height) {
    *width = 0;
    *height = 0;
    FILE *file = tackOpenFile(path);
    if (!file) return nullptr;
    DecodeFailure failure;
    char message[JMSG_LENGTH_MAX];
    uint8_t *pixels = decodeQuietly(file, width, height, &failure, message);
    if (failure == DECODE_NO_MEMORY) tackFatal("malloc fail");
    if (failure == DECODE_BAD_DATA) tackFatalf("error decoding file: %s (%s)", path, message);
    return pixels;
}

Texture *tackLoadJpegTexture(const char *colourPath, const char *alphaPath, uint32_t flags) {
    if (!colourPath && !alphaPath) {
        tackFatal("stoopid");
        return nullptr;
    }
    int32_t width = 0, height = 0;
    uint8_t *rgba = nullptr;
    if (!takePrefetched(colourPath, alphaPath, &rgba, &width, &height)) {
        uint8_t *alpha = nullptr;
        if (alphaPath) {
            alpha = tackDecodeJpeg(alphaPath, &width, &height);
            if (!alpha) return nullptr;
        }
        uint8_t *colour = nullptr;
        if (colourPath) {
            int32_t alphaWidth = width, alphaHeight = height;
            colour = tackDecodeJpeg(colourPath, &width, &height);
            if (!colour) {
                std::free(alpha);
                return nullptr;
            }
            if (alpha && (width != alphaWidth || height != alphaHeight)) {
                tackFatalf("image sizes differ: %s is %dx%d, %s is %dx%d", colourPath, width, height, alphaPath,
                           alphaWidth, alphaHeight);
                std::free(colour);
                std::free(alpha);
                return nullptr;
            }
        }
        // The decoder keeps width x height x 4 below 2^31.
        rgba = composeRgba(colour, alpha, width, height);
        std::free(colour);
        std::free(alpha);
        if (!rgba) {
            tackFatal("malloc fail");
            return nullptr;
        }
    }
    Texture *texture = tackTextureRecord(width, height, flags);
    if (!texture) {
        std::free(rgba);
        return nullptr;
    }
    return tackUploadTexture(texture, rgba, false);
}
