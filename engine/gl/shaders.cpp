// Shader programs: loading, compiling, linking and sampler binding.
#include "engine/gl/shaders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/report.h"
#include "engine/gl/core.h"
#include "engine/gl/render_state.h" // tackTexParams

namespace {

// The driver's messages of the last failed compile and link.
char compileLog[SHADER_LOG_SIZE];
char linkLog[SHADER_LOG_SIZE];

// Composes prefix, newline and text into buffer; false when the result would not fit.
bool composeSource(char *buffer, const char *prefix, const char *text) {
    size_t prefixLength = std::strlen(prefix), textLength = std::strlen(text);
    if (prefixLength + 1 + textLength + 1 > SHADER_SOURCE_MAX) return false;
    std::memcpy(buffer, prefix, prefixLength);
    buffer[prefixLength] = '\n';
    std::memcpy(buffer + prefixLength + 1, text, textLength + 1);
    return true;
}

} // namespace

GLhandleARB tackCompileShader(GLenum type, const char *name, const char *text) {
    GLhandleARB shader = glCreateShaderObjectARB(type);
    glShaderSourceARB(shader, 1, &text, nullptr);
    glCompileShaderARB(shader);
    GLint compiled = 0;
    glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
    if (!compiled) {
        compileLog[0] = '\0';
        glGetInfoLogARB(shader, SHADER_LOG_SIZE, nullptr, compileLog);
        tackFatalf("Error compiling shader %s [%s]: %s", name, type == GL_VERTEX_SHADER_ARB ? "VS" : "FS", compileLog);
    }
    return shader;
}

ShaderProgram tackLinkProgram(const char *name, const char *vsText, const char *fsText, const char *prefix) {
    ShaderProgram program = glCreateProgramObjectARB();
    char *vsSource = static_cast<char *>(tackAlloc(SHADER_SOURCE_MAX));
    char *fsSource = static_cast<char *>(tackAlloc(SHADER_SOURCE_MAX));
    if (!vsSource || !fsSource) {
        std::free(vsSource);
        std::free(fsSource);
        return 0;
    }
    // A source too large for its buffer is refused instead of being cut or overrun.
    if (!composeSource(vsSource, prefix, vsText)) {
        tackFatalf("Error compiling shader %s [%s]: source larger than %u bytes", name, "VS",
                   static_cast<unsigned>(SHADER_SOURCE_MAX));
        vsSource[0] = '\0';
    }
    if (!composeSource(fsSource, prefix, fsText)) {
        tackFatalf("Error compiling shader %s [%s]: source larger than %u bytes", name, "FS",
                   static_cast<unsigned>(SHADER_SOURCE_MAX));
        fsSource[0] = '\0';
    }
    glAttachObjectARB(program, tackCompileShader(GL_VERTEX_SHADER_ARB, name, vsSource));
    glAttachObjectARB(program, tackCompileShader(GL_FRAGMENT_SHADER_ARB, name, fsSource));
    std::free(vsSource);
    std::free(fsSource);
    glLinkProgramARB(program);
    GLint linked = 0;
    glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &linked);
    if (linked) return program;
    linkLog[0] = '\0';
    glGetInfoLogARB(program, SHADER_LOG_SIZE, nullptr, linkLog);
    tackFatalf("Error linking shader %s\n%s", name, linkLog);
    // Only a returning report gets here; the failed attempt's objects are of no further use.
    tackDeleteProgram(program);
    return 0;
}

void tackDeleteProgram(ShaderProgram program) {
    if (program == 0) return;
    GLhandleARB shaders[2];
    GLsizei count = 0;
    glGetAttachedObjectsARB(program, 2, &count, shaders);
    // A shader still attached is only flagged here and goes with the program below.
    for (GLsizei i = 0; i < count; i++) glDeleteObjectARB(shaders[i]);
    glDeleteObjectARB(program);
}

ShaderProgram tackLoadShader(const char *name, const char *vsPath, const char *fsPath, const char *prefix) {
    for (;;) {
        char *vsText = tackLoadText(vsPath, nullptr);
        char *fsText = tackLoadText(fsPath, nullptr);
        bool haveBoth = vsText && fsText;
        ShaderProgram program = haveBoth ? tackLinkProgram(name, vsText, fsText, prefix) : 0;
        std::free(vsText);
        std::free(fsText);
        // Only a returning report (the developer override) comes back here: the files may
        // have been corrected while the box was open, so read them again. Without them there
        // is nothing to retry.
        if (program || !haveBoth) return program;
    }
}

ShaderProgram tackReloadShader(const char *name, const char *vsPath, const char *fsPath, const char *prefix) {
    char *vsText = tackLoadText(vsPath, nullptr);
    char *fsText = tackLoadText(fsPath, nullptr);
    ShaderProgram program = vsText && fsText ? tackLinkProgram(name, vsText, fsText, prefix) : 0;
    std::free(vsText);
    std::free(fsText);
    return program;
}

void tackBindSampler(ShaderProgram program, const char *uniform, GLuint texture, int unit, GLenum target,
                     uint32_t flags) {
    glUniform1iARB(glGetUniformLocationARB(program, uniform), unit);
    GLenum unitEnum = unit >= 0 && unit <= 7 ? GL_TEXTURE0_ARB + unit : GL_TEXTURE0_ARB;
    glClientActiveTextureARB(unitEnum);
    glActiveTextureARB(unitEnum);
    glEnable(target);
    glBindTexture(target, texture);
    tackTexParams(flags);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}
