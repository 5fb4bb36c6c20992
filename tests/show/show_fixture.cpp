// Shared set-up of the show tests and PNG helpers.
#include "show_fixture.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "engine/gl/render_state.h"
#include "engine/gl/render_targets.h"
#include "show/show.h"
#include "support/gl_context.h"
#include "sync/data.h"
#include "timing/music.h"
#include "timing/show_tracks.h"

// The set-up is done once per process. A missing GL context leaves ready false, so the caller can
// skip its test and the next call tries again.
bool show_test_setup() {
    static bool ready = false;
    if (ready) return true;
    if (!tackTestGLContext(SHOW_TEST_WIDTH, SHOW_TEST_HEIGHT)) return false;
    start_show_without_dialog(nullptr);
    bind_show_tracks("data/sync");
    ready = true;
    return true;
}

// Needs show_test_setup to have succeeded, since the tracks are bound there. glFinish returns only
// once the frame's GL commands are complete.
void show_test_frame(double row) {
    set_fixed_row(row);
    render_frame(pattern_position(row), row);
    fade_logo_at(row);
    glFinish();
}

std::vector<uint8_t> show_test_pixels() {
    std::vector<uint8_t> pixels(static_cast<size_t>(SHOW_TEST_WIDTH) * SHOW_TEST_HEIGHT * 3);
    glReadBuffer(GL_BACK);
    // Rows are packed without padding. With GL's default alignment of 4, a width of 5 would take
    // 16 bytes a row instead of 15 and overrun the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, SHOW_TEST_WIDTH, SHOW_TEST_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

bool read_png_rgb(const char *path, int *width, int *height, std::vector<uint8_t> *pixels) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) return false;
    image.format = PNG_FORMAT_RGB;
    // The size follows from image.format, so the format must be set first. If the read then fails,
    // pixels is already resized while width and height are untouched.
    pixels->resize(PNG_IMAGE_SIZE(image));
    // Bottom row first, like glReadPixels.
    int stride = -static_cast<int>(PNG_IMAGE_ROW_STRIDE(image));
    if (!png_image_finish_read(&image, nullptr, pixels->data(), stride, nullptr)) return false;
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
    return true;
}

bool write_png_rgb(const char *path, int width, int height, const std::vector<uint8_t> &pixels) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The negative stride marks the bottom row as first in memory, as read_png_rgb leaves it;
    // pixels must hold width * height * 3 bytes.
    return png_image_write_to_file(&image, path, 0, pixels.data(), -width * 3, nullptr) != 0;
}
