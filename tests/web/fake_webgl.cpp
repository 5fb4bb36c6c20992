// A stand-in for the browser's WebGL2 under the GL layer, for its tests on the host: every
// call is logged by name, and what the tests look at (draws and the data they use,
// buffers, textures, capabilities, programs and uniforms) is kept as WebGL2 would keep it.
#include "fake_webgl.h"

#include <cstring>

// One global object holds the whole state because the C entry points take no context argument. The
// current program and the array and element buffer bindings live here too, so uniform, buffer,
// attribute and draw calls depend on which bind or use call came before them.
FakeWebGL fake;

// Assigning a fresh object resets logs, bindings, stored data and the name counter in one step.
// Names and uniform locations obtained before this call must not be used after it, as the same
// numbers can be handed out again.
void FakeWebGL::clear() { *this = FakeWebGL(); }

extern "C" {
// Shaders, programs, buffers, textures, framebuffers, renderbuffers and vertex arrays all take
// names from this one counter, so a name is unique across kinds: a shader made first and a program
// made next get consecutive numbers.
GLuint emscripten_glCreateShader(GLenum) { fake.calls.push_back("glCreateShader"); return fake.nextName++; }
GLuint emscripten_glCreateProgram() { fake.calls.push_back("glCreateProgram"); return fake.nextName++; }
// The n pieces are joined in order into one string, and a second call for the same shader replaces
// the text. The length array is ignored, so each piece is read up to its terminating null.
void emscripten_glShaderSource(GLuint s, GLsizei n, const GLchar *const *src, const GLint *) {
    fake.calls.push_back("glShaderSource");
    std::string text;
    for (GLsizei k = 0; k < n; k++) text += src[k];
    fake.shaderSources[s] = text;
}
// The answer is 1 for whatever is asked, so a compile status check passes whether or not
// glCompileShader ran. The program query below does the same for linking.
void emscripten_glGetShaderiv(GLuint, GLenum, GLint *v) { *v = 1; }
void emscripten_glGetProgramiv(GLuint, GLenum, GLint *v) { *v = 1; }
void emscripten_glGetShaderInfoLog(GLuint, GLsizei max, GLsizei *len, GLchar *log) {
    // An empty log still needs room for its terminator, so nothing is written when max is 0. The
    // length pointer is optional and may be null.
    if (max > 0) log[0] = 0;
    if (len) *len = 0;
}
void emscripten_glGetProgramInfoLog(GLuint, GLsizei max, GLsizei *len, GLchar *log) {
    if (max > 0) log[0] = 0;
    if (len) *len = 0;
}
// A location belongs to a program and name pair: the first request assigns a number and later ones
// return the same number. Any name is found, even one that no shader source declares, so -1 is
// never returned.
GLint emscripten_glGetUniformLocation(GLuint program, const GLchar *name) {
    auto key = std::make_pair(program, std::string(name));
    auto found = fake.locations.find(key);
    if (found != fake.locations.end()) return found->second;
    // The size is read before the new entry goes in, so locations run 1, 2, 3 across all programs.
    // If two names in program 3 took 1 and 2, the first name asked for in program 4 gets 3.
    GLint location = static_cast<GLint>(fake.locations.size()) + 1;
    fake.locations[key] = location;
    return location;
}
void emscripten_glUseProgram(GLuint p) { fake.calls.push_back("glUseProgram"); fake.program = p; }
// Values are filed under the program in use at this moment, so glUseProgram has to come first.
// Each matrix is 16 floats, so n = 2 stores 32, replacing what that location held. The transpose
// flag is not kept.
void emscripten_glUniformMatrix4fv(GLint l, GLsizei n, GLboolean, const GLfloat *v) {
    fake.uniformFloats[{fake.program, l}].assign(v, v + 16 * n);
}
void emscripten_glUniform1i(GLint l, GLint a) { fake.uniformInts[{fake.program, l}] = a; }
// A single float goes into the same map as matrices and vec4 arrays, as a vector of length 1.
// Integers have a map of their own.
void emscripten_glUniform1f(GLint l, GLfloat a) { fake.uniformFloats[{fake.program, l}] = {a}; }
void emscripten_glUniform4fv(GLint l, GLsizei n, const GLfloat *v) {
    fake.uniformFloats[{fake.program, l}].assign(v, v + 4 * n);
}
void emscripten_glGenBuffers(GLsizei n, GLuint *b) { for (GLsizei k = 0; k < n; k++) b[k] = fake.nextName++; }
void emscripten_glGenTextures(GLsizei n, GLuint *t) { for (GLsizei k = 0; k < n; k++) t[k] = fake.nextName++; }
void emscripten_glGenFramebuffers(GLsizei n, GLuint *f) { for (GLsizei k = 0; k < n; k++) f[k] = fake.nextName++; }
void emscripten_glGenRenderbuffers(GLsizei n, GLuint *r) { for (GLsizei k = 0; k < n; k++) r[k] = fake.nextName++; }
void emscripten_glGenVertexArrays(GLsizei n, GLuint *a) { for (GLsizei k = 0; k < n; k++) a[k] = fake.nextName++; }
// Any target other than GL_ARRAY_BUFFER counts as the element buffer. The two bindings are global
// rather than held per vertex array, since glBindVertexArray only logs.
void emscripten_glBindBuffer(GLenum target, GLuint b) {
    if (target == GL_ARRAY_BUFFER) fake.arrayBuffer = b;
    else fake.elementBuffer = b;
}
// The bytes are copied into the buffer bound to the target, so the caller may reuse its memory
// afterwards. Old contents and size are replaced as a whole.
void emscripten_glBufferData(GLenum target, GLsizeiptr size, const void *data, GLenum) {
    GLuint b = target == GL_ARRAY_BUFFER ? fake.arrayBuffer : fake.elementBuffer;
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    fake.buffers[b].assign(bytes, bytes + size);
}
void emscripten_glVertexAttribPointer(GLuint i, GLint size, GLenum, GLboolean, GLsizei stride, const void *p) {
    // The attribute remembers the array buffer bound now, as in GL, so binding another one later
    // does not redirect it. The pointer argument is really a byte offset into that buffer.
    fake.attributes[i].buffer = fake.arrayBuffer;
    fake.attributes[i].size = size;
    fake.attributes[i].stride = stride;
    fake.attributes[i].offset = reinterpret_cast<size_t>(p);
}
void emscripten_glEnableVertexAttribArray(GLuint i) { fake.attributes[i].enabled = true; }
void emscripten_glDisableVertexAttribArray(GLuint i) { fake.attributes[i].enabled = false; }
// The constant is stored beside the array settings, not over them. The enabled flag tells which of
// the two applies to a draw.
void emscripten_glVertexAttrib4f(GLuint i, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    FakeAttribute &a = fake.attributes[i];
    a.constant[0] = x, a.constant[1] = y, a.constant[2] = z, a.constant[3] = w;
}
// Draws go to their own list and not into the call log, so their order is known only among
// themselves.
void emscripten_glDrawElements(GLenum mode, GLsizei count, GLenum, const void *) {
    FakeDraw draw{mode, count, fake.program, {}, {}};
    const std::vector<unsigned char> &bytes = fake.buffers[fake.elementBuffer];
    draw.indices.resize(count);
    // Indices are taken as 32-bit values from the start of the element buffer, since the type and
    // offset arguments are ignored. The buffer must hold at least count * 4 bytes: 6 indices need
    // 24.
    std::memcpy(draw.indices.data(), bytes.data(), count * 4u);
    // The attributes are copied by value, so later pointer or enable calls leave this record
    // alone. Vertex bytes are not copied, only the buffer's name, so they must be read before that
    // buffer is refilled or deleted.
    std::memcpy(draw.attributes, fake.attributes, sizeof draw.attributes);
    fake.draws.push_back(draw);
}
void emscripten_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    FakeDraw draw{mode, count, fake.program, {}, {}};
    // The implied indices are written out, so both kinds of draw can be read the same way: first =
    // 4 and count = 3 gives 4, 5, 6.
    for (GLsizei k = 0; k < count; k++) draw.indices.push_back(static_cast<GLuint>(first + k));
    std::memcpy(draw.attributes, fake.attributes, sizeof draw.attributes);
    fake.draws.push_back(draw);
}
void emscripten_glTexImage2D(GLenum, GLint level, GLint internal, GLsizei w, GLsizei h, GLint, GLenum format,
                             GLenum type, const void *) {
    // Uploads are listed in call order without a texture name, as glBindTexture keeps no binding.
    // The pixels are dropped; only level, formats, size and type remain.
    fake.textureImages.push_back({level, internal, w, h, format, type});
}
// The key is the parameter alone, so the last value set for any texture wins.
void emscripten_glTexParameteri(GLenum, GLenum p, GLint v) { fake.textureParameters[p] = v; }
// A capability that was never touched has no entry, which differs from one that was disabled and
// holds false.
void emscripten_glEnable(GLenum cap) { fake.capabilities[cap] = true; }
void emscripten_glDisable(GLenum cap) { fake.capabilities[cap] = false; }
void emscripten_glBlendFunc(GLenum s, GLenum d) { fake.blend[0] = s, fake.blend[1] = d; }
// A loop that drains errors until GL_NO_ERROR ends on its first check.
GLenum emscripten_glGetError() { return GL_NO_ERROR; }
// Only one integer is written, and it is 0 for every query, limits included.
void emscripten_glGetIntegerv(GLenum, GLint *v) { *v = 0; }
const GLubyte *emscripten_glGetString(GLenum) { return reinterpret_cast<const GLubyte *>("OpenGL ES 3.0 (fake)"); }
// Only the format of the latest call is kept.
void emscripten_glRenderbufferStorage(GLenum, GLenum format, GLsizei, GLsizei) { fake.renderbufferFormat = format; }

// Calls the tests only count.
void emscripten_glDepthFunc(GLenum) { fake.calls.push_back("glDepthFunc"); }
void emscripten_glDepthMask(GLboolean) { fake.calls.push_back("glDepthMask"); }
void emscripten_glColorMask(GLboolean, GLboolean, GLboolean, GLboolean) { fake.calls.push_back("glColorMask"); }
void emscripten_glCullFace(GLenum) { fake.calls.push_back("glCullFace"); }
void emscripten_glFrontFace(GLenum) { fake.calls.push_back("glFrontFace"); }
void emscripten_glPolygonOffset(GLfloat, GLfloat) { fake.calls.push_back("glPolygonOffset"); }
void emscripten_glStencilFunc(GLenum, GLint, GLuint) { fake.calls.push_back("glStencilFunc"); }
void emscripten_glStencilOp(GLenum, GLenum, GLenum) { fake.calls.push_back("glStencilOp"); }
void emscripten_glViewport(GLint, GLint, GLsizei, GLsizei) { fake.calls.push_back("glViewport"); }
void emscripten_glClearColor(GLfloat, GLfloat, GLfloat, GLfloat) { fake.calls.push_back("glClearColor"); }
void emscripten_glClearDepthf(GLfloat) { fake.calls.push_back("glClearDepthf"); }
void emscripten_glClear(GLbitfield) { fake.calls.push_back("glClear"); }
void emscripten_glFinish() { fake.calls.push_back("glFinish"); }
void emscripten_glFlush() { fake.calls.push_back("glFlush"); }
// The output is left untouched, so a caller sees whatever its array held before. The other getters
// in this part that only log behave the same way.
void emscripten_glGetFloatv(GLenum, GLfloat *) { fake.calls.push_back("glGetFloatv"); }
void emscripten_glHint(GLenum, GLenum) { fake.calls.push_back("glHint"); }
void emscripten_glPixelStorei(GLenum, GLint) { fake.calls.push_back("glPixelStorei"); }
void emscripten_glReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void *) { fake.calls.push_back("glReadPixels"); }
void emscripten_glReadBuffer(GLenum) { fake.calls.push_back("glReadBuffer"); }
void emscripten_glDrawBuffers(GLsizei, const GLenum *) { fake.calls.push_back("glDrawBuffers"); }
void emscripten_glDeleteTextures(GLsizei, const GLuint *) { fake.calls.push_back("glDeleteTextures"); }
void emscripten_glBindTexture(GLenum, GLuint) { fake.calls.push_back("glBindTexture"); }
void emscripten_glActiveTexture(GLenum) { fake.calls.push_back("glActiveTexture"); }
void emscripten_glTexImage3D(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum, const void *) { fake.calls.push_back("glTexImage3D"); }
void emscripten_glCopyTexSubImage3D(GLenum, GLint, GLint, GLint, GLint, GLint, GLint, GLsizei, GLsizei) { fake.calls.push_back("glCopyTexSubImage3D"); }
void emscripten_glGenerateMipmap(GLenum) { fake.calls.push_back("glGenerateMipmap"); }
void emscripten_glDeleteFramebuffers(GLsizei, const GLuint *) { fake.calls.push_back("glDeleteFramebuffers"); }
void emscripten_glBindFramebuffer(GLenum, GLuint) { fake.calls.push_back("glBindFramebuffer"); }
GLboolean emscripten_glIsFramebuffer(GLuint) { fake.calls.push_back("glIsFramebuffer"); return 0; }
// Zero is not GL_FRAMEBUFFER_COMPLETE, so a caller that compares against it takes its incomplete
// path.
GLenum emscripten_glCheckFramebufferStatus(GLenum) { fake.calls.push_back("glCheckFramebufferStatus"); return 0; }
void emscripten_glFramebufferTexture2D(GLenum, GLenum, GLenum, GLuint, GLint) { fake.calls.push_back("glFramebufferTexture2D"); }
void emscripten_glFramebufferTextureLayer(GLenum, GLenum, GLuint, GLint, GLint) { fake.calls.push_back("glFramebufferTextureLayer"); }
void emscripten_glFramebufferRenderbuffer(GLenum, GLenum, GLenum, GLuint) { fake.calls.push_back("glFramebufferRenderbuffer"); }
void emscripten_glGetFramebufferAttachmentParameteriv(GLenum, GLenum, GLenum, GLint *) { fake.calls.push_back("glGetFramebufferAttachmentParameteriv"); }
void emscripten_glDeleteRenderbuffers(GLsizei, const GLuint *) { fake.calls.push_back("glDeleteRenderbuffers"); }
void emscripten_glBindRenderbuffer(GLenum, GLuint) { fake.calls.push_back("glBindRenderbuffer"); }
GLboolean emscripten_glIsRenderbuffer(GLuint) { fake.calls.push_back("glIsRenderbuffer"); return 0; }
void emscripten_glGetRenderbufferParameteriv(GLenum, GLenum, GLint *) { fake.calls.push_back("glGetRenderbufferParameteriv"); }
// Besides logging, this drops the stored bytes. Names without an entry are ignored, and bindings
// and attributes that refer to a deleted name keep it.
void emscripten_glDeleteBuffers(GLsizei n, const GLuint *b) {
    fake.calls.push_back("glDeleteBuffers");
    for (GLsizei k = 0; k < n; k++) fake.buffers.erase(b[k]);
}
// The bytes stored by glBufferData stay as they were.
void emscripten_glBufferSubData(GLenum, GLintptr, GLsizeiptr, const void *) { fake.calls.push_back("glBufferSubData"); }
void emscripten_glBindVertexArray(GLuint) { fake.calls.push_back("glBindVertexArray"); }
void emscripten_glCompileShader(GLuint) { fake.calls.push_back("glCompileShader"); }
void emscripten_glDeleteShader(GLuint) { fake.calls.push_back("glDeleteShader"); }
void emscripten_glAttachShader(GLuint, GLuint) { fake.calls.push_back("glAttachShader"); }
void emscripten_glDetachShader(GLuint, GLuint) { fake.calls.push_back("glDetachShader"); }
void emscripten_glLinkProgram(GLuint) { fake.calls.push_back("glLinkProgram"); }
void emscripten_glValidateProgram(GLuint) { fake.calls.push_back("glValidateProgram"); }
void emscripten_glDeleteProgram(GLuint) { fake.calls.push_back("glDeleteProgram"); }
void emscripten_glGetAttachedShaders(GLuint, GLsizei, GLsizei *, GLuint *) { fake.calls.push_back("glGetAttachedShaders"); }
void emscripten_glGetActiveUniform(GLuint, GLuint, GLsizei, GLsizei *, GLint *, GLenum *, GLchar *) { fake.calls.push_back("glGetActiveUniform"); }
void emscripten_glGetUniformfv(GLuint, GLint, GLfloat *) { fake.calls.push_back("glGetUniformfv"); }
void emscripten_glGetUniformiv(GLuint, GLint, GLint *) { fake.calls.push_back("glGetUniformiv"); }
void emscripten_glGetShaderSource(GLuint, GLsizei, GLsizei *, GLchar *) { fake.calls.push_back("glGetShaderSource"); }
// The uniform setters from here on log the call but keep no values. Those that can be read back
// are set through glUniform1i, glUniform1f, glUniform4fv and glUniformMatrix4fv.
void emscripten_glUniform2f(GLint, GLfloat, GLfloat) { fake.calls.push_back("glUniform2f"); }
void emscripten_glUniform3f(GLint, GLfloat, GLfloat, GLfloat) { fake.calls.push_back("glUniform3f"); }
void emscripten_glUniform4f(GLint, GLfloat, GLfloat, GLfloat, GLfloat) { fake.calls.push_back("glUniform4f"); }
void emscripten_glUniform2i(GLint, GLint, GLint) { fake.calls.push_back("glUniform2i"); }
void emscripten_glUniform3i(GLint, GLint, GLint, GLint) { fake.calls.push_back("glUniform3i"); }
void emscripten_glUniform4i(GLint, GLint, GLint, GLint, GLint) { fake.calls.push_back("glUniform4i"); }
void emscripten_glUniform1fv(GLint, GLsizei, const GLfloat *) { fake.calls.push_back("glUniform1fv"); }
void emscripten_glUniform2fv(GLint, GLsizei, const GLfloat *) { fake.calls.push_back("glUniform2fv"); }
void emscripten_glUniform3fv(GLint, GLsizei, const GLfloat *) { fake.calls.push_back("glUniform3fv"); }
void emscripten_glUniform1iv(GLint, GLsizei, const GLint *) { fake.calls.push_back("glUniform1iv"); }
void emscripten_glUniform2iv(GLint, GLsizei, const GLint *) { fake.calls.push_back("glUniform2iv"); }
void emscripten_glUniform3iv(GLint, GLsizei, const GLint *) { fake.calls.push_back("glUniform3iv"); }
void emscripten_glUniform4iv(GLint, GLsizei, const GLint *) { fake.calls.push_back("glUniform4iv"); }
void emscripten_glUniformMatrix2fv(GLint, GLsizei, GLboolean, const GLfloat *) { fake.calls.push_back("glUniformMatrix2fv"); }
// The second closing brace ends the extern "C" block, which gives these functions the unmangled
// names that callers link against.
void emscripten_glUniformMatrix3fv(GLint, GLsizei, GLboolean, const GLfloat *) { fake.calls.push_back("glUniformMatrix3fv"); }}
