/*
 * Creates one hidden window for the process, makes it the engine's window and loads the GL entry
 * points. The pixel reader relies on that context being current.
 */
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include "base/window.h"
#include "engine/gl/extensions.h"
#include "platform/platform.h"

bool tackTestGLContext(int width, int height) {
    static PlatWindow *window = nullptr;
    if (window) return true;
    window = platCreateHiddenGLWindow(width, height);
    if (!window) {
        ADD_FAILURE() << "no OpenGL context (is DISPLAY set to an X server?)";
        return false;
    }
    tackUseWindow(window, width, height, 16.0f / 9.0f);
    tackLoadAllProcs(width, height);
    return true;
}

std::vector<uint8_t> tackTestReadPixels(int x, int y, int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    // An alignment of 8 left by other code would pad rows of odd width past the buffer's end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}
