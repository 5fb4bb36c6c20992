// The image generator's canvas (linear float RGB or grey), its drawing helpers, the JPEG
// writer, text setting with FreeType, and the parameter file.
#pragma once

#include "tools/files/param_file.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Rgb {
    float r, g, b;
};

struct Canvas {
    int width = 0, height = 0, channels = 3;
    std::vector<float> pixels;
};

Canvas make_canvas(int width, int height, int channels);
inline float *pixel(Canvas &c, int x, int y) { return &c.pixels[(static_cast<size_t>(y) * c.width + x) * c.channels]; }
// Separable Gaussian-like blur (three box passes), wrapping in x when `wrap_x`.
void blur(Canvas &c, float radius, bool wrap_x);
// Writes 8-bit RGB (grey canvases as three equal channels), values clamped to 0..1, gamma
// applied when `encode_gamma`; 4:4:4 sampling so thin lines keep their colour.
bool write_jpeg(const std::string &path, const Canvas &c, int quality, bool encode_gamma);

// Deterministic generator for everything drawn.
struct Random {
    uint64_t state;
    uint32_t next();
    float uniform(); // 0..1
};

// Parameters: each key may appear on several lines; a line holds words, quoted strings
// keep their spaces (tools/files/param_file.h).
using Params = ParamFile;
double number(const Params &p, const char *key, int index = 0);
std::string text(const Params &p, const char *key, int index = 0);
Rgb colour(const Params &p, const char *key);
const std::vector<std::vector<std::string>> &all_lines(const Params &p, const char *key);

// Text set into a grey coverage canvas. Positions and sizes are in design units (a 1920 x
// 1080 picture); sx, sy scale design units to the canvas' pixels, so glyphs are drawn
// pre-stretched for a picture shown at another aspect.
struct TextStyle {
    std::string font;
    float size;     // em size in design units
    float tracking; // extra space between letters, design units
};
struct Layout {
    float sx, sy;
};
// Width of the text in design units.
float text_width(const TextStyle &style, const Layout &layout, const std::string &s);
// Draws the text with its baseline at (x, y) in design units; align 0 left, 0.5 centre, 1 right.
bool draw_text(Canvas &coverage, const TextStyle &style, const Layout &layout, const std::string &s, float x,
               float y, float align);

bool make_sky_images(const Params &p, const std::string &out_dir);
bool make_logo_images(const Params &p, const std::string &out_dir);
