// The WebGL2 calls under the layer, under the names the browser runtime gives them beside
// the plain GL names (which the layer itself defines).
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

extern "C" {
// Declares the calls that act on the current WebGL2 context, with C linkage so the names match the
// runtime's symbols. Many of them work on whatever is bound, so order matters: an object is
// generated, bound and then given storage, and shaders are compiled, attached and linked before
// the program is used. Uniform setters address the program in use, and draws take the state
// standing at that moment.
void emscripten_glEnable(GLenum cap);
void emscripten_glDisable(GLenum cap);
void emscripten_glBlendFunc(GLenum s, GLenum d);
void emscripten_glDepthFunc(GLenum f);
// Clears obey this mask too: with depth writes off, glClear leaves the depth buffer alone.
void emscripten_glDepthMask(GLboolean m);
// Also limits which channels a colour clear changes.
void emscripten_glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a);
void emscripten_glCullFace(GLenum m);
void emscripten_glFrontFace(GLenum m);
void emscripten_glPolygonOffset(GLfloat f, GLfloat u);
void emscripten_glStencilFunc(GLenum f, GLint r, GLuint m);
void emscripten_glStencilOp(GLenum a, GLenum b, GLenum c);
void emscripten_glViewport(GLint x, GLint y, GLsizei w, GLsizei h);
void emscripten_glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
// The ES form takes a float, where desktop glClearDepth takes a double.
void emscripten_glClearDepthf(GLfloat d);
void emscripten_glClear(GLbitfield m);
void emscripten_glFinish();
void emscripten_glFlush();
// Reading an error also resets it, so a check reports whatever went wrong since the previous
// check.
GLenum emscripten_glGetError();
void emscripten_glGetIntegerv(GLenum p, GLint *v);
void emscripten_glGetFloatv(GLenum p, GLfloat *v);
const GLubyte *emscripten_glGetString(GLenum p);
void emscripten_glHint(GLenum t, GLenum m);
// Row alignment is 4 unless set otherwise: three RGB pixels take 9 bytes, but the next row starts
// at byte 12.
void emscripten_glPixelStorei(GLenum p, GLint v);
// Has to wait for pending drawing to finish, so it is costly inside a frame.
void emscripten_glReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void *p);
void emscripten_glReadBuffer(GLenum b);
// Entry i receives the fragment output at location i. For a framebuffer object, it must be colour
// attachment i or GL_NONE.
void emscripten_glDrawBuffers(GLsizei n, const GLenum *b);

void emscripten_glGenTextures(GLsizei n, GLuint *t);
void emscripten_glDeleteTextures(GLsizei n, const GLuint *t);
void emscripten_glBindTexture(GLenum target, GLuint t);
// Takes GL_TEXTURE0 + i, while the sampler uniform takes plain i.
void emscripten_glActiveTexture(GLenum unit);
void emscripten_glTexParameteri(GLenum target, GLenum p, GLint v);
// ES accepts only fixed combinations of internal format, format and type. Null pixels reserve the
// level without uploading an image.
void emscripten_glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                             GLenum format, GLenum type, const void *pixels);
void emscripten_glTexImage3D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLsizei d,
                             GLint border, GLenum format, GLenum type, const void *pixels);
// Copies from the read framebuffer into the slice at depth zo.
void emscripten_glCopyTexSubImage3D(GLenum target, GLint level, GLint xo, GLint yo, GLint zo, GLint x, GLint y,
                                    GLsizei w, GLsizei h);
void emscripten_glGenerateMipmap(GLenum target);

void emscripten_glGenFramebuffers(GLsizei n, GLuint *f);
void emscripten_glDeleteFramebuffers(GLsizei n, const GLuint *f);
// Name 0 selects the default framebuffer, which is the canvas.
void emscripten_glBindFramebuffer(GLenum target, GLuint f);
GLboolean emscripten_glIsFramebuffer(GLuint f);
// Anything but GL_FRAMEBUFFER_COMPLETE means that drawing to it raises an error.
GLenum emscripten_glCheckFramebufferStatus(GLenum target);
void emscripten_glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textarget, GLuint t, GLint level);
// Attaches a single slice of a 3D or array texture, which the 2D call cannot do.
void emscripten_glFramebufferTextureLayer(GLenum target, GLenum attachment, GLuint t, GLint level, GLint layer);
void emscripten_glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum rbtarget, GLuint rb);
void emscripten_glGetFramebufferAttachmentParameteriv(GLenum target, GLenum attachment, GLenum p, GLint *v);
void emscripten_glGenRenderbuffers(GLsizei n, GLuint *r);
void emscripten_glDeleteRenderbuffers(GLsizei n, const GLuint *r);
void emscripten_glBindRenderbuffer(GLenum target, GLuint r);
// A name that was generated but never bound does not count as a renderbuffer yet.
GLboolean emscripten_glIsRenderbuffer(GLuint r);
void emscripten_glRenderbufferStorage(GLenum target, GLenum format, GLsizei w, GLsizei h);
void emscripten_glGetRenderbufferParameteriv(GLenum target, GLenum p, GLint *v);

void emscripten_glGenBuffers(GLsizei n, GLuint *b);
void emscripten_glDeleteBuffers(GLsizei n, const GLuint *b);
// The element array binding belongs to the bound vertex array object; the array buffer binding
// does not.
void emscripten_glBindBuffer(GLenum target, GLuint b);
void emscripten_glBufferData(GLenum target, GLsizeiptr size, const void *data, GLenum usage);
// Overwrites part of existing storage and cannot grow it, so glBufferData has to come first.
void emscripten_glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void *data);
void emscripten_glGenVertexArrays(GLsizei n, GLuint *a);
void emscripten_glBindVertexArray(GLuint a);
void emscripten_glEnableVertexAttribArray(GLuint i);
void emscripten_glDisableVertexAttribArray(GLuint i);
// Records the buffer bound to GL_ARRAY_BUFFER at this moment, with p as a byte offset into it.
void emscripten_glVertexAttribPointer(GLuint i, GLint size, GLenum type, GLboolean norm, GLsizei stride,
                                      const void *p);
// The value used for every vertex while the attribute's array is disabled.
void emscripten_glVertexAttrib4f(GLuint i, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
// With an element buffer bound, indices is a byte offset: starting at the seventh 16-bit index
// means 12.
void emscripten_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void *indices);
void emscripten_glDrawArrays(GLenum mode, GLint first, GLsizei count);

GLuint emscripten_glCreateShader(GLenum type);
// A null len means that each string ends at its zero byte.
void emscripten_glShaderSource(GLuint s, GLsizei n, const GLchar *const *src, const GLint *len);
void emscripten_glCompileShader(GLuint s);
void emscripten_glGetShaderiv(GLuint s, GLenum p, GLint *v);
void emscripten_glGetShaderInfoLog(GLuint s, GLsizei max, GLsizei *len, GLchar *log);
// A shader still attached to a program is only marked, and goes once it is detached.
void emscripten_glDeleteShader(GLuint s);
GLuint emscripten_glCreateProgram();
void emscripten_glAttachShader(GLuint p, GLuint s);
void emscripten_glDetachShader(GLuint p, GLuint s);
// Linking again resets the uniforms to zero and makes earlier locations stale, so both must be
// fetched and set anew.
void emscripten_glLinkProgram(GLuint p);
void emscripten_glValidateProgram(GLuint p);
void emscripten_glUseProgram(GLuint p);
void emscripten_glDeleteProgram(GLuint p);
void emscripten_glGetProgramiv(GLuint p, GLenum pn, GLint *v);
void emscripten_glGetProgramInfoLog(GLuint p, GLsizei max, GLsizei *len, GLchar *log);
void emscripten_glGetAttachedShaders(GLuint p, GLsizei max, GLsizei *count, GLuint *s);
// Gives -1 for a name the linked program does not use; setting location -1 is silently ignored.
GLint emscripten_glGetUniformLocation(GLuint p, const GLchar *name);
void emscripten_glGetActiveUniform(GLuint p, GLuint i, GLsizei max, GLsizei *len, GLint *size, GLenum *type,
                                   GLchar *name);
void emscripten_glGetUniformfv(GLuint p, GLint l, GLfloat *v);
void emscripten_glGetUniformiv(GLuint p, GLint l, GLint *v);
void emscripten_glGetShaderSource(GLuint s, GLsizei max, GLsizei *len, GLchar *src);
void emscripten_glUniform1f(GLint l, GLfloat a);
void emscripten_glUniform2f(GLint l, GLfloat a, GLfloat b);
void emscripten_glUniform3f(GLint l, GLfloat a, GLfloat b, GLfloat c);
void emscripten_glUniform4f(GLint l, GLfloat a, GLfloat b, GLfloat c, GLfloat d);
// Sampler uniforms are set through the integer calls, with the texture unit's number.
void emscripten_glUniform1i(GLint l, GLint a);
void emscripten_glUniform2i(GLint l, GLint a, GLint b);
void emscripten_glUniform3i(GLint l, GLint a, GLint b, GLint c);
void emscripten_glUniform4i(GLint l, GLint a, GLint b, GLint c, GLint d);
void emscripten_glUniform1fv(GLint l, GLsizei n, const GLfloat *v);
void emscripten_glUniform2fv(GLint l, GLsizei n, const GLfloat *v);
void emscripten_glUniform3fv(GLint l, GLsizei n, const GLfloat *v);
// n counts vectors, not floats: n = 2 reads eight floats.
void emscripten_glUniform4fv(GLint l, GLsizei n, const GLfloat *v);
void emscripten_glUniform1iv(GLint l, GLsizei n, const GLint *v);
void emscripten_glUniform2iv(GLint l, GLsizei n, const GLint *v);
void emscripten_glUniform3iv(GLint l, GLsizei n, const GLint *v);
void emscripten_glUniform4iv(GLint l, GLsizei n, const GLint *v);
void emscripten_glUniformMatrix2fv(GLint l, GLsizei n, GLboolean t, const GLfloat *v);
// Nine floats per matrix, by columns when t is false, which is the layout mat4NormalMatrix writes.
void emscripten_glUniformMatrix3fv(GLint l, GLsizei n, GLboolean t, const GLfloat *v);
void emscripten_glUniformMatrix4fv(GLint l, GLsizei n, GLboolean t, const GLfloat *v);
}
