// Textures made from numbers: grey noise, RGBA noise, an RGBA noise volume and single-colour
// textures, drawn from the shared random generator in pixel order, and the engine's own
// mipmap filter (a 16-tap windowed sinc, squared colour, linear alpha).
#pragma once

#include <cstdint>

#include "engine/texture/mipmap.h"
#include "engine/texture/texture.h"

// Normalised taps of the mipmap filter (sum 1), rebuilt by every tackBuildMipmaps.
extern float MIP_KERNEL[MIP_KERNEL_TAPS];

// Every builder below returns null when it could not finish after a fatal report that
// returned (allocation failure, refused arguments); nothing it took is kept then.

// Grey values low <= g < high, alpha 255; one draw per pixel; GLU mipmaps unless TACK_NOMIPMAP.
// An empty range (high <= low) is refused with a fatal report.
Texture *tackNoiseTexture(int32_t width, int32_t height, int low, int high, uint32_t flags);
// Random RGBA, five draws per pixel; the engine's mipmaps unless TACK_NOMIPMAP.
Texture *tackRandomTexture(int32_t width, int32_t height, uint32_t flags);
// Random RGBA volume on GL_TEXTURE_3D, linear and repeating, one level.
Texture *tackRandomVolume(int32_t width, int32_t height, int32_t depth, uint32_t flags);
Texture *tackSolidTexture(int32_t width, int32_t height, int r, int g, int b, int a, uint32_t flags);
// The engine's three built-in textures, made once at start-up: two black 128x128 and one
// white 1x1, one loading step each. Nothing samples them.
void tackCreateBuiltinTextures();
// Uploads levels 0 to the last (down to 1 x 1) into the texture bound to GL_TEXTURE_2D; pixels
// are overwritten. Sizes must be powers of two, and the filter's work area must fit the
// temporary pool: anything else is refused with a fatal report, nothing is uploaded and the
// result is false (after a report that returned).
bool tackBuildMipmaps(int32_t width, int32_t height, uint8_t *pixels);
