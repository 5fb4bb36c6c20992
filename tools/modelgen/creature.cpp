// The crossing creature: a squid with mantle, fins, head, eyes, eight arms and two long
// tentacles, all in group 0.
#include "model.h"

namespace {

// Radius factor of the body along x: pointed mantle tip, full mantle, a neck, the head.
double body_radius(const Params &p, double x) {
    const double tip = param(p, "mantle_tip_x"), mend = param(p, "mantle_end_x"), hend = param(p, "head_end_x");
    const double mr = param(p, "mantle_radius"), hr = param(p, "head_radius");
    if (x <= mend) {
        double s = (x - tip) / (mend - tip); // 0 at the tip, 1 at the opening
        double shape = std::pow(std::sin(std::min(1.0, s * 1.25) * M_PI / 2), 0.85);
        return mr * (0.12 + 0.88 * shape) * (1 - 0.1 * s * s);
    }
    double s = (x - mend) / (hend - mend); // across the neck and head
    double neck = 1 - 0.45 * std::exp(-std::pow((s - 0.15) / 0.12, 2.0));
    double r = (mr * 0.9 * (1 - s) + hr * s) * neck;
    if (s > 0.8) r *= std::sqrt(std::max(0.0, 1 - std::pow((s - 0.8) / 0.2, 2.0)) * 0.75 + 0.25);
    return r;
}

} // namespace

void build_creature(const Params &p, std::vector<ModelGroup> &groups) {
    groups.assign(1, ModelGroup{});
    ModelGroup &g = groups[0];
    g.name = "lonkero";
    const double tip = param(p, "mantle_tip_x"), hend = param(p, "head_end_x"), flat = param(p, "body_flatten");

    // Body: one surface of revolution from the mantle tip to the back of the head.
    {
        Tube tube;
        const int rings = static_cast<int>(param(p, "body_rings"));
        tube.ring_size = static_cast<int>(param(p, "body_segments"));
        tube.u_scale = 2;
        tube.v_scale = 6;
        for (int i = 1; i < rings; i++) {
            double s = static_cast<double>(i) / rings;
            double x = tip + (hend - tip) * (s - 0.3 * std::sin(2 * M_PI * s) / (2 * M_PI));
            double r = body_radius(p, x);
            // Rings turn counter-clockwise about +x: y then z.
            for (int j = 0; j < tube.ring_size; j++) {
                double t = 2 * M_PI * j / tube.ring_size;
                tube.rings.push_back({x, r * flat * std::cos(t), r * std::sin(t)});
            }
        }
        tube.start_pole = tube.end_pole = true;
        tube.start_point = {tip - 6, 0, 0};
        tube.end_point = {hend + 4, 0, 0};
        add_tube(g, tube);
    }
    // Fins: one flat diamond-shaped lobe across the rear of the mantle.
    add_superellipsoid(g, {param(p, "fin_centre_x"), 0, 0}, {1, 0, 0}, {0, 0, 1}, param(p, "fin_half_length"),
                       param(p, "fin_thickness"), param(p, "fin_half_span"), 1.6, 1.0, 40, 36);
    // Eyes bulging from both sides of the head.
    const double ex = param(p, "eye_x"), er = param(p, "eye_radius");
    for (int side = -1; side <= 1; side += 2) {
        double r = body_radius(p, ex);
        add_superellipsoid(g, {ex, r * flat * 0.15, side * (r - er * 0.45)}, {1, 0, 0}, {0, 0, side * 1.0}, er, er,
                           er, 1.0, 1.0, 16, 24);
    }
    // Arms around the mouth, trailing and curling; the two tentacles reach furthest and end
    // in clubs.
    const int arms = static_cast<int>(param(p, "arm_count"));
    const double base_r = param(p, "arm_base_radius");
    const int arm_rings = static_cast<int>(param(p, "arm_rings")), arm_segments = static_cast<int>(param(p, "arm_segments"));
    for (int k = 0; k < arms + 2; k++) {
        const bool tentacle = k >= arms;
        double angle = tentacle ? (k == arms ? 0.5 : -0.5) * M_PI / 2 + M_PI / 2 : 2 * M_PI * (k + 0.5) / arms;
        double length = tentacle ? param(p, "tentacle_length")
                                 : param(p, "arm_length", 0) + (param(p, "arm_length", 1) - param(p, "arm_length", 0)) *
                                                                   (0.5 + 0.5 * std::sin(2.3 * k + 0.7));
        double wave = param(p, "arm_wave", 0) * (tentacle ? 0.6 : 1.0), wavelength = param(p, "arm_wave", 1);
        double phase = 1.7 * k;
        V3 out{0, std::cos(angle) * flat, std::sin(angle)};
        V3 across{0, -std::sin(angle), std::cos(angle)};
        std::vector<V3> path, sides;
        std::vector<double> ra, rb;
        const int n = tentacle ? arm_rings + 20 : arm_rings;
        for (int i = 0; i < n; i++) {
            double s = static_cast<double>(i) / (n - 1);
            double x = hend - 40 + length * s;
            // Arms flare out a little, then gather again behind the head.
            double spread = base_r * (tentacle ? 0.6 : 1.0) * (1 + 2.0 * std::sin(M_PI * std::min(1.0, s * 1.3)) * (1 - 0.5 * s));
            double curl = wave * s * std::sin(2 * M_PI * x / wavelength + phase);
            double sway = 0.5 * wave * s * s * std::cos(2 * M_PI * x / (wavelength * 1.3) + 0.6 * phase);
            path.push_back(V3{x, 0, 0} + out * (spread + curl) + across * sway);
            double r;
            if (tentacle) {
                r = param(p, "tentacle_radius") * (1 - 0.55 * s);
                double club = std::exp(-std::pow((s - 0.9) / 0.06, 2.0));
                r += (param(p, "club_radius") - r) * club;
                if (s > 0.96) r *= std::max(0.15, (1 - s) / 0.04);
            } else {
                r = param(p, "arm_root_radius") * std::pow(1 - 0.92 * s, 1.15);
            }
            ra.push_back(r);
            rb.push_back(r * 0.85);
        }
        add_path_tube(g, path, ra, rb, sides, arm_segments, 1, 4);
    }
}
