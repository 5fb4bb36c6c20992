// The JPEG loading path on any bytes: decoding alone, and textures from a colour image, an
// alpha image or a pair. The first byte chooses: bits 0-1 the call (decode, colour only,
// alpha only, pair), bit 2 TACK_NOMIPMAP. A pair takes the next two bytes (little-endian) as
// the length of the colour file; the alpha file is the rest.
#include <cstdlib>
#include <string>

#include "engine/texture/jpeg.h"
#include "fuzz_support.h"

namespace {

enum Call { DECODE, COLOUR, ALPHA, PAIR };

// Loads as the call says; the caller compares the sizes against the decoded images.
void run(Call call, const std::string &colour, const std::string &alpha, uint32_t flags) {
    if (call == DECODE) {
        int32_t width = -1, height = -1;
        uint8_t *pixels = tackDecodeJpeg(colour.c_str(), &width, &height);
        if (!pixels) {
            if (width != 0 || height != 0) __builtin_trap();
            return;
        }
        if (width <= 0 || height <= 0) __builtin_trap();
        // The whole buffer is there: first and last byte of the last row.
        volatile uint8_t edge = pixels[0] ^ pixels[static_cast<size_t>(width) * height * 3 - 1];
        (void)edge;
        std::free(pixels);
        return;
    }
    Texture *texture = tackLoadJpegTexture(call == ALPHA ? nullptr : colour.c_str(),
                                           call == COLOUR ? nullptr : alpha.c_str(), flags);
    if (!texture) return;
    if (texture->width <= 0 || texture->height <= 0 || texture->flags != flags || texture->id == 0) __builtin_trap();
    glDeleteTextures(1, &texture->id);
    std::free(texture);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzInstallReportSink();
    if (!fuzzGLContext()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    Call call = static_cast<Call>(data[0] & 3);
    uint32_t flags = data[0] & 4 ? TACK_NOMIPMAP : 0;
    data++;
    size--;
    size_t colourSize = size;
    if (call == PAIR) {
        if (size < 2) return 0;
        colourSize = data[0] | static_cast<size_t>(data[1]) << 8;
        data += 2;
        size -= 2;
        if (colourSize > size) colourSize = size;
    }
    // Copies: the paths live in the support's buffers.
    std::string colour = fuzzWriteInput(data, colourSize, "_c.jpg");
    std::string alpha = call == ALPHA ? fuzzWriteInput(data, size, "_a.jpg")
                                      : fuzzWriteInput(data + colourSize, size - colourSize, "_a.jpg");

    // A report returns: the call hands back nothing and keeps nothing.
    int fatalsBefore = fuzzFatalCount;
    run(call, colour, alpha, flags);
    if (fuzzFatalCount == fatalsBefore) return 0;

    // The report ends the input instead, as it ends a real run.
    fuzzBeginInput();
    if (FUZZ_GUARD()) {
        run(call, colour, alpha, flags);
        fuzzEndInput(false);
    } else {
        fuzzEndInput(true);
    }
    return 0;
}
