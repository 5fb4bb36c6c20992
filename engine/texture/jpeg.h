// JPEG images as textures: decoding a file to 8-bit RGB, and loading a colour image, a grey
// alpha image or a pair of both ("_c.jpg" and "_a.jpg") into one RGBA texture. Needs the
// GL context for the upload; failures go through the fatal report.
#pragma once

#include <cstdint>

#include "engine/texture/texture.h"

// New buffer of width x height RGB pixels, first scanline first, released with free.
// Greyscale and CMYK files come out as RGB too. A file that cannot be opened or decoded
// completely is a fatal report naming it; when the report returns, the result is null and
// both sizes are 0.
uint8_t *tackDecodeJpeg(const char *path, int32_t *width, int32_t *height);
// RGB from the colour image (white without one), alpha from the red of the alpha image (255
// without one); mipmaps built by GLU unless flags hold TACK_NOMIPMAP. The two images of a
// pair must have the same size. When a fatal report returns, the result is null and
// nothing is kept.
Texture *tackLoadJpegTexture(const char *colourPath, const char *alphaPath, uint32_t flags);
