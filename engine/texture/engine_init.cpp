// The engine's start (see engine_init.h).
#include "engine/texture/engine_init.h"

#include "base/window.h"
#include "engine/gl/extensions.h"
#include "engine/texture/procedural.h"

// Runs the checks before the first texture is made, and uses no result from any call.
void tackInitEngine(bool checkAlpha) {
    tackInitFBO();
    tackInitGLSL();
    if (checkAlpha) tackCheckAlpha();
    tackSolidTexture(128, 128, 0, 0, 0, 0, 0);
    tackSolidTexture(128, 128, 0, 0, 0, 0, 0);
    // A single pixel has no smaller mipmap level to build.
    tackSolidTexture(1, 1, 255, 255, 255, 255, TACK_NOMIPMAP);
}
