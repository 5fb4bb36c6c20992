// Program entry, start-up sequence, main loop and keys.
#include "shell/app.h"

#include <cmath>
#include <cstdlib>

#include "base/loading.h"
#include "base/report.h"
#include "base/window.h"
#include "engine/gl/extensions.h"
#include "engine/gl/heap.h"
#include "engine/gl/render_state.h"
#include "engine/texture/procedural.h"
#include "shell/dialog.h"
#include "shell/loading_bar.h"
#include "show/show.h"
#include "timing/music.h"

constexpr float SHOW_END_PATTERN = 66.0f;
constexpr uint32_t BLACK_PAUSE_MS = 2000;

// Written by the main loop and the window procedure.
int32_t quitCounter = 0;
// Filled by tackWindowProc during dispatch and read by key_command afterwards.
LastMessage lastMessage = {0, 0};

void tackInit() {
    fullscreenFlag = 1;
    renderWidth = 1024;
    renderHeight = 768;
    // Only Run returns 1; Exit, or a quit request while the FLTK dialog is open, ends the program
    // here with status 0, before a window exists.
    if (tackSetupDialog() != 1) std::exit(0);
    if (!tackCreateWindow(fullscreenFlag, 16, "TACK", 0, 0, tackWindowProc))
        tackFatal("Error occured while creating a window!");
    tackInitGL();
    tackInitFBO();
    tackInitGLSL();
    tackCheckAlpha();
    tackCreateBuiltinTextures();
}

void startup_sequence() {
    tackInit();
    setup_content();
    tackResetState(true);
    tackSwap();
    platSleep(BLACK_PAUSE_MS);
    // A quit request can cut the pause short, so it is checked before the warm-up and the start of
    // the music.
    tackEndIfQuitRequested();
    startupCounter += 1;
    warmup_frame();
    start_music();
}

void show_frame() {
    double row = music_row(musicStream);
    float p = pattern_position(row);
    render_frame(p, row);
    fade_logo_at(row);
    // A soundtrack shorter than the show ends it once its last sample has been heard: the row
    // would stand there for good.
    if (p >= SHOW_END_PATTERN || music_has_ended(musicStream)) quitCounter += 1;
}

void idle_frame() {
    show_frame();
    // Blocks until the GL commands of this frame have completed, so the music update and the swap
    // come after the drawing time is spent.
    glFinish();
    music_update();
    tackSwap();
}

void key_command() {
    if (lastMessage.message != PLAT_WM_KEYDOWN) return;
    int distance = 0;
    switch (lastMessage.wparam) {
    // The current playing state is passed as the pause argument, so Space toggles: a playing
    // stream pauses, a paused one resumes.
    case PLAT_VK_SPACE: music_pause(musicStream, music_is_playing(musicStream)); return;
    case PLAT_VK_PRIOR: distance = -16; break;
    case PLAT_VK_NEXT: distance = 16; break;
    case PLAT_VK_UP: distance = -1; break;
    case PLAT_VK_DOWN: distance = 1; break;
    default: return;
    }
    // The row is floored before the step is added, so seeks land on whole rows: from row 100.7,
    // Down asks for 101, Up for 99 and Page Up for 84.
    music_seek(musicStream, static_cast<int32_t>(std::floor(music_row(musicStream))) + distance);
}

void shutdown_sequence() {
    stop_music();
    tackCloseWindow();
}

intptr_t tackWindowProc(PlatWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    lastMessage = {message, wparam};
    // A window destroyed in order to be replaced must not post a quit, or the main loop would end.
    if (message == PLAT_WM_DESTROY && !replacingWindow) platPostQuitMessage(0);
    if (message == PLAT_WM_KEYDOWN && wparam == PLAT_VK_ESCAPE) quitCounter += 1;
    return platDefWindowProc(window, message, wparam, lparam);
}

int tackRunProgram() {
    platCatchTermination();
    platCatchDisplayLoss(0);
    tackTuneHeap();
    tackSetLoadingHook(tackDrawLoadingBar);
    startup_sequence();
    // Each pass handles one message or draws one frame, so queued messages are drained before the
    // next frame is drawn.
    while (quitCounter == 0) {
        PlatMessage message;
        if (platPeekMessage(&message)) {
            if (message.message == PLAT_WM_QUIT) quitCounter += 1;
            platDispatchMessage(&message);
            // Has to follow the dispatch, which is what puts this message into lastMessage.
            key_command();
        } else {
            idle_frame();
        }
    }
    shutdown_sequence();
    return 0;
}
