// JPEG files written by the tests themselves, into a directory of their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cstdio>
#include <jpeglib.h>

// Writes width x height pixels of the given colour space (components per pixel from it:
// RGB 3, greyscale 1, CMYK 4), first row first; by default at quality 100 without chroma
// subsampling, otherwise at the given quality with the library's default subsampling.
void writeTestJpeg(const std::string &path, int width, int height, J_COLOR_SPACE space,
                   const std::vector<uint8_t> &pixels, int quality = 100);
// A width x height RGB image of one colour.
std::vector<uint8_t> flatRgb(int width, int height, uint8_t r, uint8_t g, uint8_t b);
// A fresh temporary directory; the caller removes it.
std::string makeTestDir();
std::vector<uint8_t> readBytes(const std::string &path);
void writeBytes(const std::string &path, const uint8_t *bytes, size_t count);
