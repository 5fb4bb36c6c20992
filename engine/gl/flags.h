// The flags word: one 32-bit word of mode bits and texture bits that never overlap, so that
// one word may be handed to both tackSetMode and tackTexParams (engine/gl/render_state.h).
// Other flag words (a mesh's build flags, engine/geometry/mesh.h) are words of their own
// and reuse these values for other meanings.
#pragma once

#include <cstdint>

// Mode bits: culling, depth, blending, alpha test, stencil (tackSetMode).
constexpr uint32_t TACK_NOCULL = 0x40;
constexpr uint32_t TACK_CULLFRONT = 0x80;
constexpr uint32_t TACK_NODEPTH = 0x100;
constexpr uint32_t TACK_NODEPTHWRITE = 0x200;
constexpr uint32_t TACK_ADD = 0x400;
constexpr uint32_t TACK_INVMUL = 0x800;
constexpr uint32_t TACK_MUL = 0x1000;
constexpr uint32_t TACK_ALPHA = 0x2000;
constexpr uint32_t TACK_INVALPHA = 0x4000;
constexpr uint32_t TACK_ALPHAADD = 0x8000;
constexpr uint32_t TACK_SCREEN = 0x40000;
constexpr uint32_t TACK_INVDSTADD = 0x80000;
constexpr uint32_t TACK_STENCILDECR = 0x200000;
constexpr uint32_t TACK_EXCLUSION = 0x10000000;
constexpr uint32_t TACK_DSTALPHA = 0x20000000;
constexpr uint32_t TACK_INVDSTALPHA = 0x40000000;

// Texture bits: filters, wrap, mipmaps, coordinate generation (tackTexParams).
constexpr uint32_t TACK_NEAREST = 0x1;
constexpr uint32_t TACK_CLAMP = 0x2;
constexpr uint32_t TACK_SPHEREMAP = 0x4;
constexpr uint32_t TACK_EYELINEAR = 0x8;
constexpr uint32_t TACK_OBJLINEAR = 0x10;
constexpr uint32_t TACK_NOMIPMAP = 0x20;
constexpr uint32_t TACK_TRILINEAR = 0x4000000;
constexpr uint32_t TACK_REFLECTMAP = 0x8000000;
