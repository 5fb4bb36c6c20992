// The three colour-and-alpha pairs: the group's logo, the title and the credits. Each is
// laid out on a 1920 x 1080 design canvas; the show stretches the image over the 16:9
// picture, so everything is drawn pre-stretched onto the image's own size.
#include <algorithm>

#include "image.h"

namespace {

constexpr float DESIGN_WIDTH = 1920, DESIGN_HEIGHT = 1080;

struct Logo {
    Canvas coverage;
    Layout layout;
    float gradient_top, gradient_bottom; // design rows the colour gradient spans
};

Logo make_logo(const Params &p) {
    Logo logo;
    const int w = static_cast<int>(number(p, "logo_size", 0)), h = static_cast<int>(number(p, "logo_size", 1));
    logo.coverage = make_canvas(w, h, 1);
    logo.layout = {w / DESIGN_WIDTH, h / DESIGN_HEIGHT};
    return logo;
}

float smoothstep(float a, float b, float x) {
    float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// An antialiased ring (or disc when inner is 0) in design units, with an opacity.
void draw_ring(Logo &logo, float cx, float cy, float inner, float outer, float opacity) {
    Canvas &c = logo.coverage;
    const float px_size = 1 / logo.layout.sy; // one pixel in design units
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            float dx = (x + 0.5f) / logo.layout.sx - cx, dy = (y + 0.5f) / logo.layout.sy - cy;
            float r = std::sqrt(dx * dx + dy * dy);
            if (r > outer + 2 * px_size) continue;
            float a = smoothstep(outer + px_size, outer - px_size, r);
            if (inner > 0) a *= smoothstep(inner - px_size, inner + px_size, r);
            float *dst = pixel(c, x, y);
            dst[0] = std::max(dst[0], a * opacity);
        }
}

// A horizontal hairline from x0 to x1 at y, fading out towards both ends.
void draw_line(Logo &logo, float x0, float x1, float y, float thickness, float opacity) {
    Canvas &c = logo.coverage;
    for (int py = 0; py < c.height; py++) {
        float dy = std::fabs((py + 0.5f) / logo.layout.sy - y);
        float a = smoothstep(thickness * 0.5f + 1 / logo.layout.sy, thickness * 0.5f - 1 / logo.layout.sy, dy);
        if (a <= 0) continue;
        for (int px = 0; px < c.width; px++) {
            float x = (px + 0.5f) / logo.layout.sx;
            if (x < x0 || x > x1) continue;
            float t = (x - x0) / (x1 - x0);
            float fade = smoothstep(0.0f, 0.25f, t) * smoothstep(1.0f, 0.75f, t);
            float *dst = pixel(c, px, py);
            dst[0] = std::max(dst[0], a * fade * opacity);
        }
    }
}

// Alpha = the shapes plus a soft glow around them; colour = a vertical gradient over the
// logo's rows, defined everywhere so filtering never pulls in a dark fringe.
bool write_logo(const Params &p, Logo &logo, const std::string &out, const std::string &name) {
    Canvas glow = logo.coverage;
    blur(glow, 14 * logo.layout.sy, false);
    Canvas alpha = make_canvas(logo.coverage.width, logo.coverage.height, 1);
    Canvas rgb = make_canvas(logo.coverage.width, logo.coverage.height, 3);
    const Rgb top = colour(p, "logo_top_colour"), bottom = colour(p, "logo_bottom_colour");
    for (int y = 0; y < alpha.height; y++) {
        float t = smoothstep(logo.gradient_top, logo.gradient_bottom, (y + 0.5f) / logo.layout.sy);
        for (int x = 0; x < alpha.width; x++) {
            float a = pixel(logo.coverage, x, y)[0], g = pixel(glow, x, y)[0];
            pixel(alpha, x, y)[0] = std::min(1.0f, a + 0.55f * g * (1 - a));
            // The glow takes the deeper colour.
            float mix = t + (1 - t) * (1 - a) * 0.6f;
            float *px = pixel(rgb, x, y);
            px[0] = top.r + (bottom.r - top.r) * mix;
            px[1] = top.g + (bottom.g - top.g) * mix;
            px[2] = top.b + (bottom.b - top.b) * mix;
        }
    }
    return write_jpeg(out + "/" + name + "_c.jpg", rgb, 94, false) && write_jpeg(out + "/" + name + "_a.jpg", alpha, 95, false);
}

bool make_group_logo(const Params &p, const std::string &out) {
    Logo logo = make_logo(p);
    // A sonar ping above the name: a dot and three widening rings.
    const float cx = DESIGN_WIDTH / 2, cy = 360;
    draw_ring(logo, cx, cy, 0, 11, 1.0f);
    for (int k = 0; k < 3; k++) {
        float r = 34.0f + 26 * k;
        draw_ring(logo, cx, cy, r - 2.5f, r + 2.5f, 0.85f - 0.25f * k);
    }
    TextStyle name{text(p, "font_bold"), 170, 16};
    if (!draw_text(logo.coverage, name, logo.layout, text(p, "group_name"), cx, 640, 0.5f)) return false;
    float half = 0.5f * text_width(name, logo.layout, text(p, "group_name"));
    draw_line(logo, cx - half - 60, cx + half + 60, 700, 3, 0.8f);
    logo.gradient_top = 300;
    logo.gradient_bottom = 700;
    return write_logo(p, logo, out, "brimsel");
}

bool make_title(const Params &p, const std::string &out) {
    Logo logo = make_logo(p);
    const float cx = DESIGN_WIDTH / 2;
    TextStyle title{text(p, "font_light"), 250, 46};
    if (!draw_text(logo.coverage, title, logo.layout, text(p, "title"), cx, 600, 0.5f)) return false;
    float half = 0.5f * text_width(title, logo.layout, text(p, "title"));
    draw_line(logo, cx - half - 40, cx + half + 40, 655, 2.5f, 0.9f);
    TextStyle caption{text(p, "font_regular"), 36, 9};
    if (!draw_text(logo.coverage, caption, logo.layout, text(p, "title_caption"), cx, 725, 0.5f)) return false;
    logo.gradient_top = 400;
    logo.gradient_bottom = 730;
    return write_logo(p, logo, out, "meridel");
}

bool make_credits(const Params &p, const std::string &out) {
    Logo logo = make_logo(p);
    const float cx = DESIGN_WIDTH / 2;
    TextStyle heading{text(p, "font_light"), 76, 22};
    if (!draw_text(logo.coverage, heading, logo.layout, text(p, "credits_heading"), cx, 330, 0.5f)) return false;
    draw_line(logo, cx - 260, cx + 260, 372, 2, 0.8f);
    TextStyle role{text(p, "font_light"), 52, 4}, name{text(p, "font_bold"), 52, 3};
    const auto &credits = all_lines(p, "credit");
    float y = 470;
    for (const auto &credit : credits) {
        if (credit.size() < 2) continue;
        if (!draw_text(logo.coverage, role, logo.layout, credit[0], cx - 28, y, 1.0f) ||
            !draw_text(logo.coverage, name, logo.layout, credit[1], cx + 28, y, 0.0f))
            return false;
        y += 82;
    }
    logo.gradient_top = 280;
    logo.gradient_bottom = y;
    return write_logo(p, logo, out, "credits");
}

} // namespace

bool make_logo_images(const Params &p, const std::string &out_dir) {
    return make_group_logo(p, out_dir) && make_title(p, out_dir) && make_credits(p, out_dir);
}
