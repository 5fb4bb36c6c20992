// The JPEG files the generators write (the images of data/, the models' preview stills).
#pragma once

#include <string>

struct JpegSettings {
    int quality = 90;
    bool fullChroma = false; // colour at full resolution instead of halved both ways
    bool optimize = false;   // Huffman tables made for the image
};

// Writes `rgb` (width x height x 3 bytes, top row first) as a baseline JPEG at `path`,
// whole or not at all; on failure *error says why ("PATH: No space left on device").
bool jpeg_write_file(const std::string &path, const unsigned char *rgb, int width, int height,
                     const JpegSettings &settings, std::string *error);
