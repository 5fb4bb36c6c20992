// Texture objects and binding: the Texture record, the texture flag bits that every bind
// applies (filters, wrap, coordinate generation), binding for fixed-function drawing, and
// adjustments of a unit's texture matrix.
#pragma once

#include <cstdint>

#include "engine/gl/glprocs.h"

// Texture bits of the flags word (mode bits are in engine/gl/render_state.h).
constexpr uint32_t TACK_NEAREST = 0x1;
constexpr uint32_t TACK_CLAMP = 0x2;
constexpr uint32_t TACK_SPHEREMAP = 0x4;
constexpr uint32_t TACK_EYELINEAR = 0x8;
constexpr uint32_t TACK_OBJLINEAR = 0x10;
constexpr uint32_t TACK_NOMIPMAP = 0x20;
constexpr uint32_t TACK_TRILINEAR = 0x4000000;
constexpr uint32_t TACK_REFLECTMAP = 0x8000000;

struct Texture {
    GLuint id;
    float scaleS, scaleT, scaleR;
    int32_t width, height;
    uint32_t flags;
};

// Filters and wrap of the texture bound to GL_TEXTURE_2D on the active unit, and the unit's
// coordinate generation.
void tackTexParams(uint32_t flags);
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
