// GLSL programs from a vertex-shader file and a fragment-shader file through the ARB
// shader-object interface, with compile and link reports, and the binding of a texture to a
// sampler uniform. Uniforms are set by name at every use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/gl/glprocs.h"

typedef GLhandleARB ShaderProgram;

// Composed stage sources (prefix, newline, file text) must fit this, terminator included.
constexpr size_t SHADER_SOURCE_MAX = 10000;
constexpr size_t SHADER_LOG_SIZE = 1024;

// Reads both files, links; under the developer override a failed link reads them again.
ShaderProgram tackLoadShader(const char *name, const char *vsPath, const char *fsPath, const char *prefix);
// 0 after a reported link failure.
ShaderProgram tackLinkProgram(const char *name, const char *vsText, const char *fsText, const char *prefix);
// One attempt at a program from its two files, for programs that reload shaders while they
// run: the reports go out as in tackLoadShader, but a failure (a sink that returns) gives 0
// with the attempt's objects deleted instead of reading the files again.
ShaderProgram tackReloadShader(const char *name, const char *vsPath, const char *fsPath, const char *prefix);
// Deletes a program and the shader objects attached to it.
void tackDeleteProgram(ShaderProgram program);
GLhandleARB tackCompileShader(GLenum type, const char *name, const char *text);
// Writes unit into the sampler uniform and binds texture on that unit (unit 0 for numbers
// outside 0..7) with the texture flags; the unit stays active.
void tackBindSampler(ShaderProgram program, const char *uniform, GLuint texture, int unit, GLenum target,
                     uint32_t flags);
