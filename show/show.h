// The show as the programs call it: its start without the set-up dialog, the warm-up frame
// and the logo fade. The pieces live in the headers below, one per topic: the content
// (setup_content and the content slots), the frame (render_frame), the screen-space effects
// and the scene elements.
#pragma once

#include "show/content.h"
#include "show/effects.h"
#include "show/frame.h"
#include "show/scene.h"

// The warm-up frame into warmup_target, finished with glFinish; nothing is presented.
void warmup_frame();
// Fades the logo that "logo.num" names while "logo.br" is above 0; true when one was drawn.
bool fade_logo_at(double row);

// When each stage of start_show_without_dialog ended, in platSeconds.
struct ShowStartTimes {
    double engine, content, warmup;
};
// The demo's start-up after its dialog, for programs that make their own window (the
// capture, the preview, the tests): from a current context of the render window's size on,
// every entry point (without the checks and the window replacement), the framebuffer-object
// and shader checks, the engine's built-in textures, the content, and the warm-up frame
// before any track is bound. No black pause and no music; startupCounter is 1 afterwards.
// times may be null. Whether the window needs alpha bits (tackCheckAlpha) is for the program
// that made it to check.
void start_show_without_dialog(ShowStartTimes *times);
