// JPEG decoding through the library's version 6 interface and the RGBA composition of
// colour-and-alpha pairs.
#include "engine/texture/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h expects FILE and size_t to be declared before it.
#include <jpeglib.h>
#include <jerror.h> // the warning codes that mean lost image data

#include "engine/gl/core.h"
#include "shell/app.h" // tackLoadingStep
#include "shell/report.h"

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

} // namespace

uint8_t *tackDecodeJpeg(const char *path, int32_t *width, int32_t *height) {
    *width = 0;
    *height = 0;
    FILE *file = tackOpenFile(path);
    if (!file) return nullptr;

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
        tackFatalf("error decoding file: %s (%s)", path, errors.message);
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
    pixels = static_cast<uint8_t *>(tackAlloc(static_cast<int32_t>(rowPixels * info.output_height * 3)));
    if (!pixels) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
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

Texture *tackLoadJpegTexture(const char *colourPath, const char *alphaPath, uint32_t flags) {
    if (!colourPath && !alphaPath) {
        tackFatal("stoopid");
        return nullptr;
    }
    int32_t width = 0, height = 0;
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
    const int32_t count = width * height;
    uint8_t *rgba = static_cast<uint8_t *>(tackAlloc(count * 4));
    Texture *texture = rgba ? static_cast<Texture *>(tackAlloc(sizeof(Texture))) : nullptr;
    if (!texture) {
        std::free(rgba);
        std::free(colour);
        std::free(alpha);
        return nullptr;
    }
    for (int32_t p = 0; p < count; p++) {
        for (int c = 0; c < 3; c++) rgba[p * 4 + c] = colour ? colour[p * 3 + c] : 255;
        rgba[p * 4 + 3] = alpha ? alpha[p * 3] : 255;
    }
    std::free(colour);
    std::free(alpha);

    *texture = {0, 1, 1, 1, width, height, flags};
    glGenTextures(1, &texture->id);
    glBindTexture(GL_TEXTURE_2D, texture->id);
    if (flags & TACK_NOMIPMAP)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    else
        gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    std::free(rgba);
    tackLoadingStep();
    return texture;
}
