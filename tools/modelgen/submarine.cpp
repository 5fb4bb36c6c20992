// The submarine: glowing details (group 0), hull with sail, planes and shaft pods
// (group 1), and one propeller around its hub point (group 2).
//
// The show draws every triangle twice a frame (shadow and scene) and morphs the vertices
// near the balls on the CPU, so the surfaces spend their points where an outline bends
// and keep the straight parts coarse, while the triangles stay close to even in size: the
// morph moves vertices towards coarser simplifications, which look ragged on slivers.
#include "model.h"

namespace {

// Shape of the sail's plan: x = half width spow(sin t), z = half length spow(cos t).
constexpr double SAIL_PLAN_EXPONENT = 0.55;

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

// z along the hull for a parameter in [0, 2]: linear from the stern tip to the start of the
// bow, then by the angle of the bow's ellipse, which spreads the points evenly round its nose.
double hull_profile_z(const HullShape &h, double tau) {
    double bow_start = h.bow_z - h.bow_length;
    if (tau <= 1) return h.stern_z + (bow_start - h.stern_z) * tau;
    return bow_start + h.bow_length * std::sin((tau - 1) * M_PI / 2);
}

// Points around a ring of the hull at parameter tau (see hull_profile_z) and size factor f.
// The bow keeps the most: its rounded nose faces the camera, and a change of count bends
// the shading across it. Along the long stern taper the count halves where the ring has
// shrunk to less than two thirds of the size the count was for; halving keeps each point
// of the smaller ring in line with one of the larger.
int hull_ring_points(double tau, double f, int most, int least) {
    if (tau > 1) return most;
    int n = most;
    while (n / 2 >= least && f < 0.65 * n / most) n /= 2;
    return n;
}

struct HullTessellation {
    int most, least;  // points around a ring
    double max_step;  // longest distance between rings
    double max_turn;  // degrees the side outline turns between rings
    double aspect;    // ring distance at most this many times the width of a segment (stern)
    double min_step;  // shortest distance the aspect rule asks for, towards the stern tip
};

void build_hull(const HullShape &h, const HullTessellation &tess, ModelGroup &g) {
    double perimeter = 0;
    for (int j = 0; j < 720; j++)
        perimeter += length(hull_point(h, 0, 2 * M_PI * (j + 1) / 720) - hull_point(h, 0, 2 * M_PI * j / 720));
    const double outline = std::max(h.half_width, h.half_height);
    auto curve = [&](double tau) {
        double z = hull_profile_z(h, tau);
        return V3{outline * hull_scale(h, z), 0, z};
    };
    // Along the stern taper, rings no further apart than their segments are wide, so its
    // triangles stay even as the rings shrink; the bow's rings crowd by the turn rule.
    auto step_limit = [&](double tau) {
        if (tau > 1) return tess.max_step;
        double f = hull_scale(h, hull_profile_z(h, tau));
        return std::max(tess.min_step, tess.aspect * perimeter * f / hull_ring_points(tau, f, tess.most, tess.least));
    };
    std::vector<double> taus = spread_along(curve, 0, 2, tess.max_step, tess.max_turn, step_limit);

    Tube tube;
    tube.u_scale = 2;
    tube.v_scale = 8;
    // The first and last parameters are the tips: the poles.
    for (size_t i = 1; i + 1 < taus.size(); i++) {
        double z = hull_profile_z(h, taus[i]);
        int n = hull_ring_points(taus[i], hull_scale(h, z), tess.most, tess.least);
        tube.ring_sizes.push_back(n);
        tube.ring_v.push_back((z - h.stern_z) / (h.bow_z - h.stern_z));
        for (int j = 0; j < n; j++) tube.rings.push_back(hull_point(h, z, 2 * M_PI * j / n));
    }
    tube.start_pole = tube.end_pole = true;
    tube.start_point = {0, h.axis_y, h.stern_z};
    tube.end_point = {0, h.axis_y, h.bow_z};
    add_tube(g, tube);
}

// Angles t of the sail's plan outline, spread along it in the first quarter and mirrored,
// so the rounded ends get the points and the plan stays symmetric.
std::vector<double> sail_plan_angles(double half_length, double half_width, double step) {
    auto plan = [&](double t) {
        return V3{half_width * spow(std::sin(t), SAIL_PLAN_EXPONENT), 0,
                  half_length * spow(std::cos(t), SAIL_PLAN_EXPONENT)};
    };
    std::vector<double> q = spread_along(plan, 0, M_PI / 2, step, 15);
    const size_t n = q.size() - 1;
    std::vector<double> angles;
    for (size_t j = 0; j < n; j++) angles.push_back(q[j]);
    for (size_t j = n; j > 0; j--) angles.push_back(M_PI - q[j]);
    for (size_t j = 0; j < n; j++) angles.push_back(M_PI + q[j]);
    for (size_t j = n; j > 0; j--) angles.push_back(2 * M_PI - q[j]);
    return angles;
}

// The sail: straight sides from below the deck, a rounded rim and a flat top. Rings turn
// counter-clockwise about +y (from +z towards +x), from the buried foot to the top.
void build_sail(ModelGroup &g, double centre_z, double half_length, double half_width, double bottom, double top,
                double rim_height, double rim_inset, const std::vector<double> &angles, double step) {
    std::vector<std::pair<double, double>> profile; // (plan scale, height)
    const double rim_start = top - rim_height;
    const int sides = std::max(1, static_cast<int>(std::ceil((rim_start - bottom) / step)));
    for (int k = 0; k < sides; k++) profile.push_back({1.0, bottom + (rim_start - bottom) * k / sides});
    const int rim = 4;
    for (int k = 0; k <= rim; k++) {
        double a = 0.5 * M_PI * k / rim;
        profile.push_back({1 - rim_inset * (1 - std::cos(a)), rim_start + rim_height * std::sin(a)});
    }
    // The top in concentric rings towards the middle.
    const int inner = std::max(1, static_cast<int>(std::ceil((1 - rim_inset) * half_length / (2 * step))));
    for (int k = 1; k < inner; k++) profile.push_back({(1 - rim_inset) * (1 - static_cast<double>(k) / inner), top});

    Tube tube;
    tube.ring_size = static_cast<int>(angles.size());
    for (const auto &[w, y] : profile)
        for (double t : angles)
            tube.rings.push_back({half_width * w * spow(std::sin(t), SAIL_PLAN_EXPONENT), y,
                                  centre_z + half_length * w * spow(std::cos(t), SAIL_PLAN_EXPONENT)});
    tube.start_pole = tube.end_pole = true;
    tube.start_point = {0, bottom, centre_z};
    tube.end_point = {0, top, centre_z};
    add_tube(g, tube);
}

// A body of revolution along z around (x, y): elliptic nose, straight middle, a tail that
// narrows to a blunt end.
void add_pod(ModelGroup &g, double x, double y, double nose_z, double end_z, double radius, int segments,
             double max_step, double max_turn) {
    const double nose = 0.22, tail = 0.25;
    auto radius_at = [&](double s) {
        if (s < nose) return radius * std::sqrt(std::max(0.0, 1 - (1 - s / nose) * (1 - s / nose)));
        if (s > 1 - tail) {
            double u = (s - (1 - tail)) / tail;
            return radius * (1 - 0.55 * u * u);
        }
        return radius;
    };
    auto curve = [&](double s) { return V3{radius_at(s), 0, nose_z + (end_z - nose_z) * s}; };
    std::vector<double> ss = spread_along(curve, 0, 1, max_step, max_turn);
    Tube tube;
    tube.ring_size = segments;
    // From the nose (its pole) to the blunt end, whose last ring stands at s = 1.
    for (size_t i = 1; i < ss.size(); i++) {
        double r = radius_at(ss[i]), z = nose_z + (end_z - nose_z) * ss[i];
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

// A closed loop of a flat band along path (one side vector per point, pointing away from
// the surface it lies on), rb along the side vector and ra across it.
void add_band_loop(ModelGroup &g, const std::vector<V3> &path, const std::vector<V3> &side, double ra, double rb,
                   int segments) {
    const size_t n = path.size();
    Tube tube;
    tube.ring_size = segments;
    tube.wrap_rings = true;
    tube.v_scale = 8;
    for (size_t i = 0; i < n; i++) {
        V3 t = normalize(path[(i + 1) % n] - path[(i + n - 1) % n]);
        V3 normal = normalize(side[i] - t * dot(side[i], t));
        V3 binormal = cross(t, normal);
        for (int j = 0; j < segments; j++) {
            double a = 2 * M_PI * j / segments;
            tube.rings.push_back(path[i] + normal * (rb * std::cos(a)) + binormal * (ra * std::sin(a)));
        }
    }
    add_tube(g, tube);
}

void build_propeller(const Params &p, ModelGroup &g) {
    V3 hub{param(p, "prop_hub", 0), param(p, "prop_hub", 1), param(p, "prop_hub", 2)};
    const int blades = static_cast<int>(param(p, "prop_blades"));
    const double radius = param(p, "prop_radius"), pitch_tip = param(p, "prop_pitch") * M_PI / 180;
    const double skew = param(p, "prop_skew") * M_PI / 180;
    const int hub_segments = static_cast<int>(param(p, "prop_hub_segments"));
    const int blade_rings = static_cast<int>(param(p, "prop_blade_rings"));
    const int blade_segments = static_cast<int>(param(p, "prop_blade_segments"));
    const double hub_r = 3.0;
    // Hub: from a shaft stub ahead of the blades to a cone behind them.
    {
        auto hub_radius = [&](double s) {
            return s < 0.08 ? hub_r * std::sqrt(s / 0.08) * 0.9 + 0.1 * hub_r
                 : s < 0.55 ? hub_r
                            : hub_r * std::sqrt(std::max(0.0, 1 - (s - 0.55) / 0.45));
        };
        auto curve = [&](double s) { return V3{hub_radius(s), 0, 5.5 - 13.0 * s}; };
        std::vector<double> ss = spread_along(curve, 0, 1, 1.6, 15);
        Tube tube;
        tube.ring_size = hub_segments;
        for (size_t i = 1; i + 1 < ss.size(); i++) {
            double s = ss[i], z = hub.z + 5.5 - 13.0 * s, r = hub_radius(s);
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
    // each section turned to its pitch and swept back by the skew; the sections crowd
    // towards the tip, where the outline rounds off.
    for (int b = 0; b < blades; b++) {
        double base = 2 * M_PI * b / blades;
        Tube tube;
        tube.ring_size = blade_segments;
        for (int i = 0; i < blade_rings; i++) {
            double s = 1 - std::pow(1 - static_cast<double>(i) / (blade_rings - 1), 1.5);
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

    HullTessellation tess{static_cast<int>(param(p, "hull_segments")), static_cast<int>(param(p, "hull_tip_segments")),
                          param(p, "hull_ring_step"), param(p, "hull_ring_turn"), param(p, "hull_ring_aspect"),
                          param(p, "hull_tip_step")};
    build_hull(h, tess, hull);
    const double part_step = param(p, "part_step");
    const int fin_rings = static_cast<int>(param(p, "fin_rings"));
    const int fin_segments = static_cast<int>(param(p, "fin_segments"));

    // Sail: flat-topped, rounded in plan, its foot buried in the deck.
    const double sail_z = param(p, "sail_centre_z"), sail_len = param(p, "sail_half_length");
    const double sail_w = param(p, "sail_half_width"), sail_top = param(p, "sail_top");
    const double deck = deck_y(h, 0, sail_z);
    const std::vector<double> sail_angles = sail_plan_angles(sail_len, sail_w, part_step);
    build_sail(hull, sail_z, sail_len, sail_w, deck - 6, sail_top, param(p, "sail_rim_height"),
               param(p, "sail_rim_inset"), sail_angles, part_step);
    // Fairwater planes on the sail, bow planes on the hull sides.
    const double planes_z = param(p, "sail_planes_z");
    for (int side = -1; side <= 1; side += 2) {
        add_superellipsoid(hull, {side * (sail_w + 7), sail_top - 9, planes_z}, {0, 0, 1}, {1, 0, 0},
                           5.5, 0.9, 9.5, 0.7, 0.6, fin_rings, fin_segments);
        double bz = param(p, "bow_planes_z");
        double hx = hull_point(h, bz, 0).x;
        add_superellipsoid(hull, {side * (hx + 5), h.axis_y + 4, bz}, {0, 0, 1}, {1, 0, 0},
                           6.5, 1.0, 10, 0.7, 0.6, fin_rings, fin_segments);
    }

    // Stern: shaft pods at the propeller offsets, planes joining them to the tail, rudders.
    V3 stern{param(p, "stern_offset", 0), param(p, "stern_offset", 1), param(p, "stern_offset", 2)};
    const double pod_r = param(p, "pod_radius");
    const int pod_segments = static_cast<int>(param(p, "pod_segments"));
    for (int side = -1; side <= 1; side += 2)
        add_pod(hull, side * stern.x, stern.y, param(p, "pod_nose_z"), param(p, "pod_end_z"), pod_r, pod_segments,
                part_step, 10);
    // Webs joining the pods to the tapering hull.
    const int plate_rings = fin_rings + 2;
    for (int side = -1; side <= 1; side += 2)
        add_superellipsoid(hull, {side * stern.x * 0.6, stern.y + 2, param(p, "pod_web_z")}, {0, 0, 1}, {1, 0, 0},
                           48, 2.2, stern.x * 0.45, 0.6, 0.7, plate_rings, fin_segments);
    const double planes_sz = param(p, "stern_planes_z");
    for (int side = -1; side <= 1; side += 2)
        add_superellipsoid(hull, {side * (stern.x * 0.5 + 6), stern.y + 1.5, planes_sz}, {0, 0, 1}, {1, 0, 0},
                           11, 1.1, stern.x * 0.5 + 10, 0.6, 0.7, plate_rings, fin_segments);
    const double rudder_z = param(p, "rudder_z");
    add_superellipsoid(hull, {0, h.axis_y + 11, rudder_z}, {0, 0, 1}, {0, 1, 0}, 9, 1.1, 14, 0.6, 0.7, plate_rings,
                       fin_segments);
    add_superellipsoid(hull, {0, h.axis_y - 11, rudder_z}, {0, 0, 1}, {0, 1, 0}, 9, 1.1, 14, 0.6, 0.7, plate_rings,
                       fin_segments);

    // Hatches: two rows of flat discs on the deck ahead of the sail; four rings give a flat
    // top, a bevelled rim and the underside buried in the deck.
    const int rows = static_cast<int>(param(p, "hatch_rows")), count = static_cast<int>(param(p, "hatch_count"));
    const double hatch_r = param(p, "hatch_radius");
    const int detail_segments = static_cast<int>(param(p, "detail_segments"));
    for (int r = 0; r < rows; r++) {
        double x = (rows == 1 ? 0 : (2.0 * r / (rows - 1) - 1)) * param(p, "hatch_x");
        for (int k = 0; k < count; k++) {
            double z = param(p, "hatch_first_z") + k * param(p, "hatch_spacing");
            add_superellipsoid(glow, {x, deck_y(h, x, z) + 0.25, z}, {1, 0, 0}, {0, 1, 0}, hatch_r, hatch_r,
                               0.9, 0.25, 1.0, 4, static_cast<int>(param(p, "hatch_segments")));
        }
    }
    // Pipes along both flanks, following the hull's taper: straight runs get few rings.
    const double pipe_r = param(p, "pipe_radius");
    for (int a = 0; a < 2; a++)
        for (int side = 0; side < 2; side++) {
            double t = param(p, "pipe_angles", a) * M_PI / 180;
            if (side) t = M_PI - t;
            auto pipe_point = [&](double z) { return hull_point(h, z, t) + hull_normal(h, z, t) * (pipe_r + 0.2); };
            std::vector<V3> path, sides;
            std::vector<double> ra, rb;
            for (double z : spread_along(pipe_point, param(p, "pipe_z", 0), param(p, "pipe_z", 1), param(p, "pipe_step"), 2)) {
                path.push_back(pipe_point(z));
                ra.push_back(pipe_r);
                rb.push_back(pipe_r);
            }
            add_path_tube(glow, path, ra, rb, sides, detail_segments, 1, 12);
        }
    // Light strips: flat bars lying on the upper flanks.
    const double strip_t = param(p, "strip_angle") * M_PI / 180;
    const int strip_samples = static_cast<int>(param(p, "strip_samples"));
    for (int side = 0; side < 2; side++)
        for (int k = 0; k < static_cast<int>(param(p, "strip_count")); k++) {
            double t = side ? M_PI - strip_t : strip_t;
            double z0 = param(p, "strip_first_z") + k * (param(p, "strip_length") + param(p, "strip_gap"));
            std::vector<V3> path, sides;
            std::vector<double> ra, rb;
            for (int i = 0; i < strip_samples; i++) {
                double z = z0 + param(p, "strip_length") * i / (strip_samples - 1);
                V3 n = hull_normal(h, z, t);
                path.push_back(hull_point(h, z, t) + n * 0.3);
                sides.push_back(n);
                ra.push_back(0.9);
                rb.push_back(0.3);
            }
            add_path_tube(glow, path, ra, rb, sides, detail_segments, 1, 2);
        }
    // Rings of light around the pods' tails, and a band around the sail's crown that follows
    // the sail's own outline points, so the two stay parallel.
    for (int side = -1; side <= 1; side += 2)
        add_torus(glow, {side * stern.x, stern.y, param(p, "pod_ring_z")}, {0, 0, 1}, pod_r + 0.35, 0.7,
                  static_cast<int>(param(p, "pod_ring_points")), detail_segments);
    {
        std::vector<V3> path, sides;
        const double y = sail_top - 3.5;
        for (auto it = sail_angles.rbegin(); it != sail_angles.rend(); ++it) {
            double x = (sail_w + 0.15) * spow(std::sin(*it), SAIL_PLAN_EXPONENT);
            double z = sail_z + (sail_len + 0.15) * spow(std::cos(*it), SAIL_PLAN_EXPONENT);
            path.push_back({x, y, z});
            sides.push_back({x, 0, z - sail_z});
        }
        add_band_loop(glow, path, sides, 0.7, 0.25, detail_segments);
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
