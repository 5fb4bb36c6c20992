// Program entry, start-up sequence, main loop, keys and the loading bar.
#include "shell/app.h"

#include <cmath>
#include <cstdlib>

#include "engine/gl/extensions.h"
#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "engine/texture/procedural.h"
#include "shell/dialog.h"
#include "shell/report.h"
#include "shell/window.h"
#include "show/show.h"
#include "timing/music.h"
#include "timing/show_tracks.h"

// Takes the program from the set-up dialog through window creation and loading to a warm-up frame,
// then starts the music and loops until quitCounter leaves 0. Each pass of the loop handles one
// waiting message or, with none waiting, draws a frame at the row the music has reached. The
// window procedure leaves its latest message in lastMessage, where key_command finds it after the
// dispatch.
constexpr float SHOW_END_PATTERN = 66.0f;
constexpr uint32_t BLACK_PAUSE_MS = 2000;

int32_t quitCounter = 0;
int32_t startupCounter = 0;
int32_t loadingSteps = 0;
LastMessage lastMessage = {0, 0};

void tackInit() {
    fullscreenFlag = 1;
    renderWidth = 1024;
    renderHeight = 768;
    // The dialog comes first because Run rewrites fullscreenFlag, which the window creation below
    // takes. Exit needs no shutdown_sequence, as neither window nor music exists yet.
    if (tackSetupDialog() != 1) std::exit(0);
    if (!tackCreateWindow(fullscreenFlag, 16, "TACK", 0, 0, tackWindowProc))
        tackFatal("Error occured while creating a window!");
    tackInitGL();
    tackInitEngine();
}

void tackInitEngine() {
    tackInitFBO();
    tackInitGLSL();
    tackCheckAlpha();
    tackSolidTexture(128, 128, 0, 0, 0, 0, 0);
    tackSolidTexture(128, 128, 0, 0, 0, 0, 0);
    tackSolidTexture(1, 1, 255, 255, 255, 255, TACK_NOMIPMAP);
}

void warmup_frame() {
    tackResetState(true);
    tackPushTarget(warmup_target);
    render_frame(0.0f, 0.0);
    tackPopTarget();
    glFinish();
}

bool fade_logo_at(double row) {
    int index = sync_int(showTracks[TRACK_LOGO_NUM], row);
    float level = sync_float(showTracks[TRACK_LOGO_BR], row);
    // A "logo.num" outside the three logos has nothing to fade.
    if (!(level > 0) || index < 0 || index >= LOGO_COUNT) return false;
    draw_logo_fade(logo_tex[index], level, 16.0f);
    return true;
}

void tackEndIfQuitRequested() {
    if (!platQuitRequested()) return;
    shutdown_sequence();
    std::exit(0);
}

void startup_sequence() {
    tackInit();
    setup_content();
    tackResetState(true);
    tackSwap();
    platSleep(BLACK_PAUSE_MS);
    tackEndIfQuitRequested();
    startupCounter += 1;
    // Must come before the music: its glFinish waits until the frame is drawn, so none of that
    // time is lost from the start of the show.
    warmup_frame();
    start_music();
}

void show_frame() {
    double row = music_row(musicStream);
    // 64 rows make one unit of p: row 96 gives 1.5, and the end value 66 is reached at row 4224.
    float p = static_cast<float>(row * 0.015625);
    render_frame(p, row);
    fade_logo_at(row);
    if (p >= SHOW_END_PATTERN) quitCounter += 1;
}

void idle_frame() {
    show_frame();
    glFinish();
    music_update();
    tackSwap();
}

void key_command() {
    if (lastMessage.message != PLAT_WM_KEYDOWN) return;
    int distance = 0;
    switch (lastMessage.wparam) {
    // Passing the current playing state as the pause flag makes Space a toggle.
    case PLAT_VK_SPACE: music_pause(musicStream, music_is_playing(musicStream)); return;
    case PLAT_VK_PRIOR: distance = -16; break;
    case PLAT_VK_NEXT: distance = 16; break;
    case PLAT_VK_UP: distance = -1; break;
    case PLAT_VK_DOWN: distance = 1; break;
    default: return;
    }
    // Counts from the start of the current row: at row 37.8, Page Up asks for row 21 and Down for
    // row 38.
    music_seek(musicStream, static_cast<int32_t>(std::floor(music_row(musicStream))) + distance);
}

void shutdown_sequence() {
    stop_music();
    tackCloseWindow();
}

intptr_t tackWindowProc(PlatWindow *window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    lastMessage = {message, wparam};
    // A window destroyed while replacingWindow is set must not end the program; otherwise the quit
    // message posted here ends the loop in tackRunProgram.
    if (message == PLAT_WM_DESTROY && !replacingWindow) platPostQuitMessage(0);
    if (message == PLAT_WM_KEYDOWN && wparam == PLAT_VK_ESCAPE) quitCounter += 1;
    return platDefWindowProc(window, message, wparam, lparam);
}

int tackRunProgram() {
    platCatchTermination();
    platCatchDisplayLoss(0);
    tackTuneHeap();
    startup_sequence();
    while (quitCounter == 0) {
        PlatMessage message;
        if (platPeekMessage(&message)) {
            if (message.message == PLAT_WM_QUIT) quitCounter += 1;
            platDispatchMessage(&message);
            key_command();
        } else {
            idle_frame();
        }
    }
    shutdown_sequence();
    return 0;
}

void tackLoadingStep() {
    // Loading is the longest stretch without a message loop; a termination request ends it here.
    tackEndIfQuitRequested();
    if (startupCounter != 0) return;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    tackSetViewport();
    glColor4f(1, 1, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBlendFunc(GL_ONE, GL_ONE);
    glDisable(GL_BLEND);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // Without the cast the integer division would give 0 for steps 0 to 28. Step 0 puts x at -1,
    // an empty bar, and a count of 29 would put it at 1, the full width.
    float x = static_cast<float>(loadingSteps) / LOADING_STEPS_FULL * 2 - 1;
    glBegin(GL_QUADS);
    glVertex2f(-1, 0.05f);
    glVertex2f(x, 0.05f);
    glVertex2f(x, -0.05f);
    glVertex2f(-1, -0.05f);
    glEnd();
    tackSwap();
    loadingSteps += 1;
}
