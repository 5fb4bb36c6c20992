// Camera-facing particle sprites: depth keys, the four-pass radix sort over them, selection of
// the particles to draw and their expansion into quads in runs of 1024. Needs the core
// utilities (temporary pool, random generator), the render state and texture binding.
#pragma once

#include <cstdint>

#include "engine/gl/core.h"
#include "engine/gl/glprocs.h"
#include "engine/gl/render_state.h"
#include "engine/texture/texture.h"

// Options of tackDrawParticles.
constexpr uint32_t TACK_PFACING = 0x1;  // keep only particles whose normal does not face away
constexpr uint32_t TACK_PSORT = 0x2;    // back to front
constexpr uint32_t TACK_PFLIP = 0x4;    // front to back, keeping every particle
constexpr uint32_t TACK_PROTATE = 0x8;  // turn each sprite in its plane
constexpr uint32_t TACK_PKEEPALL = 0x10; // keep particles behind the viewer too

// Particles one call can key (and sort); more is refused with "dumbass".
constexpr int32_t PARTICLE_CAPACITY = 262144;
// Sprites built and drawn at once.
constexpr int32_t SPRITE_RUN = 1024;

struct SortPair {
    float key;
    int32_t number;
};

// The pairs of the last call, sorted in place by tackRadixsort.
extern SortPair sortPairs[PARTICLE_CAPACITY];

// What the sprite builder reads for every particle of a run.
struct SpriteSource {
    const Vec3 *positions;
    const float *rotations; // [0, 1] per particle, or null
    const float *sizes;     // or null
    const float *colors;   // r, g, b, a per particle, or null
    float sizeScale, colourScale;
    uint32_t options;
    Vec3 right, up; // the camera's x and y axes in world space
};

// Draws n particles as sprites facing the camera, with the given mode word (its texture bits
// apply to texture). The caller has set the projection and modelview matrices for camera.
// TACK_PFACING without normals keeps particles by their key alone.
void tackDrawParticles(const Texture *texture, const Vec3 *positions, const Vec3 *normals, const float *rotations,
                       const float *sizes, const float *colors, int32_t n, const Camera &camera, float sizeScale,
                       float colourScale, uint32_t options, uint32_t mode);

// Sorts the first n entries of sortPairs by key, stably; at most PARTICLE_CAPACITY.
void tackRadixsort(int32_t n);

// Keys into sortPairs, the optional sort and the selection: the numbers of the particles to
// draw, in drawing order, into kept (room for n); returns how many. n is at most the capacity.
int32_t tackSelectParticles(const Vec3 *positions, const Vec3 *normals, int32_t n, const Camera &camera,
                            uint32_t options, int32_t *kept);
// Four corners per particle of the run: 3 floats each into corners, 2 into texcoords, 4 into colors.
void tackSpriteCorners(const int32_t *run, int32_t m, const SpriteSource &source, float *corners, float *texcoords,
                       float *colors);
// Builds and draws one run of at most SPRITE_RUN particles.
void tackBuildSprites(const int32_t *run, int32_t m, const SpriteSource &source);
// Quads from client arrays: 3, 2 and 4 floats per corner, count indices.
void tackDrawQuads(const float *corners, const float *texcoords, const float *colors, const int32_t *indices,
                   int32_t count);

// Sprite runs drawn by the last tackDrawParticles call, and the index buffer's capacity.
int32_t tackParticleRuns();
int32_t tackParticleIndexCapacity();
