/*
 * Makes the image files the texture tests decode and gives them raw access to file bytes, so they
 * can write damaged copies. Pixels from flatRgb() may be altered before writeTestJpeg() compresses
 * them. A wrong pixel count or a file that cannot be opened throws, which ends the test there
 * instead of letting it go on without its input.
 */
#include "jpeg_fixture.h"

#include <cstdlib>
#include <stdexcept>

std::vector<uint8_t> flatRgb(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t p = 0; p < pixels.size(); p += 3) {
        pixels[p] = r;
        pixels[p + 1] = g;
        pixels[p + 2] = b;
    }
    return pixels;
}

void writeTestJpeg(const std::string &path, int width, int height, J_COLOR_SPACE space,
                   const std::vector<uint8_t> &pixels, int quality) {
    const int components = space == JCS_GRAYSCALE ? 1 : space == JCS_CMYK ? 4 : 3;
    // The row pointers below are not checked again, so the buffer must fit exactly: 32 x 16 RGB
    // takes 1536 bytes.
    if (pixels.size() != static_cast<size_t>(width) * height * components)
        throw std::runtime_error("pixel count does not match the image size");
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // Has to be set before jpeg_create_compress(), which may already report errors through it.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = space;
    // Needs in_color_space, and resets quality and sampling, so both are set after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int c = 0; quality == 100 && c < info.num_components; c++) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPLE *>(pixels.data()) +
                       static_cast<size_t>(info.next_scanline) * width * components;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

std::string makeTestDir() {
    char pattern[] = "/tmp/meridel-texture-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::vector<uint8_t> readBytes(const std::string &path) {
    std::vector<uint8_t> bytes;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot read " + path);
    // An int, so that the byte 0xFF stays distinct from EOF.
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(file);
    return bytes;
}

void writeBytes(const std::string &path, const uint8_t *bytes, size_t count) {
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes, 1, count, file);
    std::fclose(file);
}
