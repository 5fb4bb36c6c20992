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

// Decoding ahead: a worker thread decodes and composes the images of the later
// tackLoadJpegTexture calls for these (colour, alpha) path pairs, in this order, while the GL
// thread builds other things; each load then takes its image when it comes to it, and still
// uploads it and reports its loading step in its own place. Paths must outlive the loads. A
// file that the worker cannot open or decode is decoded again by its load, which reports it.
// Once per run; more than JPEG_PREFETCH_CAPACITY pairs are loaded without it.
constexpr int JPEG_PREFETCH_CAPACITY = 16;
void tackPrefetchJpegTextures(const char *const (*paths)[2], int count);
