// The engine's start on a context whose entry points are loaded: the framebuffer-object and
// shader checks, the alpha check, and the engine's three built-in textures. It sits with the
// textures, the highest layer it needs.
#pragma once

// The checks, then two black 128x128 textures and one white 1x1, one loading step each.
// checkAlpha leaves out the window's alpha check for a window that only ever shows colour.
void tackInitEngine(bool checkAlpha = true);
