// The OpenGL 1.x the engine calls, over WebGL2: the GL and GLU functions themselves (the
// names the system's libGL and libGLU export elsewhere), and the entry points beyond 1.1
// that the platform hands out by name. Fixed-function state is kept here and turned into a
// few built-in programs at each draw; the engine's own programs are rewritten from GLSL 1.20
// (glsl_rewrite.h) and fed the built-ins they read as uniforms.
#pragma once

// Forgets every piece of tracked state, as a new context starts with; the WebGL2 context
// must be current.
void glLayerReset();
// The entry point of that name that the layer provides, or null.
void *glLayerProc(const char *name);
// The extension string: what the layer really provides, and only that.
const char *glLayerExtensions();
// Sets the default framebuffer's alpha to 1 everywhere, leaving its colour and every piece
// of tracked state as they were: what the page shows before it composites the canvas.
void glLayerOpaqueFrame();
