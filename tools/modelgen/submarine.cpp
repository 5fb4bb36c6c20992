// The submarine: glowing details (group 0), hull with sail, planes and shaft pods
// (group 1), and one propeller around its hub point (group 2).
#include "model.h"

namespace {

struct HullShape {
    double stern_z, bow_z, half_width, half_height, axis_y, exponent, bow_length, stern_length;
};

// Size factor of the hull cross-section at z: elliptic bow, parabolic stern.
double hull_scale(const HullShape &h, double z) {
    double bow_start = h.bow_z - h.bow_length, stern_end = h.stern_z + h.stern_length;
    if (z > bow_start) {
        double u = std::min(1.0, (z - bow_start) / h.bow_length);
        return std::sqrt(std::max(0.0, 1 - u * u));
    }
    if (z < stern_end) {
        double u = std::min(1.0, (stern_end - z) / h.stern_length);
        return std::max(0.0, 1 - u * u);
    }
    return 1;
}

// Point of the hull surface at z and angle t (0 = starboard, pi/2 = top).
V3 hull_point(const HullShape &h, double z, double t) {
    double f = hull_scale(h, z), e = 2 / h.exponent;
    return {h.half_width * f * spow(std::cos(t), e), h.axis_y + h.half_height * f * spow(std::sin(t), e), z};
}

V3 hull_normal(const HullShape &h, double z, double t) {
    const double d = 1e-3;
    V3 dt = hull_point(h, z, t + d) - hull_point(h, z, t - d);
    V3 dz = hull_point(h, z + d, t) - hull_point(h, z - d, t);
    return normalize(cross(dt, dz));
}

// Height of the deck (hull top) at x, z.
double deck_y(const HullShape &h, double x, double z) {
    double f = hull_scale(h, z);
    double q = 1 - std::pow(std::fabs(x) / (h.half_width * f), h.exponent);
    return h.axis_y + h.half_height * f * std::pow(std::max(q, 0.0), 1 / h.exponent);
}

void build_hull(const HullShape &h, int rings, int segments, ModelGroup &g) {
    Tube tube;
    tube.ring_size = segments;
    tube.u_scale = 2;
    tube.v_scale = 8;
    // Rings crowd towards the rounded ends, where the profile bends.
    const double length = h.bow_z - h.stern_z;
    for (int i = 1; i < rings; i++) {
        double s = static_cast<double>(i) / rings;
        double z = h.stern_z + length * (s - 0.55 * std::sin(2 * M_PI * s) / (2 * M_PI));
        for (int j = 0; j < segments; j++) tube.rings.push_back(hull_point(h, z, 2 * M_PI * j / segments));
    }
    tube.start_pole = tube.end_pole = true;
    tube.start_point = {0, h.axis_y, h.stern_z};
    tube.end_point = {0, h.axis_y, h.bow_z};
    add_tube(g, tube);
}

// A body of revolution along z around (x, y) with radius profile r(z) given as samples.
void add_pod(ModelGroup &g, double x, double y, double nose_z, double end_z, double radius, int rings, int segments) {
    Tube tube;
    tube.ring_size = segments;
    for (int i = 1; i < rings; i++) {
        double s = static_cast<double>(i) / rings;
        double z = nose_z + (end_z - nose_z) * s;
        double r;
        double nose = 0.22, tail = 0.25;
        if (s < nose) r = radius * std::sqrt(1 - (1 - s / nose) * (1 - s / nose));
        else if (s > 1 - tail) {
            double u = (s - (1 - tail)) / tail;
            r = radius * (1 - 0.55 * u * u);
        } else r = radius;
        // The pod runs towards -z: turn the ring the other way so faces point outwards.
        for (int j = 0; j < segments; j++) {
            double t = -2 * M_PI * j / segments;
            tube.rings.push_back({x + r * std::cos(t), y + r * std::sin(t), z});
        }
    }
    tube.start_pole = tube.end_pole = true;
    tube.start_point = {x, y, nose_z};
    tube.end_point = {x, y, end_z - radius * 0.25};
    add_tube(g, tube);
}

void build_propeller(const Params &p, ModelGroup &g) {
    V3 hub{param(p, "prop_hub", 0), param(p, "prop_hub", 1), param(p, "prop_hub", 2)};
    const int blades = static_cast<int>(param(p, "prop_blades"));
    const double radius = param(p, "prop_radius"), pitch_tip = param(p, "prop_pitch") * M_PI / 180;
    const double skew = param(p, "prop_skew") * M_PI / 180;
    const double hub_r = 3.0;
    // Hub: from a shaft stub ahead of the blades to a cone behind them.
    {
        Tube tube;
        tube.ring_size = 24;
        const int rings = 28;
        for (int i = 1; i < rings; i++) {
            double s = static_cast<double>(i) / rings;
            double z = hub.z + 5.5 - 13.0 * s;
            double r = s < 0.08 ? hub_r * std::sqrt(s / 0.08) * 0.9 + 0.1 * hub_r : s < 0.55 ? hub_r : hub_r * std::sqrt(std::max(0.0, 1 - (s - 0.55) / 0.45));
            for (int j = 0; j < tube.ring_size; j++) {
                double t = -2 * M_PI * j / tube.ring_size;
                tube.rings.push_back({hub.x + r * std::cos(t), hub.y + r * std::sin(t), z});
            }
        }
        tube.start_pole = tube.end_pole = true;
        tube.start_point = {hub.x, hub.y, hub.z + 5.5};
        tube.end_point = {hub.x, hub.y, hub.z - 7.5};
        add_tube(g, tube);
    }
    // Blades: a tube of lens-shaped sections from the root (inside the hub) to the tip,
    // each section turned to its pitch and swept back by the skew.
    for (int b = 0; b < blades; b++) {
        double base = 2 * M_PI * b / blades;
        Tube tube;
        tube.ring_size = 20;
        const int rings = 18;
        for (int i = 0; i < rings; i++) {
            double s = static_cast<double>(i) / (rings - 1);
            double r = hub_r * 0.7 + (radius - hub_r * 0.7) * s;
            double chord = 2.2 + 5.0 * std::sin(M_PI * std::min(1.0, 0.25 + 0.85 * s)) * (1 - 0.35 * s);
            double thick = 0.55 * (1 - 0.7 * s) * std::sqrt(std::max(0.0, 1 - std::pow(s, 6.0)));
            chord *= std::sqrt(std::max(0.04, 1 - std::pow(s, 5.0)));
            double pitch = std::atan(std::tan(pitch_tip) * radius / r * 0.5);
            double angle = base - skew * s * s;
            V3 radial{std::cos(angle), std::sin(angle), 0}, tangent{-std::sin(angle), std::cos(angle), 0};
            V3 chord_dir = tangent * std::cos(pitch) + V3{0, 0, -1} * std::sin(pitch);
            V3 thick_dir = cross(chord_dir, radial);
            V3 centre = hub + radial * r;
            for (int j = 0; j < tube.ring_size; j++) {
                double t = 2 * M_PI * j / tube.ring_size;
                // thick_dir x chord_dir points along the radius: the ring turns about it.
                tube.rings.push_back(centre + thick_dir * (0.5 * thick * std::cos(t)) + chord_dir * (0.5 * chord * std::sin(t)));
            }
        }
        tube.start_pole = tube.end_pole = true;
        tube.start_point = hub + V3{std::cos(base), std::sin(base), 0} * (hub_r * 0.5);
        double tip_angle = base - skew;
        tube.end_point = hub + V3{std::cos(tip_angle), std::sin(tip_angle), 0} * (radius + 0.15);
        add_tube(g, tube);
    }
}

} // namespace

void build_submarine(const Params &p, std::vector<ModelGroup> &groups) {
    HullShape h{param(p, "hull_stern_z"), param(p, "hull_bow_z"), param(p, "hull_half_width"),
                param(p, "hull_half_height"), param(p, "hull_axis_y"), param(p, "hull_exponent"),
                param(p, "bow_length"), param(p, "stern_length")};
    groups.assign(3, ModelGroup{});
    groups[0].name = "details";
    groups[1].name = "hull";
    groups[2].name = "propeller";
    ModelGroup &glow = groups[0], &hull = groups[1];

    build_hull(h, static_cast<int>(param(p, "hull_rings")), static_cast<int>(param(p, "hull_segments")), hull);

    // Sail: flat-topped, rounded in plan, its foot buried in the deck.
    const double sail_z = param(p, "sail_centre_z"), sail_len = param(p, "sail_half_length");
    const double sail_w = param(p, "sail_half_width"), sail_top = param(p, "sail_top");
    const double deck = deck_y(h, 0, sail_z);
    const double sail_bottom = deck - 6, sail_mid = 0.5 * (sail_top + sail_bottom);
    add_superellipsoid(hull, {0, sail_mid, sail_z}, {0, 0, 1}, {0, 1, 0}, sail_len, sail_w,
                       0.5 * (sail_top - sail_bottom), 0.18, 0.55, 40, 64);
    // Fairwater planes on the sail, bow planes on the hull sides.
    const double planes_z = param(p, "sail_planes_z");
    for (int side = -1; side <= 1; side += 2) {
        add_superellipsoid(hull, {side * (sail_w + 7), sail_top - 9, planes_z}, {0, 0, 1}, {1, 0, 0},
                           5.5, 0.9, 9.5, 0.7, 0.6, 16, 24);
        double bz = param(p, "bow_planes_z");
        double hx = hull_point(h, bz, 0).x;
        add_superellipsoid(hull, {side * (hx + 5), h.axis_y + 4, bz}, {0, 0, 1}, {1, 0, 0},
                           6.5, 1.0, 10, 0.7, 0.6, 16, 24);
    }

    // Stern: shaft pods at the propeller offsets, planes joining them to the tail, rudders.
    V3 stern{param(p, "stern_offset", 0), param(p, "stern_offset", 1), param(p, "stern_offset", 2)};
    const double pod_r = param(p, "pod_radius");
    for (int side = -1; side <= 1; side += 2)
        add_pod(hull, side * stern.x, stern.y, param(p, "pod_nose_z"), param(p, "pod_end_z"), pod_r, 70, 28);
    // Webs joining the pods to the tapering hull.
    for (int side = -1; side <= 1; side += 2)
        add_superellipsoid(hull, {side * stern.x * 0.6, stern.y + 2, param(p, "pod_web_z")}, {0, 0, 1}, {1, 0, 0},
                           48, 2.2, stern.x * 0.45, 0.6, 0.7, 20, 28);
    const double planes_sz = param(p, "stern_planes_z");
    for (int side = -1; side <= 1; side += 2)
        add_superellipsoid(hull, {side * (stern.x * 0.5 + 6), stern.y + 1.5, planes_sz}, {0, 0, 1}, {1, 0, 0},
                           11, 1.1, stern.x * 0.5 + 10, 0.6, 0.7, 20, 24);
    const double rudder_z = param(p, "rudder_z");
    add_superellipsoid(hull, {0, h.axis_y + 11, rudder_z}, {0, 0, 1}, {0, 1, 0}, 9, 1.1, 14, 0.6, 0.7, 20, 24);
    add_superellipsoid(hull, {0, h.axis_y - 11, rudder_z}, {0, 0, 1}, {0, 1, 0}, 9, 1.1, 14, 0.6, 0.7, 20, 24);

    // Hatches: two rows of flat discs on the deck ahead of the sail.
    const int rows = static_cast<int>(param(p, "hatch_rows")), count = static_cast<int>(param(p, "hatch_count"));
    const double hatch_r = param(p, "hatch_radius");
    for (int r = 0; r < rows; r++) {
        double x = (rows == 1 ? 0 : (2.0 * r / (rows - 1) - 1)) * param(p, "hatch_x");
        for (int k = 0; k < count; k++) {
            double z = param(p, "hatch_first_z") + k * param(p, "hatch_spacing");
            add_superellipsoid(glow, {x, deck_y(h, x, z) + 0.25, z}, {1, 0, 0}, {0, 1, 0}, hatch_r, hatch_r,
                               0.9, 0.25, 1.0, 10, 24);
        }
    }
    // Pipes along both flanks, following the hull's taper.
    const double pipe_r = param(p, "pipe_radius");
    for (int a = 0; a < 2; a++)
        for (int side = 0; side < 2; side++) {
            double t = param(p, "pipe_angles", a) * M_PI / 180;
            if (side) t = M_PI - t;
            std::vector<V3> path, sides;
            std::vector<double> ra, rb;
            const int samples = 110;
            for (int i = 0; i < samples; i++) {
                double z = param(p, "pipe_z", 0) + (param(p, "pipe_z", 1) - param(p, "pipe_z", 0)) * i / (samples - 1);
                V3 n = hull_normal(h, z, t);
                path.push_back(hull_point(h, z, t) + n * (pipe_r + 0.2));
                ra.push_back(pipe_r);
                rb.push_back(pipe_r);
            }
            add_path_tube(glow, path, ra, rb, sides, 10, 1, 12);
        }
    // Light strips: flat bars lying on the upper flanks.
    const double strip_t = param(p, "strip_angle") * M_PI / 180;
    for (int side = 0; side < 2; side++)
        for (int k = 0; k < static_cast<int>(param(p, "strip_count")); k++) {
            double t = side ? M_PI - strip_t : strip_t;
            double z0 = param(p, "strip_first_z") + k * (param(p, "strip_length") + param(p, "strip_gap"));
            std::vector<V3> path, sides;
            std::vector<double> ra, rb;
            for (int i = 0; i < 16; i++) {
                double z = z0 + param(p, "strip_length") * i / 15;
                V3 n = hull_normal(h, z, t);
                path.push_back(hull_point(h, z, t) + n * 0.3);
                sides.push_back(n);
                ra.push_back(0.9);
                rb.push_back(0.3);
            }
            add_path_tube(glow, path, ra, rb, sides, 8, 1, 2);
        }
    // Rings of light around the pods' tails, and a band around the sail's crown.
    for (int side = -1; side <= 1; side += 2)
        add_torus(glow, {side * stern.x, stern.y, param(p, "pod_ring_z")}, {0, 0, 1}, pod_r + 0.35, 0.7, 48, 10);
    {
        std::vector<V3> path, sides;
        std::vector<double> ra, rb;
        const int samples = 96;
        const double y = sail_top - 3.5;
        for (int i = 0; i <= samples; i++) {
            double t = -2 * M_PI * i / samples;
            double x = (sail_w + 0.15) * spow(std::sin(t), 0.55), z = sail_z + (sail_len + 0.15) * spow(std::cos(t), 0.55);
            path.push_back({x, y, z});
            sides.push_back({x, 0, z - sail_z});
            ra.push_back(0.7);
            rb.push_back(0.25);
        }
        add_path_tube(glow, path, ra, rb, sides, 8, 1, 8);
    }

    build_propeller(p, groups[2]);
}

std::vector<ModelGroup> assemble_submarine(const std::vector<ModelGroup> &groups, double spin) {
    std::vector<ModelGroup> out(groups.begin(), groups.begin() + 2);
    const ModelGroup &prop = groups[2];
    const V3 hub_offset{-0.039, 34.6125, -0.509};
    for (int side = -1; side <= 1; side += 2) {
        ModelGroup g = prop;
        const V3 stern{side * 28.776, -25.5, -220.368};
        for (V3 &v : g.positions) v = stern + rotate_z(v + hub_offset, spin);
        out.push_back(g);
    }
    return out;
}
