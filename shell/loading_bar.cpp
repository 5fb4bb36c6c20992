// The demo's loading bar.
#include "shell/loading_bar.h"

#include "base/loading.h"
#include "base/report.h"
#include "base/window.h"
#include "engine/gl/render_state.h"

// Written only here.
int32_t loadingSteps = 0;

// The quit check comes before the early return, so it still runs on calls that draw nothing.
void tackDrawLoadingBar() {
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
    // The cast keeps the division in floating point: 0 steps give x = -1, a bar of no width, and
    // 29 give x = 1.
    float x = static_cast<float>(loadingSteps) / LOADING_STEPS_FULL * 2 - 1;
    glBegin(GL_QUADS);
    glVertex2f(-1, 0.05f);
    glVertex2f(x, 0.05f);
    glVertex2f(x, -0.05f);
    glVertex2f(-1, -0.05f);
    glEnd();
    tackSwap();
    // Counted after drawing, so the first bar is empty.
    loadingSteps += 1;
}
