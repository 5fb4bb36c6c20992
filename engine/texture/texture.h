// Texture objects and binding: the Texture record, binding for fixed-function drawing with
// the record's texture bits (engine/gl/flags.h), adjustments of a unit's texture matrix, and
// the blocks that GLU's mipmap builder reads.
#pragma once

#include <cstdint>

#include "engine/gl/glprocs.h"
#include "engine/gl/render_state.h" // the flags word and tackTexParams

struct Texture {
    GLuint id;
    float scaleS, scaleT, scaleR;
    int32_t width, height;
    uint32_t flags;
};

// The record of a texture of that size and flags, scale 1 on every axis, without a GL object
// yet; null after the allocation's report returned. Every texture starts here.
Texture *tackTextureRecord(int32_t width, int32_t height, uint32_t flags);
// Makes the record's 2D object from an RGBA8 image: one level with TACK_NOMIPMAP, otherwise a
// chain from the engine's filter (engineMipmaps; powers of two only) or GLU's (pixels is then a
// block of tackGluImageBytes). Releases pixels and reports the loading step. A chain that
// could not be built (after a report that returned) takes the object and the record with
// it: null, and no loading step.
Texture *tackUploadTexture(Texture *texture, uint8_t *pixels, bool engineMipmaps);
// Binds the texture alone on unit 0; the record's flags are always added to flags.
void tackBindTexture(const Texture *texture, uint32_t flags);
void tackTexScale(int unit, float x, float y, float z);
void tackTexTranslate(int unit, float x, float y, float z);

// GLU's mipmap builder resamples an image whose sides are not both powers of two, and when
// one side is, it reads one pixel past the end of every row, on the last row past the end of
// the image (a 4 x 3 or a 1024 x 1000 image, say). Its images therefore come in a block of
// tackGluImageBytes: the pixels and one zeroed row of slack after them.
// Bytes of that block for a width x height RGBA8 image; -1 when it does not fit 31 bits, which
// tackAlloc refuses with its report.
int32_t tackGluImageBytes(int32_t width, int32_t height);
// The mipmap chain of the texture bound to GL_TEXTURE_2D from GLU's filter; pixels is a block of
// tackGluImageBytes, whose slack this zeroes first.
void tackGluMipmaps(int32_t width, int32_t height, uint8_t *pixels);
