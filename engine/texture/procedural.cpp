// Stand-in until the procedural generators land: single-colour textures only.
#include "engine/texture/procedural.h"

#include <cstdlib>

#include "engine/gl/core.h"
#include "shell/app.h"

Texture *tackSolidTexture(int32_t width, int32_t height, int r, int g, int b, int a, uint32_t flags) {
    Texture *texture = static_cast<Texture *>(tackAlloc(sizeof(Texture)));
    *texture = {0, 1, 1, 1, width, height, flags};
    uint8_t *pixels = static_cast<uint8_t *>(tackAlloc(width * height * 4));
    for (int i = 0; i < width * height; i++) {
        pixels[i * 4] = static_cast<uint8_t>(r);
        pixels[i * 4 + 1] = static_cast<uint8_t>(g);
        pixels[i * 4 + 2] = static_cast<uint8_t>(b);
        pixels[i * 4 + 3] = static_cast<uint8_t>(a);
    }
    glGenTextures(1, &texture->id);
    glBindTexture(GL_TEXTURE_2D, texture->id);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    tackLoadingStep();
    std::free(pixels);
    return texture;
}
