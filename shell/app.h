// Program entry, start-up sequence, main loop and loading bar.
#pragma once

#include <cstdint>

#include "platform/platform.h"

constexpr int LOADING_STEPS_FULL = 29;

extern int32_t quitCounter;
extern int32_t startupCounter; // 0 while content loads, 1 after the black pause
extern int32_t loadingSteps;

struct LastMessage {
    uint32_t message;
    uintptr_t wparam;
};
extern LastMessage lastMessage;

void tackInit();
// Once the GL entry points are loaded: the framebuffer-object and shader checks, the alpha
// check, and the engine's three built-in textures (two black 128x128, one white 1x1), one
// loading step each.
void tackInitEngine();
// Loading makes some 200 MB of textures through blocks that GLU and the driver allocate and
// free a mipmap level at a time. By default each large block is a fresh mapping whose pages
// fault in one by one (a third of the loading time here); kept in the heap, a freed block's
// pages serve the next level. Called first thing by every program that loads the show.
void tackTuneHeap();
// The warm-up frame into warmup_target, finished with glFinish; nothing is presented.
void warmup_frame();
// Fades the logo that "logo.num" names while "logo.br" is above 0; true when one was drawn.
bool fade_logo_at(double row);
void startup_sequence();
void idle_frame();
void show_frame();
void key_command();
void shutdown_sequence();
// When a termination request (SIGINT, SIGTERM) has arrived: shutdown_sequence, then exit with
// code 0. Called where start-up waits or works outside the main loop, which takes the
// request as its quit message.
void tackEndIfQuitRequested();
int tackRunProgram(); // startup, loop, shutdown; returns the exit code 0
intptr_t tackWindowProc(PlatWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam);

// Draws the loading bar for the next step and presents it; every resource builder calls it
// once per finished resource. Draws nothing after the black pause.
void tackLoadingStep();
