// Which OpenGL entry points a context provides, from the table of every entry point beyond
// OpenGL 1.1 and its provider (a core version or an extension) that the build makes from the
// system's GL/glext.h. Platform layers call it so that a lookup yields null for a name the
// current context does not provide, whatever the driver's own lookup answers.
#pragma once

// The provider of an entry point: "GL_VERSION_1_2", "GL_ARB_multitexture" and the like, or
// null for a name OpenGL does not define beyond version 1.1. An entry point two extensions
// share is listed under the first one the header declares it for.
const char *platGLProvider(const char *name);

// True when a context with that version string ("4.5 (Compatibility Profile) Mesa ...")
// and extension string provides the entry point: it is core in that version or below, or
// its extension is in the string.
bool platGLProvides(const char *name, const char *version, const char *extensions);
