// OpenGL entry points beyond version 1.1: one process-wide pointer per entry point, named
// like the entry point, fetched by name at start-up (engine/gl/extensions.h). The pointers
// live in namespace tackgl so that they never collide with the symbols libGL exports, and a
// macro per name maps every call in the engine onto them. Include this header instead of
// <GL/gl.h> everywhere above the platform.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include "base/window.h" // the pixel-format chooser

// X(name, type), by group in the order in which they are fetched.
#define TACK_GL_MULTITEXTURE_PROCS(X)                                                                            \
    X(glMultiTexCoord2fARB, PFNGLMULTITEXCOORD2FARBPROC)                                                         \
    X(glActiveTextureARB, PFNGLACTIVETEXTUREARBPROC)                                                             \
    X(glClientActiveTextureARB, PFNGLCLIENTACTIVETEXTUREARBPROC)                                                 \
    X(glMultiTexCoord3fARB, PFNGLMULTITEXCOORD3FARBPROC)                                                         \
    X(glMultiTexCoord4fARB, PFNGLMULTITEXCOORD4FARBPROC)

// These two carry no ARB or EXT suffix, so a GL header may declare real functions of the same
// names. That is why the pointers sit in a namespace and why the macros further down come after
// the GL includes: defined earlier, they would rewrite the header's own declarations.
#define TACK_GL_TEXTURE3D_PROCS(X)                                                                               \
    X(glTexImage3D, PFNGLTEXIMAGE3DPROC)                                                                         \
    X(glCopyTexSubImage3D, PFNGLCOPYTEXSUBIMAGE3DPROC)

// The framebuffer and renderbuffer calls that engine/gl/render_targets.cpp is built on. Each row
// pairs a name with its own type from glext.h. The type decides how arguments are passed, while
// the function is looked up by the name, so a row with the wrong type can compile and still call
// with the wrong arguments.
#define TACK_GL_FBO_PROCS(X)                                                                                     \
    X(glIsRenderbufferEXT, PFNGLISRENDERBUFFEREXTPROC)                                                           \
    X(glBindRenderbufferEXT, PFNGLBINDRENDERBUFFEREXTPROC)                                                       \
    X(glDeleteRenderbuffersEXT, PFNGLDELETERENDERBUFFERSEXTPROC)                                                 \
    X(glGenRenderbuffersEXT, PFNGLGENRENDERBUFFERSEXTPROC)                                                       \
    X(glRenderbufferStorageEXT, PFNGLRENDERBUFFERSTORAGEEXTPROC)                                                 \
    X(glGetRenderbufferParameterivEXT, PFNGLGETRENDERBUFFERPARAMETERIVEXTPROC)                                   \
    X(glIsFramebufferEXT, PFNGLISFRAMEBUFFEREXTPROC)                                                             \
    X(glBindFramebufferEXT, PFNGLBINDFRAMEBUFFEREXTPROC)                                                         \
    X(glDeleteFramebuffersEXT, PFNGLDELETEFRAMEBUFFERSEXTPROC)                                                   \
    X(glGenFramebuffersEXT, PFNGLGENFRAMEBUFFERSEXTPROC)                                                         \
    X(glCheckFramebufferStatusEXT, PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC)                                           \
    X(glFramebufferTexture1DEXT, PFNGLFRAMEBUFFERTEXTURE1DEXTPROC)                                               \
    X(glFramebufferTexture2DEXT, PFNGLFRAMEBUFFERTEXTURE2DEXTPROC)                                               \
    X(glFramebufferTexture3DEXT, PFNGLFRAMEBUFFERTEXTURE3DEXTPROC)                                               \
    X(glFramebufferRenderbufferEXT, PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC)                                         \
    X(glGetFramebufferAttachmentParameterivEXT, PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC)                 \
    X(glGenerateMipmapEXT, PFNGLGENERATEMIPMAPEXTPROC)

// A group of one, yet needed beyond passes with several outputs: tackPushTarget calls it for each
// target it pushes, single-output and depth-only ones included. The pointer must therefore be
// fetched before the first push.
#define TACK_GL_DRAWBUFFERS_PROCS(X) X(glDrawBuffersARB, PFNGLDRAWBUFFERSARBPROC)

// The ARB form of GLSL, in which shaders and programs are both objects behind one handle type. One
// call therefore deletes either kind, one reads either kind's info log and one pair reads
// parameters. The core calls of OpenGL 2.0 split these by kind, so names from there cannot be
// mixed in without their own rows.
#define TACK_GL_GLSL_PROCS(X)                                                                                    \
    X(glDeleteObjectARB, PFNGLDELETEOBJECTARBPROC)                                                               \
    X(glGetHandleARB, PFNGLGETHANDLEARBPROC)                                                                     \
    X(glDetachObjectARB, PFNGLDETACHOBJECTARBPROC)                                                               \
    X(glCreateShaderObjectARB, PFNGLCREATESHADEROBJECTARBPROC)                                                   \
    X(glShaderSourceARB, PFNGLSHADERSOURCEARBPROC)                                                               \
    X(glCompileShaderARB, PFNGLCOMPILESHADERARBPROC)                                                             \
    X(glCreateProgramObjectARB, PFNGLCREATEPROGRAMOBJECTARBPROC)                                                 \
    X(glAttachObjectARB, PFNGLATTACHOBJECTARBPROC)                                                               \
    X(glLinkProgramARB, PFNGLLINKPROGRAMARBPROC)                                                                 \
    X(glUseProgramObjectARB, PFNGLUSEPROGRAMOBJECTARBPROC)                                                       \
    X(glValidateProgramARB, PFNGLVALIDATEPROGRAMARBPROC)                                                         \
    X(glUniform1fARB, PFNGLUNIFORM1FARBPROC)                                                                     \
    X(glUniform2fARB, PFNGLUNIFORM2FARBPROC)                                                                     \
    X(glUniform3fARB, PFNGLUNIFORM3FARBPROC)                                                                     \
    X(glUniform4fARB, PFNGLUNIFORM4FARBPROC)                                                                     \
    X(glUniform1iARB, PFNGLUNIFORM1IARBPROC)                                                                     \
    X(glUniform2iARB, PFNGLUNIFORM2IARBPROC)                                                                     \
    X(glUniform3iARB, PFNGLUNIFORM3IARBPROC)                                                                     \
    X(glUniform4iARB, PFNGLUNIFORM4IARBPROC)                                                                     \
    X(glUniform1fvARB, PFNGLUNIFORM1FVARBPROC)                                                                   \
    X(glUniform2fvARB, PFNGLUNIFORM2FVARBPROC)                                                                   \
    X(glUniform3fvARB, PFNGLUNIFORM3FVARBPROC)                                                                   \
    X(glUniform4fvARB, PFNGLUNIFORM4FVARBPROC)                                                                   \
    X(glUniform1ivARB, PFNGLUNIFORM1IVARBPROC)                                                                   \
    X(glUniform2ivARB, PFNGLUNIFORM2IVARBPROC)                                                                   \
    X(glUniform3ivARB, PFNGLUNIFORM3IVARBPROC)                                                                   \
    X(glUniform4ivARB, PFNGLUNIFORM4IVARBPROC)                                                                   \
    X(glUniformMatrix2fvARB, PFNGLUNIFORMMATRIX2FVARBPROC)                                                       \
    X(glUniformMatrix3fvARB, PFNGLUNIFORMMATRIX3FVARBPROC)                                                       \
    X(glUniformMatrix4fvARB, PFNGLUNIFORMMATRIX4FVARBPROC)                                                       \
    X(glGetObjectParameterfvARB, PFNGLGETOBJECTPARAMETERFVARBPROC)                                               \
    X(glGetObjectParameterivARB, PFNGLGETOBJECTPARAMETERIVARBPROC)                                               \
    X(glGetInfoLogARB, PFNGLGETINFOLOGARBPROC)                                                                   \
    X(glGetAttachedObjectsARB, PFNGLGETATTACHEDOBJECTSARBPROC)                                                   \
    X(glGetUniformLocationARB, PFNGLGETUNIFORMLOCATIONARBPROC)                                                   \
    X(glGetActiveUniformARB, PFNGLGETACTIVEUNIFORMARBPROC)                                                       \
    X(glGetUniformfvARB, PFNGLGETUNIFORMFVARBPROC)                                                               \
    X(glGetUniformivARB, PFNGLGETUNIFORMIVARBPROC)                                                               \
    X(glGetShaderSourceARB, PFNGLGETSHADERSOURCEARBPROC)                                                         \
    X(glGetProgramivARB, PFNGLGETPROGRAMIVARBPROC)

// Create, bind, fill and delete. Code that wants to map a buffer or update part of one needs a new
// row here and a matching macro below. A row without its macro leaves calls aimed at the plain GL
// name instead of the pointer, and a macro without its row names an undeclared variable.
#define TACK_GL_VBO_PROCS(X)                                                                                     \
    X(glGenBuffersARB, PFNGLGENBUFFERSARBPROC)                                                                   \
    X(glBindBufferARB, PFNGLBINDBUFFERARBPROC)                                                                   \
    X(glBufferDataARB, PFNGLBUFFERDATAARBPROC)                                                                   \
    X(glDeleteBuffersARB, PFNGLDELETEBUFFERSARBPROC)

// The entry points whose pointers live here.
#define TACK_GL_ENGINE_PROCS(X)                                                                                  \
    TACK_GL_MULTITEXTURE_PROCS(X)                                                                                \
    TACK_GL_TEXTURE3D_PROCS(X)                                                                                   \
    TACK_GL_FBO_PROCS(X)                                                                                         \
    TACK_GL_DRAWBUFFERS_PROCS(X)                                                                                 \
    TACK_GL_GLSL_PROCS(X)                                                                                        \
    TACK_GL_VBO_PROCS(X)

// Every entry point the engine fetches: those, and the final window's pixel-format chooser,
// whose pointer the window keeps (base/window.h).
#define TACK_GL_ALL_PROCS(X)                                                                                     \
    TACK_GL_ENGINE_PROCS(X)                                                                                      \
    TACK_GL_PIXELFORMAT_PROCS(X)

namespace tackgl {
// With extern this is a declaration and no storage, so the header can go into many source files.
// Each pointer needs exactly one definition in a source file, or the link fails.
#define TACK_GL_DECLARE(name, type) extern type name;
// This expansion has to stay above the name macros. Here the rows still yield bare names, which
// become members of the namespace; below the macros each would turn into a qualified name, which
// cannot declare a new variable. Code that expands a list after including this header gets the
// qualified name, except where it makes a string with #, which keeps the bare spelling needed for
// a lookup by name.
TACK_GL_ENGINE_PROCS(TACK_GL_DECLARE)
#undef TACK_GL_DECLARE
} // namespace tackgl

// Every call of these names in the engine goes through the fetched pointer.
#define glMultiTexCoord2fARB tackgl::glMultiTexCoord2fARB
// The macro does not run away on its own name, because the preprocessor leaves a macro's name
// alone inside its own expansion. It takes no parameters, so it replaces the name without a call
// as well: testing glActiveTextureARB against null tests the pointer.
#define glActiveTextureARB tackgl::glActiveTextureARB
// Selects the unit for client arrays such as glTexCoordPointer, a selection separate from that of
// glActiveTextureARB. tackDisableTextures goes back to unit 0 for the latter and leaves this one
// as it was.
#define glClientActiveTextureARB tackgl::glClientActiveTextureARB
#define glMultiTexCoord3fARB tackgl::glMultiTexCoord3fARB
#define glMultiTexCoord4fARB tackgl::glMultiTexCoord4fARB
#define glTexImage3D tackgl::glTexImage3D
#define glCopyTexSubImage3D tackgl::glCopyTexSubImage3D
#define glIsRenderbufferEXT tackgl::glIsRenderbufferEXT
#define glBindRenderbufferEXT tackgl::glBindRenderbufferEXT
#define glDeleteRenderbuffersEXT tackgl::glDeleteRenderbuffersEXT
#define glGenRenderbuffersEXT tackgl::glGenRenderbuffersEXT
#define glRenderbufferStorageEXT tackgl::glRenderbufferStorageEXT
#define glGetRenderbufferParameterivEXT tackgl::glGetRenderbufferParameterivEXT
#define glIsFramebufferEXT tackgl::glIsFramebufferEXT
// Name 0 means the window. The bottom entry of the target stack has fbo 0, so tackPopTarget
// reaches the window through the same call as any other target.
#define glBindFramebufferEXT tackgl::glBindFramebufferEXT
#define glDeleteFramebuffersEXT tackgl::glDeleteFramebuffersEXT
#define glGenFramebuffersEXT tackgl::glGenFramebuffersEXT
// Judges the framebuffer bound at the time of the call, so tackCheckFramebuffer has to run before
// the new target is unbound.
#define glCheckFramebufferStatusEXT tackgl::glCheckFramebufferStatusEXT
#define glFramebufferTexture1DEXT tackgl::glFramebufferTexture1DEXT
#define glFramebufferTexture2DEXT tackgl::glFramebufferTexture2DEXT
#define glFramebufferTexture3DEXT tackgl::glFramebufferTexture3DEXT
#define glFramebufferRenderbufferEXT tackgl::glFramebufferRenderbufferEXT
#define glGetFramebufferAttachmentParameterivEXT tackgl::glGetFramebufferAttachmentParameterivEXT
// Works on the texture bound to the given target on the active unit, not on the bound framebuffer.
// tackCreateTarget relies on newColorTexture leaving its texture bound.
#define glGenerateMipmapEXT tackgl::glGenerateMipmapEXT
// Sets the outputs of the framebuffer bound at the call, so bind first and choose the buffers
// second, as tackPushTarget does.
#define glDrawBuffersARB tackgl::glDrawBuffersARB
#define glDeleteObjectARB tackgl::glDeleteObjectARB
#define glGetHandleARB tackgl::glGetHandleARB
#define glDetachObjectARB tackgl::glDetachObjectARB
#define glCreateShaderObjectARB tackgl::glCreateShaderObjectARB
#define glShaderSourceARB tackgl::glShaderSourceARB
#define glCompileShaderARB tackgl::glCompileShaderARB
#define glCreateProgramObjectARB tackgl::glCreateProgramObjectARB
#define glAttachObjectARB tackgl::glAttachObjectARB
#define glLinkProgramARB tackgl::glLinkProgramARB
#define glUseProgramObjectARB tackgl::glUseProgramObjectARB
#define glValidateProgramARB tackgl::glValidateProgramARB
// The glUniform calls take no program: they write to the one made current by
// glUseProgramObjectARB, so that call comes first. A location of -1, which the lookup returns for
// a name that is not an active uniform, is ignored without an error.
#define glUniform1fARB tackgl::glUniform1fARB
#define glUniform2fARB tackgl::glUniform2fARB
#define glUniform3fARB tackgl::glUniform3fARB
#define glUniform4fARB tackgl::glUniform4fARB
// Also the call that sets a sampler. Its value is the unit's index and not the GL enum: for a
// texture bound with tackBindTarget on GL_TEXTURE1_ARB the sampler gets 1.
#define glUniform1iARB tackgl::glUniform1iARB
#define glUniform2iARB tackgl::glUniform2iARB
#define glUniform3iARB tackgl::glUniform3iARB
#define glUniform4iARB tackgl::glUniform4iARB
// In the fv and iv forms the count is in vectors, not numbers: glUniform4fvARB with a count of 2
// reads 8 floats.
#define glUniform1fvARB tackgl::glUniform1fvARB
#define glUniform2fvARB tackgl::glUniform2fvARB
#define glUniform3fvARB tackgl::glUniform3fvARB
#define glUniform4fvARB tackgl::glUniform4fvARB
#define glUniform1ivARB tackgl::glUniform1ivARB
#define glUniform2ivARB tackgl::glUniform2ivARB
#define glUniform3ivARB tackgl::glUniform3ivARB
#define glUniform4ivARB tackgl::glUniform4ivARB
// The count is in matrices and is followed by a transpose flag. With GL_FALSE the floats are read
// column by column, the layout of OpenGL's own matrices; the 4x4 form reads 16 of them per matrix.
#define glUniformMatrix2fvARB tackgl::glUniformMatrix2fvARB
#define glUniformMatrix3fvARB tackgl::glUniformMatrix3fvARB
#define glUniformMatrix4fvARB tackgl::glUniformMatrix4fvARB
#define glGetObjectParameterfvARB tackgl::glGetObjectParameterfvARB
// Compile and link results are read here, for shaders and programs alike; the text that explains a
// failure comes from glGetInfoLogARB.
#define glGetObjectParameterivARB tackgl::glGetObjectParameterivARB
#define glGetInfoLogARB tackgl::glGetInfoLogARB
#define glGetAttachedObjectsARB tackgl::glGetAttachedObjectsARB
// Takes a linked program, current or not. Linking again may move the uniforms, so locations kept
// from before must be looked up anew.
#define glGetUniformLocationARB tackgl::glGetUniformLocationARB
#define glGetActiveUniformARB tackgl::glGetActiveUniformARB
#define glGetUniformfvARB tackgl::glGetUniformfvARB
#define glGetUniformivARB tackgl::glGetUniformivARB
#define glGetShaderSourceARB tackgl::glGetShaderSourceARB
// Despite the name this does not take a program object's handle: its first argument is a target of
// the assembly-style programs, such as GL_VERTEX_PROGRAM_ARB. Use glGetObjectParameterivARB for
// GLSL programs.
#define glGetProgramivARB tackgl::glGetProgramivARB
#define glGenBuffersARB tackgl::glGenBuffersARB
// While a buffer is bound to GL_ARRAY_BUFFER_ARB, the pointer arguments of the vertex array calls
// are offsets into it. Bind 0 before passing addresses in client memory again.
#define glBindBufferARB tackgl::glBindBufferARB
// Replaces the buffer's whole store, size included. A null data pointer allocates it and leaves
// the contents undefined.
#define glBufferDataARB tackgl::glBufferDataARB
#define glDeleteBuffersARB tackgl::glDeleteBuffersARB
