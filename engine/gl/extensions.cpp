// Extension checks and entry-point loading.
#include "engine/gl/extensions.h"

#include <cstdio>
#include <cstring>

#include "base/report.h"
#include "base/window.h"
#include "engine/gl/render_targets.h"
#include "platform/extension_list.h"
#include "platform/platform.h"

// Each list macro applies its argument to every (name, type) pair, so this one turns a list into
// pointer definitions that start null, and TACK_GL_FETCH turns a list into assignments looked up
// by the stringified name. Both end in their own semicolon, which is why the uses below have none.
// A pointer stays null until one of the init functions has fetched it.
#define TACK_GL_DEFINE(name, type) type name = nullptr;
TACK_GL_ENGINE_PROCS(TACK_GL_DEFINE)
#undef TACK_GL_DEFINE

#define TACK_GL_FETCH(name, type) name = reinterpret_cast<type>(tackGetProc(#name));

namespace {

// Returns nothing to the caller: if tackFatal returns, the init function goes on with its next
// step.
void requireExtension(const char *name, const char *message) {
    if (!tackHasExtension(name)) tackFatal(message);
}

} // namespace

bool tackExtensionListHas(const char *list, const char *name) { return platExtensionListHas(list, name); }

// Needs a current context. Without one glGetString gives null, which matches no name, so every
// extension counts as missing.
bool tackHasExtension(const char *name) {
    return tackExtensionListHas(reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS)), name);
}

void *tackGetProc(const char *name) { return platGetProcAddress(name); }

void tackInitGL() {
    requireExtension("GL_ARB_multitexture", "Your display adapter does not support the required extension GL_ARB_multitexture!");
    requireExtension("GL_ARB_texture_env_combine",
                     "Your display adapter does not support the required extension  GL_ARB_texture_env_combine!");
    // Starting from 0 makes a query that writes nothing fail the test below, as too few units
    // would.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    if (units < 4) {
        char message[256];
        std::snprintf(message, sizeof message, "Your display adapter has only %i multitexturing units, and %i is needed",
                      units, 4);
        tackFatal(message);
    }
    TACK_GL_MULTITEXTURE_PROCS(TACK_GL_FETCH)
    if (!glMultiTexCoord2fARB || !glActiveTextureARB || !glClientActiveTextureARB || !glMultiTexCoord3fARB ||
        !glMultiTexCoord4fARB)
        tackFatal("wglGetProcAddress error on multitexture!");
    requireExtension("GL_ARB_depth_texture", "Your display adapter does not support GL_ARB_depth_texture");
    requireExtension("GL_ARB_shadow", "Your display adapter does not support GL_ARB_shadow");
    // Fetched singly rather than through a list, so that each of the two 3D texture functions has
    // its own message.
    glTexImage3D = reinterpret_cast<PFNGLTEXIMAGE3DPROC>(tackGetProc("glTexImage3D"));
    if (!glTexImage3D)
        tackFatal("wglGetProcAddress error on basic opengl 1.2 functions - what the fuck is wrong with your drivers? I need 3d textures!");
    glCopyTexSubImage3D = reinterpret_cast<PFNGLCOPYTEXSUBIMAGE3DPROC>(tackGetProc("glCopyTexSubImage3D"));
    if (!glCopyTexSubImage3D)
        tackFatal("wglGetProcAddress error on basic opengl 3.5 functions - what the fuck is wrong with your drivers? I need 3d textures!");
    TACK_GL_PIXELFORMAT_PROCS(TACK_GL_FETCH)
    if (!wglChoosePixelFormatARB) tackWarn("Error fetching address for wglChoosePixelFormatARB");
    // Comes last because the checks and fetches above run on the first window's context, which
    // this call replaces. A missing wglChoosePixelFormatARB only warns, so this step is still
    // reached.
    if (!tackRecreateWindow(fullscreenFlag, 16, "TACK", 0, 0, firstWindowProc)) tackFatal("window init failed");
}

void tackInitFBO() {
    requireExtension("GL_EXT_framebuffer_object", "GL_EXT_framebuffer_object not supported, KTHXBYE!");
    TACK_GL_FBO_PROCS(TACK_GL_FETCH)
    if (!glGenRenderbuffersEXT) tackFatal("Error procaddessing something related to FBO");
    requireExtension("GL_ARB_draw_buffers", "GL_ARB_draw_buffers not supported, go fuck yourself");
    TACK_GL_DRAWBUFFERS_PROCS(TACK_GL_FETCH)
    tackInitTargetStack(renderWidth, renderHeight);
}

// No extension name is checked here; a null glLinkProgramARB is what signals missing GLSL support.
void tackInitGLSL() {
    TACK_GL_GLSL_PROCS(TACK_GL_FETCH)
    if (!glLinkProgramARB) tackFatal("Your hardware doesn't support GLSL, gtfo");
}

void check_point_sprites() {
    requireExtension("GL_ARB_point_sprite",
                     "Your GFX card must be from the 90s or made by Intel, since ARB_point_sprite is not supported");
}

void check_vbo() {
    requireExtension("GL_ARB_vertex_buffer_object", "GPU does not support vbo's");
    TACK_GL_VBO_PROCS(TACK_GL_FETCH)
    if (!glGenBuffersARB || !glBindBufferARB || !glBufferDataARB || !glDeleteBuffersARB)
        tackFatal("error getting VBO procaddresses");
}

void check_float_textures() {
    requireExtension("GL_ARB_texture_float", "Seems your gpu is not supporting GL_ARB_texture_float");
    // A driver may offer the query and still report 0 vertex texture units, so the extension check
    // alone is not enough.
    GLint units = 0;
    glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB, &units);
    if (units <= 0) tackFatal("Your GPU does not support vertex texture fetch");
}

// Nothing is tested here, so an entry point the driver lacks stays null and the caller must check
// it before use. The target stack takes the caller's size instead of renderWidth and renderHeight.
void tackLoadAllProcs(int width, int height) {
    TACK_GL_ALL_PROCS(TACK_GL_FETCH)
    tackInitTargetStack(width, height);
}
