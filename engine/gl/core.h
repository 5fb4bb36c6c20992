// Core utilities of the engine: heap allocation that cannot fail silently, the temporary
// stack pool for per-frame and per-build scratch, whole-file reading, the shared random
// generator, the table sine and Vec3 arithmetic. Nothing here touches OpenGL; failures go
// through the fatal report of base/report.h.
#pragma once

#include <cstdint>
#include <cstdio>

struct Vec3 {
    float x, y, z;
};

// Size of the temporary pool: 32 MiB, its start aligned to 16 bytes.
constexpr uint32_t TEMP_POOL_SIZE = 33554432u;

// malloc that reports "malloc fail"; the block is released with free by its receiver.
void *tackAlloc(int32_t size);

// A block from the temporary pool, aligned to 16 bytes. tempmalloc(0) returns the aligned
// top without taking anything and serves as a mark.
void *tempmalloc(uint32_t size);
// tempmalloc for a size counted in 64 bits: a size the pool can never hold is refused with the
// pool's own report ("out of tempmalloc") before it could wrap around the 32-bit parameter.
void *tackTempAlloc(uint64_t size);
// Releases block and every block taken after it (last in, first out).
void tmpfree(void *block);
// Bytes of the pool in use (top minus start); for tests and the allocation checks.
uint32_t tackTempUsed();

// The whole file in a new heap block, without a terminator; length from tackFileSize.
void *tackLoadFile(const char *path);
// The whole file from a single open in a new heap block with one terminator byte appended;
// *length (when given) receives the bytes read, the terminator not counted.
char *tackLoadText(const char *path, int32_t *length);
// The file opened in untranslated read mode ("rb"); the caller closes it.
FILE *tackOpenFile(const char *path);
int32_t tackFileSize(const char *path);

// State of the linear congruential generator; users may save and restore it.
extern uint32_t tackRandState;
// 0..32767: the top 15 bits of the advanced state.
int tackRand();
// The advanced state divided by 4292967296: 0 up to about 1.000466.
float tackRandf();

// Sine of x turns (1.0 = one period) from a 2048-entry table with a linear blend.
float tackSin(float x);

Vec3 tackVecAdd(const Vec3 &a, const Vec3 &b);
Vec3 tackVecSub(const Vec3 &a, const Vec3 &b);
Vec3 tackVecMul(const Vec3 &a, const Vec3 &b);
