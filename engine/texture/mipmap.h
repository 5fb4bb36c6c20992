// The CPU half of the engine's mipmap filter: one RGBA8 level reduced to the next with the
// 16-tap kernel, squared colour and linear alpha, in place. tackBuildMipmaps (procedural.h)
// uploads what it makes; a loader may run it on any thread, since it touches no GL and no
// shared state but its own tables, which are filled once and then only read. A large level is
// reduced by the calling thread and a helper together, joined before the call returns.
#pragma once

#include <cstddef>
#include <cstdint>

// Taps of the filter's kernel.
constexpr int MIP_KERNEL_TAPS = 16;

// Floats of work area that tackReduceMipLevel needs for a level of width x height (64 bits on
// every system, so a huge level's request cannot wrap to a small one).
uint64_t tackMipWorkFloats(int32_t width, int32_t height);

// Replaces the width x height level at the start of pixels by the next one (each axis above 1
// halved), packed at the start of the same buffer. kernel holds the MIP_KERNEL_TAPS
// normalised taps; work holds tackMipWorkFloats(width, height) floats. Every output byte is that of the plain
// single-precision filter that sums the taps in order, one channel at a time.
void tackReduceMipLevel(int32_t width, int32_t height, uint8_t *pixels, const float *kernel, float *work);

// The widest vector code this machine runs the filter with: 2 AVX-512, 1 AVX, 0 the plain
// vectors every build has. tackReduceMipLevel takes it.
int tackMipVectorCode();

// How many threads tackReduceMipLevel reduces a level of width x height with: 2 for a level
// large enough to pay for a thread, on a machine with two cores or more; else 1.
int tackMipParts(int32_t width, int32_t height);

// tackReduceMipLevel with the vector code given (no wider than tackMipVectorCode()) and in the
// number of parts given (1 or 2; a level too small to halve is reduced whole), so that a test
// can hold every way to the same bytes.
void tackReduceMipLevelWith(int code, int parts, int32_t width, int32_t height, uint8_t *pixels, const float *kernel,
                            float *work);
