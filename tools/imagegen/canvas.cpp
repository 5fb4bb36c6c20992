// Canvas helpers, the canvas as a JPEG, the random generator and the parameter file.
#include <algorithm>
#include <cstdio>

#include "image.h"
#include "tools/files/jpeg_writer.h"

Canvas make_canvas(int width, int height, int channels) {
    Canvas c;
    c.width = width;
    c.height = height;
    c.channels = channels;
    c.pixels.assign(static_cast<size_t>(width) * height * channels, 0.0f);
    return c;
}

namespace {

// One box pass of the given radius along rows (step 1) or columns.
void box_pass(Canvas &c, int radius, bool horizontal, bool wrap) {
    const int n = horizontal ? c.width : c.height, lines = horizontal ? c.height : c.width;
    std::vector<float> line(static_cast<size_t>(n) * c.channels), out(line.size());
    const float scale = 1.0f / (2 * radius + 1);
    for (int l = 0; l < lines; l++) {
        for (int i = 0; i < n; i++) {
            float *px = horizontal ? pixel(c, i, l) : pixel(c, l, i);
            for (int k = 0; k < c.channels; k++) line[i * c.channels + k] = px[k];
        }
        for (int k = 0; k < c.channels; k++) {
            auto at = [&](int i) -> float {
                // C++'s % keeps the sign, hence the second step: for n = 4, i = -1 gives -1, then
                // 3.
                if (wrap) i = ((i % n) + n) % n;
                else if (i < 0 || i >= n) return 0.0f;
                return line[i * c.channels + k];
            };
            double sum = 0;
            // The window is summed once per line and channel, then slid: each step adds the sample
            // entering on the right and drops the one leaving on the left, so the cost per pixel
            // doesn't grow with the radius. Results go to `out` because `line` is still read for
            // samples leaving later. Without wrapping, samples outside count as 0 but the divisor
            // stays whole, so edges fade: radius 1 over a row of ones gives 2/3 at the first
            // pixel.
            for (int i = -radius; i <= radius; i++) sum += at(i);
            for (int i = 0; i < n; i++) {
                out[i * c.channels + k] = static_cast<float>(sum * scale);
                sum += at(i + radius + 1) - at(i - radius);
            }
        }
        for (int i = 0; i < n; i++) {
            float *px = horizontal ? pixel(c, i, l) : pixel(c, l, i);
            for (int k = 0; k < c.channels; k++) px[k] = out[i * c.channels + k];
        }
    }
}

} // namespace

// A radius of 14 gives r = 8 (8.12 rounded), a window of 17 pixels per pass. r is at least 1, so
// even radius 0 blurs. Columns never wrap.
void blur(Canvas &c, float radius, bool wrap_x) {
    // Three box passes approximate a Gaussian of this standard deviation.
    int r = std::max(1, static_cast<int>(std::lround(radius * 0.58)));
    for (int pass = 0; pass < 3; pass++) {
        box_pass(c, r, true, wrap_x);
        box_pass(c, r, false, false);
    }
}

bool write_jpeg(const std::string &path, const Canvas &c, int quality, bool encode_gamma) {
    std::vector<unsigned char> rgb(static_cast<size_t>(c.width) * c.height * 3);
    for (int y = 0; y < c.height; y++) {
        const float *src = &c.pixels[static_cast<size_t>(y) * c.width * c.channels];
        unsigned char *row = &rgb[static_cast<size_t>(y) * c.width * 3];
        for (int x = 0; x < c.width; x++)
            for (int k = 0; k < 3; k++) {
                float v = src[x * c.channels + (c.channels == 1 ? 0 : k)];
                // Clamped before the power, which has no real result for a negative base, and so
                // the rounded byte stays in 0..255. 0.5 becomes 128 as it is, 186 with gamma.
                v = std::clamp(v, 0.0f, 1.0f);
                if (encode_gamma) v = std::pow(v, 1.0f / 2.2f);
                row[x * 3 + k] = static_cast<unsigned char>(std::lround(v * 255.0f));
            }
    }
    JpegSettings settings;
    settings.quality = quality;
    settings.fullChroma = true;
    settings.optimize = true;
    std::string error;
    if (jpeg_write_file(path, rgb.data(), c.width, c.height, settings, &error)) return true;
    std::fprintf(stderr, "imagegen: cannot write %s\n", error.c_str());
    return false;
}

// The state must start nonzero: from 0 every shift, xor and product stays 0.
uint32_t Random::next() {
    // xorshift64*
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<uint32_t>((state * 2685821657736338717ull) >> 32);
}

// The top 24 bits over 2^24, which a float holds exactly, so the result can reach 0 but never 1.
float Random::uniform() { return (next() >> 8) * (1.0f / 16777216.0f); }

// A missing key ends the program, so callers need no check. The reference points into `p` and
// lives no longer than it.
const std::vector<std::vector<std::string>> &all_lines(const Params &p, const char *key) {
    auto it = p.lines.find(key);
    if (it == p.lines.end()) {
        std::fprintf(stderr, "imagegen: %s: missing %s\n", p.path.c_str(), key);
        std::exit(1);
    }
    return it->second;
}

std::string text(const Params &p, const char *key, int index) {
    const auto &lines = all_lines(p, key);
    if (index >= static_cast<int>(lines[0].size())) {
        std::fprintf(stderr, "imagegen: %s: missing value %s[%d]\n", p.path.c_str(), key, index);
        std::exit(1);
    }
    return lines[0][index];
}

// A missing word ends the program in text(); a word that isn't a number reads as 0.
double number(const Params &p, const char *key, int index) { return std::atof(text(p, key, index).c_str()); }

Rgb colour(const Params &p, const char *key) {
    return {static_cast<float>(number(p, key, 0)), static_cast<float>(number(p, key, 1)), static_cast<float>(number(p, key, 2))};
}
