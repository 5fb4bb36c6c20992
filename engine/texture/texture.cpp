// Binding for fixed-function drawing, texture matrices and the blocks for GLU's mipmap builder.
#include "engine/texture/texture.h"

#include <cstdlib>
#include <cstring>

#include "base/loading.h"
#include "base/report.h"
#include "engine/gl/core.h"
#include "engine/texture/procedural.h" // tackBuildMipmaps

namespace {

// GL_TEXTURE1..3 for units 1..3, GL_TEXTURE0 for anything else.
GLenum unitEnum(int unit) { return unit >= 1 && unit <= 3 ? GL_TEXTURE0_ARB + unit : GL_TEXTURE0_ARB; }

} // namespace

// Returns with unit 0 active and GL_MODELVIEW current, whatever was set before. Unit 0's texture
// matrix is replaced rather than pushed, so tackTexScale and tackTexTranslate on that unit have to
// follow the bind.
void tackBindTexture(const Texture *texture, uint32_t flags) {
    if (!texture) {
        tackFatal("error: NULL texture");
        return;
    }
    // glDisable acts on the active unit alone, so each upper unit is selected in turn; one left
    // enabled by multitexturing would still blend into the next draw.
    for (int unit = 3; unit >= 1; unit--) {
        glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture->id);
    tackTexParams(flags | texture->flags);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const GLfloat white[4] = {1, 1, 1, 1};
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, white);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(texture->scaleS, texture->scaleT, texture->scaleR);
    glMatrixMode(GL_MODELVIEW);
}

void tackTexScale(int unit, float x, float y, float z) {
    GLint mode = GL_MODELVIEW;
    // The caller's matrix mode is read first and put back at the end, so this can be called in the
    // middle of modelview work.
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_TEXTURE);
    glActiveTextureARB(unitEnum(unit));
    glScalef(x, y, z);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glMatrixMode(static_cast<GLenum>(mode));
}

void tackTexTranslate(int unit, float x, float y, float z) {
    GLint mode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    glMatrixMode(GL_TEXTURE);
    glActiveTextureARB(unitEnum(unit));
    // Multiplies onto the unit's current matrix, so earlier scales apply to the offset: after a
    // scale of 2, a translation of 0.5 turns s into 2s + 1.
    glTranslatef(x, y, z);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glMatrixMode(static_cast<GLenum>(mode));
}

int32_t tackGluImageBytes(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return -1;
    // The extra width is the slack row: 4 x 3 gives (12 + 4) * 4 = 64 bytes.
    int64_t bytes = (static_cast<int64_t>(width) * height + width) * 4;
    return bytes > INT32_MAX ? -1 : static_cast<int32_t>(bytes);
}

void tackGluMipmaps(int32_t width, int32_t height, uint8_t *pixels) {
    // For a 4 x 3 image this clears bytes 48 to 63.
    std::memset(pixels + static_cast<size_t>(width) * height * 4, 0, static_cast<size_t>(width) * 4);
    gluBuild2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
}

Texture *tackTextureRecord(int32_t width, int32_t height, uint32_t flags) {
    Texture *texture = static_cast<Texture *>(tackAlloc(sizeof(Texture)));
    if (texture) *texture = {0, 1, 1, 1, width, height, flags};
    return texture;
}

Texture *tackUploadTexture(Texture *texture, uint8_t *pixels, bool engineMipmaps) {
    glGenTextures(1, &texture->id);
    glBindTexture(GL_TEXTURE_2D, texture->id);
    bool built = true;
    if (texture->flags & TACK_NOMIPMAP)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->width, texture->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels);
    else if (engineMipmaps)
        built = tackBuildMipmaps(texture->width, texture->height, pixels);
    else
        tackGluMipmaps(texture->width, texture->height, pixels);
    // GL copied the image during the upload, so the buffer is released here for success and
    // failure alike.
    std::free(pixels);
    if (!built) {
        glDeleteTextures(1, &texture->id);
        std::free(texture);
        return nullptr;
    }
    tackLoadingStep();
    return texture;
}
