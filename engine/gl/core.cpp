// Core utilities: allocation, the temporary pool, files, random numbers, table sine, Vec3.
#include "engine/gl/core.h"

#include <cmath>
#include <cstdlib>

#include "base/report.h"

namespace {

constexpr int SINE_TABLE_SIZE = 2048;

// The pool and its top; written only by tempmalloc and tmpfree.
alignas(16) unsigned char tempPool[TEMP_POOL_SIZE];
unsigned char *tempTop = tempPool;

// Filled on the first call of tackSin.
float sineTable[SINE_TABLE_SIZE];
bool sineTableFilled = false;

// Every file read by the engine is opened here so that the failure message is one.
FILE *openOrReport(const char *path) {
    FILE *file = std::fopen(path, "rb");
    if (!file) tackFatalf("error opening file: %s", path);
    return file;
}

} // namespace

uint32_t tackRandState = 0;

void *tackAlloc(int32_t size) {
    // A negative size is refused like a failed malloc instead of becoming a huge request.
    void *block = size >= 0 ? std::malloc(static_cast<size_t>(size)) : nullptr;
    if (!block) tackFatal("malloc fail");
    return block;
}

void *tempmalloc(uint32_t size) {
    uintptr_t top = reinterpret_cast<uintptr_t>(tempTop);
    top += (0u - top) & 15u;
    tempTop = reinterpret_cast<unsigned char *>(top);
    uint32_t freeBytes = static_cast<uint32_t>((tempPool + TEMP_POOL_SIZE) - tempTop);
    if (freeBytes < size) {
        tackFatal("out of tempmalloc");
        return nullptr;
    }
    void *block = tempTop;
    tempTop += size;
    return block;
}

void *tackTempAlloc(uint64_t size) {
    if (size > TEMP_POOL_SIZE) {
        tackFatal("out of tempmalloc");
        return nullptr;
    }
    return tempmalloc(static_cast<uint32_t>(size));
}

void tmpfree(void *block) {
    unsigned char *at = static_cast<unsigned char *>(block);
    // After a returning report the top stays where it was: a block that is not below the
    // top (or not in the pool at all) never moves it.
    if (at > tempTop || at < tempPool) {
        tackFatal("tmpfree error");
        return;
    }
    tempTop = at;
}

uint32_t tackTempUsed() { return static_cast<uint32_t>(tempTop - tempPool); }

void *tackLoadFile(const char *path) {
    FILE *file = openOrReport(path);
    if (!file) return nullptr;
    std::fseek(file, 0, SEEK_END);
    long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (length < 0 || length > INT32_MAX) length = 0;
    void *block = tackAlloc(static_cast<int32_t>(length));
    if (block && length > 0 && std::fread(block, static_cast<size_t>(length), 1, file) != 1) {
        // A short read leaves the tail zeroed rather than uninitialised.
        std::fseek(file, 0, SEEK_SET);
        size_t got = std::fread(block, 1, static_cast<size_t>(length), file);
        for (long i = static_cast<long>(got); i < length; i++) static_cast<char *>(block)[i] = 0;
    }
    std::fclose(file);
    return block;
}

char *tackLoadText(const char *path, int32_t *length) {
    if (length) *length = 0;
    FILE *file = openOrReport(path);
    if (!file) return nullptr;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (size < 0 || size >= INT32_MAX) size = 0;
    char *text = static_cast<char *>(tackAlloc(static_cast<int32_t>(size) + 1));
    if (!text) {
        std::fclose(file);
        return nullptr;
    }
    // A file that shrank since its length was taken gives what is there; one that grew, its
    // first size bytes: the buffer is never read or written past.
    size_t got = size > 0 ? std::fread(text, 1, static_cast<size_t>(size), file) : 0;
    text[got] = '\0';
    std::fclose(file);
    if (length) *length = static_cast<int32_t>(got);
    return text;
}

FILE *tackOpenFile(const char *path) { return openOrReport(path); }

int32_t tackFileSize(const char *path) {
    FILE *file = openOrReport(path);
    if (!file) return 0;
    std::fseek(file, 0, SEEK_END);
    long length = std::ftell(file);
    std::fclose(file);
    if (length < 0 || length > INT32_MAX) return 0;
    return static_cast<int32_t>(length);
}

int tackRand() {
    tackRandState = tackRandState * 69069u + 1u;
    return static_cast<int>(tackRandState >> 17);
}

float tackRandf() {
    tackRandState = tackRandState * 69069u + 1u;
    return static_cast<float>(static_cast<double>(tackRandState) * 2.3293911438173694e-10);
}

float tackSin(float x) {
    if (!sineTableFilled) {
        for (int k = 0; k < SINE_TABLE_SIZE; k++)
            sineTable[k] = static_cast<float>(std::sin(k * (1.0 / 2048.0) * M_PI * 2.0));
        sineTableFilled = true;
    }
    long double c = static_cast<long double>(x) * 2048.0L;
    // Out-of-range angles would overflow the conversion; the table has no answer for them.
    if (!(c > -2147483647.0L && c < 2147483647.0L)) return 0.0f;
    int32_t i = static_cast<int32_t>(c);
    long double w = c - i;
    return static_cast<float>((1.0L - w) * sineTable[i & 2047] + w * sineTable[(i + 1) & 2047]);
}

Vec3 tackVecAdd(const Vec3 &a, const Vec3 &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 tackVecSub(const Vec3 &a, const Vec3 &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 tackVecMul(const Vec3 &a, const Vec3 &b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
