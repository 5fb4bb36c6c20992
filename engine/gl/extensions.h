// Required extensions and limits, checked at start-up with a fixed message each, and the
// entry points beyond OpenGL 1.1 (engine/gl/glprocs.h), fetched by name.
#pragma once

#include "engine/gl/glprocs.h"

// True when the current context's extension string holds exactly that name.
bool tackHasExtension(const char *name);
// The same token scan over any string (null or empty never matches).
bool tackExtensionListHas(const char *list, const char *name);
// The entry point of that name, or null.
void *tackGetProc(const char *name);

void tackInitGL();   // steps 1-10 on the first window's context, ending with its replacement
void tackInitFBO();  // steps 11-13, then the window's entry at the bottom of the target stack
void tackInitGLSL(); // step 14
void check_point_sprites();
void check_vbo();
void check_float_textures();

// Fetches every entry point without checks or window replacement; for off-screen programs
// and tests that make their own context (the window entry of the target stack included).
void tackLoadAllProcs(int width, int height);
