// Reading textures back in the tests' GL context.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/gl/glprocs.h"

using Rgba = std::array<uint8_t, 4>;

inline GLint levelParameter(GLenum target, int level, GLenum name) {
    GLint value = 0;
    glGetTexLevelParameteriv(target, level, name, &value);
    return value;
}

// Levels present on the bound texture, counted from 0 until a level has no width.
inline int levelCount(GLenum target = GL_TEXTURE_2D) {
    int level = 0;
    while (level < 16 && levelParameter(target, level, GL_TEXTURE_WIDTH) > 0) level++;
    return level;
}

// RGBA8 pixels of one level of the bound texture, row 0 first.
inline std::vector<uint8_t> readLevel(int level, GLenum target = GL_TEXTURE_2D) {
    GLint depth = levelParameter(target, level, GL_TEXTURE_DEPTH);
    size_t size = static_cast<size_t>(levelParameter(target, level, GL_TEXTURE_WIDTH)) *
                  levelParameter(target, level, GL_TEXTURE_HEIGHT) * (depth > 1 ? depth : 1) * 4;
    std::vector<uint8_t> pixels(size);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
