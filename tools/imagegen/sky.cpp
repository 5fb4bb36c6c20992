// The star field, the slit and the three flare sprites.
#include <algorithm>

#include "image.h"

namespace {

// Gives 0 up to a and 1 from b on, with a flat slope at both ends, so masks built from it show no
// visible edge. A quarter of the way in, t = 0.25 yields 0.0625 * 2.5 = 0.156. The bounds a and b
// must differ, since their difference is the divisor.
float smoothstep(float a, float b, float x) {
    float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// The casts to unsigned make negative lattice coordinates and overflowing products wrap modulo
// 2^32. The result depends on the arguments alone, so neighbouring cells agree on the value at a
// corner they share.
uint32_t hash2(int x, int y, uint32_t seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Value noise on a lattice that repeats every `period` cells in x, so it wraps around u.
float lattice_noise(float x, float y, int period, uint32_t seed) {
    // floor, not a plain cast, because x and y may be negative: -0.25 must give cell -1 with
    // fraction 0.75.
    int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    float fx = x - ix, fy = y - iy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    auto v = [&](int cx, int cy) {
        // The double remainder brings cx into 0..period-1 even when it is negative: with period 4,
        // cell -1 becomes 3 and cell 4 becomes 0. Rows are not wrapped. The low 16 bits are scaled
        // to 0..1, both ends included.
        return (hash2(((cx % period) + period) % period, cy, seed) & 0xffff) / 65535.0f;
    };
    float a = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * fx;
    float b = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * fx;
    return a + (b - a) * fy;
}

// Sums six octaves with weights 0.5, 0.25 and so on, so the result stays between 0 and 0.984.
// Thresholds applied to it must be chosen within that range.
float fbm(float u, float v, int base_period, uint32_t seed) {
    float sum = 0, amp = 0.5f;
    int period = base_period;
    for (int octave = 0; octave < 6; octave++) {
        // u * period crosses exactly `period` cells from u = 0 to 1, which keeps every octave
        // seamless. The factor 0.5 gives v half as many cells, so they are square on an image
        // twice as wide as high. A seed per octave stops the lattices from repeating one another.
        sum += amp * lattice_noise(u * period, v * period * 0.5f, period, seed + octave);
        period *= 2;
        amp *= 0.5f;
    }
    return sum;
}

// Adds a round Gaussian spot (as seen on the sphere) at pixel (cx, cy), wrapping in x.
void add_star(Canvas &c, float cx, float cy, float radius, Rgb colour, float intensity) {
    const float latitude = static_cast<float>(M_PI) * (0.5f - cy / c.height);
    // A row near a pole covers a smaller circle of the sphere, so a spot must be drawn wider
    // there: twice as wide at 60 degrees. The floor of 0.08 caps the factor at 12.5, as the cosine
    // goes to zero at the poles.
    const float stretch = 1.0f / std::max(0.08f, std::cos(latitude));
    // The box ends at three radii, where the Gaussian has dropped to exp(-4.5), about 0.011 of its
    // peak.
    const float rx = radius * stretch * 3, ry = radius * 3;
    for (int y = static_cast<int>(cy - ry); y <= static_cast<int>(cy + ry) + 1; y++) {
        if (y < 0 || y >= c.height) continue;
        for (int x = static_cast<int>(cx - rx); x <= static_cast<int>(cx + rx) + 1; x++) {
            // The distance uses the unwrapped x, and only the pixel address below is wrapped. A
            // star at the left edge therefore continues correctly on the right one.
            float dx = (x + 0.5f - cx) / stretch, dy = y + 0.5f - cy;
            float w = intensity * std::exp(-(dx * dx + dy * dy) / (2 * radius * radius));
            float *px = pixel(c, ((x % c.width) + c.width) % c.width, y);
            px[0] += w * colour.r;
            px[1] += w * colour.g;
            px[2] += w * colour.b;
        }
    }
}

bool make_stars(const Params &p, const std::string &out, Random &rng) {
    const int w = static_cast<int>(number(p, "stars_size", 0)), h = static_cast<int>(number(p, "stars_size", 1));
    Canvas c = make_canvas(w, h, 3);
    const Rgb bg = colour(p, "stars_background"), n1 = colour(p, "stars_nebula_colour"), n2 = colour(p, "stars_nebula_colour2");
    // Nebula clouds at a quarter of the resolution, then blended up: they are soft anyway.
    const int qw = w / 4, qh = h / 4;
    // Two interleaved values per cell, one for each nebula colour.
    std::vector<float> cloud(static_cast<size_t>(qw) * qh * 2);
    for (int y = 0; y < qh; y++)
        for (int x = 0; x < qw; x++) {
            float u = (x + 0.5f) / qw, v = (y + 0.5f) / qh;
            // The shift of 0.37 pushes u past 1, which is harmless because the lattice repeats.
            // The noise seeds are constants, so the clouds stay the same whatever random seed the
            // parameters give.
            float a = fbm(u, v, 4, 11), b = fbm(u + 0.37f, v, 3, 23);
            // A band of clouds around the equator, thinning to the poles.
            float band = std::exp(-std::pow((v - 0.5f - 0.08f * std::sin(6.2831853f * u)) / 0.22f, 2.0f));
            // Noise below the lower threshold leaves clear sky. This layer keeps 35% of its
            // strength away from the band, while the second one vanishes with it.
            cloud[(y * qw + x) * 2] = std::pow(smoothstep(0.38f, 0.85f, a), 1.6f) * (0.35f + 0.65f * band);
            cloud[(y * qw + x) * 2 + 1] = std::pow(smoothstep(0.45f, 0.9f, b), 2.0f) * band;
        }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Maps pixel centres to cloud cell centres. For x = 0, fx is -0.375, so x0 is -1 and
            // the last column blends with column 0. Rows have no such neighbour and are clamped.
            float fx = (x + 0.5f) / 4 - 0.5f, fy = std::clamp((y + 0.5f) / 4 - 0.5f, 0.0f, qh - 1.0f);
            int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(fy);
            float tx = fx - x0, ty = fy - y0;
            int y1 = std::min(y0 + 1, qh - 1);
            auto at = [&](int cx, int cy, int k) { return cloud[(cy * qw + ((cx % qw) + qw) % qw) * 2 + k]; };
            float v[2];
            for (int k = 0; k < 2; k++) {
                float top = at(x0, y0, k) + (at(x0 + 1, y0, k) - at(x0, y0, k)) * tx;
                float bottom = at(x0, y1, k) + (at(x0 + 1, y1, k) - at(x0, y1, k)) * tx;
                v[k] = top + (bottom - top) * ty;
            }
            float *px = pixel(c, x, y);
            px[0] = bg.r + n1.r * v[0] + n2.r * v[1];
            px[1] = bg.g + n1.g * v[0] + n2.g * v[1];
            px[2] = bg.b + n1.b * v[0] + n2.b * v[1];
        }
    // Stars spread evenly over the sphere: latitude from an arcsine draw.
    const int count = static_cast<int>(number(p, "stars_count")), bright = static_cast<int>(number(p, "stars_bright_count"));
    for (int i = 0; i < count + bright; i++) {
        // s is the sine of the latitude, and equal steps of it cover equal areas of the sphere: s
        // = 0.5 is 30 degrees, which lands at y = h / 3. The order and number of draws per star
        // matter, since a change shifts every star after it.
        float u = rng.uniform(), s = 2 * rng.uniform() - 1;
        float latitude = std::asin(s);
        float y = (0.5f - latitude / static_cast<float>(M_PI)) * h, x = u * w;
        float t = rng.uniform();
        Rgb tint = t < 0.6f ? Rgb{0.75f, 0.88f, 1.0f} : t < 0.85f ? Rgb{1.0f, 1.0f, 1.0f} : Rgb{1.0f, 0.85f, 0.65f};
        if (i < count) {
            // A draw of 0.5 gives m = 0.125, hence radius 0.775 and intensity 0.19.
            float m = std::pow(rng.uniform(), 3.0f); // many faint, few bright
            add_star(c, x, y, 0.7f + 0.6f * m, tint, 0.08f + 0.9f * m);
        } else {
            // A bright star is two spots on one centre, a strong core and a wide, weak halo.
            add_star(c, x, y, 1.4f + rng.uniform(), tint, 1.2f);
            add_star(c, x, y, 5.0f + 4 * rng.uniform(), tint, 0.07f);
        }
    }
    return write_jpeg(out + "/stars2.jpg", c, 90, false);
}

bool make_slit(const Params &p, const std::string &out) {
    const int w = static_cast<int>(number(p, "slit_size", 0)), h = static_cast<int>(number(p, "slit_size", 1));
    const Rgb col = colour(p, "slit_colour");
    const float sigma = static_cast<float>(number(p, "slit_width"));
    Canvas c = make_canvas(w, h, 3);
    for (int y = 0; y < h; y++) {
        // d runs from -0.5 to 0.5 over the height, so slit_width is a fraction of the height. It
        // must not be zero, because it divides below.
        float d = ((y + 0.5f) / h - 0.5f);
        float core = std::exp(-d * d / (2 * sigma * sigma));
        float hot = std::exp(-d * d / (2 * 0.15f * sigma * 0.15f * sigma));
        // The exponential has a longer tail than the Gaussian: at three sigma it still gives 0.021
        // against 0.009 from the core.
        float glow = std::exp(-std::fabs(d) / (1.2f * sigma)) * 0.25f;
        // Fades to black before the top and bottom rows.
        float edge = 1 - smoothstep(0.40f, 0.5f, std::fabs(d));
        for (int x = 0; x < w; x++) {
            float *px = pixel(c, x, y);
            float v = (core * 0.8f + glow) * edge;
            // hot is added equally to all channels, which turns the middle of the line whitish. It
            // is not multiplied by edge, so it fades by its own narrow falloff only.
            px[0] = col.r * v + hot * 0.6f;
            px[1] = col.g * v + hot * 0.6f;
            px[2] = col.b * v + hot * 0.6f;
        }
    }
    return write_jpeg(out + "/slit1.jpg", c, 92, false);
}

bool make_flare1(const Params &p, const std::string &out) {
    const int w = static_cast<int>(number(p, "flare1_size", 0)), h = static_cast<int>(number(p, "flare1_size", 1));
    const Rgb centre = colour(p, "flare1_colour"), edge = colour(p, "flare1_edge");
    const float core = static_cast<float>(number(p, "flare1_core"));
    Canvas c = make_canvas(w, h, 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Both axes run from -1 to 1, so r is 1 at the middle of each side and the shape
            // becomes an ellipse when the image is not square.
            float dx = 2 * (x + 0.5f) / w - 1, dy = 2 * (y + 0.5f) / h - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            // The last factor reaches 0 at r = 1, which leaves the corners black and hides the
            // sprite's rectangular outline. `core` is the squared radius at which the first term
            // falls to 1/e, so it must be positive.
            float v = (std::exp(-r * r / core) * 0.9f + std::exp(-r / 0.3f) * 0.35f) * (1 - smoothstep(0.7f, 1.0f, r));
            float t = smoothstep(0.0f, 0.6f, r);
            float *px = pixel(c, x, y);
            px[0] = v * (centre.r + (edge.r - centre.r) * t);
            px[1] = v * (centre.g + (edge.g - centre.g) * t);
            px[2] = v * (centre.b + (edge.b - centre.b) * t);
        }
    return write_jpeg(out + "/flare1.jpg", c, 92, false);
}

bool make_flare2(const Params &p, const std::string &out) {
    const int w = static_cast<int>(number(p, "flare2_size", 0)), h = static_cast<int>(number(p, "flare2_size", 1));
    const Rgb core = colour(p, "flare2_colour"), streak = colour(p, "flare2_streak");
    Canvas c = make_canvas(w, h, 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float dx = 2 * (x + 0.5f) / w - 1, dy = 2 * (y + 0.5f) / h - 1;
            float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
            float window = 1 - smoothstep(0.75f, 1.0f, r);
            float centre = std::exp(-r * r / 0.0015f) + 0.55f * std::exp(-r / 0.09f) + 0.12f * std::exp(-r / 0.3f);
            float spikes = 0;
            for (int k = 0; k < 6; k++) {
                // The six rays stand at 15, 75, 135 degrees and so on, which keeps them all off
                // the horizontal streak.
                float ang = a - static_cast<float>(M_PI) * (k / 3.0f + 1.0f / 12);
                float across = std::fabs(r * std::sin(ang)), along = r * std::cos(ang);
                // Behind the centre `along` is negative and its exponential would grow instead of
                // fade. The opposite ray, k + 3, lights that side.
                if (along > 0) spikes += std::exp(-across * across / 0.00002f) * std::exp(-along / 0.22f) * 0.5f;
            }
            // The horizontal streak reaches the image's sides, so it gets its own fade.
            float line = std::exp(-dy * dy / 0.00012f) * std::exp(-std::fabs(dx) / 0.35f) *
                         (1 - smoothstep(0.8f, 1.0f, std::fabs(dx))) * (1 - smoothstep(0.3f, 1.0f, std::fabs(dy)));
            float ring = 0.06f * std::exp(-std::pow((r - 0.55f) / 0.02f, 2.0f));
            // Tints the ring across its width: at r = 0.58 hue is 1 and favours red, at r = 0.52
            // it is -1 and favours blue. Farther away hue grows large, but ring is practically
            // zero there.
            float hue = (r - 0.55f) / 0.03f;
            float *px = pixel(c, x, y);
            float cv = (centre + spikes) * window;
            px[0] = core.r * cv + streak.r * line + ring * (0.6f + 0.4f * hue) * window;
            px[1] = core.g * cv + streak.g * line + ring * window;
            px[2] = core.b * cv + streak.b * line + ring * (0.6f - 0.4f * hue) * window;
        }
    return write_jpeg(out + "/flare2d.jpg", c, 92, false);
}

bool make_flare3(const Params &p, const std::string &out) {
    const int w = static_cast<int>(number(p, "flare3_size", 0)), h = static_cast<int>(number(p, "flare3_size", 1));
    const float radius = static_cast<float>(number(p, "flare3_radius")), width = static_cast<float>(number(p, "flare3_width"));
    Canvas c = make_canvas(w, h, 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float dx = 2 * (x + 0.5f) / w - 1, dy = 2 * (y + 0.5f) / h - 1;
            float r = std::sqrt(dx * dx + dy * dy);
            float window = 1 - smoothstep(0.85f, 1.0f, r);
            // Each colour's ring sits at a slightly different radius: a prism-like fringe.
            auto ring = [&](float shift) {
                // The peak lies at radius + shift, so red is the outermost ring and blue the
                // innermost.
                float d = (r - radius - shift) / width;
                return std::exp(-d * d) * 0.55f;
            };
            float fill = 0.07f * (1 - smoothstep(radius * 0.6f, radius, r));
            float *px = pixel(c, x, y);
            px[0] = (ring(0.025f) + fill * 0.6f) * window;
            px[1] = (ring(0.0f) + fill * 0.8f) * window;
            px[2] = (ring(-0.025f) + fill) * window;
        }
    return write_jpeg(out + "/flare3b.jpg", c, 92, false);
}

} // namespace

// Stops at the first image that fails, leaving those already written in place. Only the stars draw
// from rng, so the other four images do not depend on the seed.
bool make_sky_images(const Params &p, const std::string &out_dir) {
    // Adding 1 gives a seed of 0 a nonzero starting value. The unsigned product may wrap.
    Random rng{static_cast<uint64_t>(number(p, "seed")) * 0x9E3779B97F4A7C15ull + 1};
    return make_stars(p, out_dir, rng) && make_slit(p, out_dir) && make_flare1(p, out_dir) && make_flare2(p, out_dir) &&
           make_flare3(p, out_dir);
}
