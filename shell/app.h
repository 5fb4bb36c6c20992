// Program entry, start-up sequence, main loop and keys: the demo's own order of everything
// from the set-up dialog to the exit. The engine, the show and the music clock do the work.
#pragma once

#include <cstdint>

#include "platform/platform.h"

extern int32_t quitCounter;

struct LastMessage {
    uint32_t message;
    uintptr_t wparam;
};
extern LastMessage lastMessage;

// The dialog, the first window, the GL checks and the final window, the alpha check and the
// engine's built-in textures.
void tackInit();
void startup_sequence();
void idle_frame();
void show_frame();
void key_command();
void shutdown_sequence();
int tackRunProgram(); // startup, loop, shutdown; returns the exit code 0
intptr_t tackWindowProc(PlatWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam);
