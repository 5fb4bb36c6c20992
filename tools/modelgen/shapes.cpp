// The primitive surfaces the two models are assembled from.
#include "model.h"

namespace {

// Any unit vector perpendicular to d.
V3 perpendicular(V3 d) {
    V3 a = std::fabs(d.x) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0};
    return normalize(cross(d, a));
}

} // namespace

void add_superellipsoid(ModelGroup &group, V3 centre, V3 axis_a, V3 axis_c, double ra, double rb,
                        double rc, double lat, double lon, int rings, int segments) {
    V3 c = normalize(axis_c);
    V3 a = normalize(axis_a - c * dot(axis_a, c));
    V3 b = cross(c, a); // a, b, c right-handed, so the rings turn counter-clockwise about c
    Tube tube;
    tube.ring_size = segments;
    for (int i = 1; i < rings; i++) {
        double phi = -M_PI / 2 + M_PI * i / rings;
        double h = rc * spow(std::sin(phi), lat), w = spow(std::cos(phi), lat);
        for (int j = 0; j < segments; j++) {
            double t = 2 * M_PI * j / segments;
            double x = ra * w * spow(std::cos(t), lon), y = rb * w * spow(std::sin(t), lon);
            tube.rings.push_back(centre + a * x + b * y + c * h);
        }
    }
    tube.start_pole = tube.end_pole = true;
    tube.start_point = centre - c * rc;
    tube.end_point = centre + c * rc;
    add_tube(group, tube);
}

void add_path_tube(ModelGroup &group, const std::vector<V3> &path, const std::vector<double> &ra,
                   const std::vector<double> &rb, const std::vector<V3> &side, int segments,
                   double u_scale, double v_scale) {
    const size_t n = path.size();
    Tube tube;
    tube.ring_size = segments;
    tube.u_scale = u_scale;
    tube.v_scale = v_scale;
    V3 normal{};
    for (size_t i = 0; i < n; i++) {
        V3 t = normalize(path[std::min(i + 1, n - 1)] - path[i > 0 ? i - 1 : 0]);
        if (!side.empty()) normal = normalize(side[i] - t * dot(side[i], t));
        else if (i == 0) normal = perpendicular(t);
        else normal = normalize(normal - t * dot(normal, t)); // parallel transport
        V3 binormal = cross(t, normal);
        // rb along the side vector, ra across it: a strip lies flat on the surface it follows.
        // (normal, binormal) turn counter-clockwise about the tangent, so faces point out.
        for (int j = 0; j < segments; j++) {
            double a = 2 * M_PI * j / segments;
            tube.rings.push_back(path[i] + normal * (rb[i] * std::cos(a)) + binormal * (ra[i] * std::sin(a)));
        }
    }
    // Poles a little beyond the end rings round the ends off.
    V3 t0 = normalize(path[1] - path[0]), t1 = normalize(path[n - 1] - path[n - 2]);
    tube.start_pole = tube.end_pole = true;
    tube.start_point = path[0] - t0 * (0.6 * std::min(ra[0], rb[0]));
    tube.end_point = path[n - 1] + t1 * (0.6 * std::min(ra[n - 1], rb[n - 1]));
    add_tube(group, tube);
}

void add_torus(ModelGroup &group, V3 centre, V3 axis, double major, double minor, int rings, int segments) {
    V3 c = normalize(axis);
    V3 a = perpendicular(c);
    V3 b = cross(c, a);
    Tube tube;
    tube.ring_size = segments;
    tube.wrap_rings = true;
    tube.u_scale = 1;
    tube.v_scale = 4;
    for (int i = 0; i < rings; i++) {
        double t = 2 * M_PI * i / rings;
        V3 radial = a * std::cos(t) + b * std::sin(t);
        V3 tangent = b * std::cos(t) - a * std::sin(t);
        V3 n2 = cross(tangent, radial); // (radial, n2) turn counter-clockwise about the tangent
        for (int j = 0; j < segments; j++) {
            double s = 2 * M_PI * j / segments;
            tube.rings.push_back(centre + radial * (major + minor * std::cos(s)) + n2 * (minor * std::sin(s)));
        }
    }
    add_tube(group, tube);
}

std::vector<double> spread_along(const std::function<V3(double)> &curve, double t0, double t1, double max_step,
                                 double max_turn_degrees, const std::function<double(double)> &step_limit) {
    // Cost of each piece of the curve under the tighter of the two rules, where a whole step
    // costs 1; the spread points cut the total into equal parts, as few as the rules allow.
    const int dense = 20000;
    const double max_turn = max_turn_degrees * M_PI / 180;
    std::vector<double> cost(dense + 1, 0.0);
    V3 previous = curve(t0), direction{0, 0, 0};
    for (int k = 1; k <= dense; k++) {
        double t = t0 + (t1 - t0) * k / dense;
        V3 p = curve(t);
        double ds = length(p - previous);
        double step = max_step;
        if (step_limit) step = std::min(step, step_limit(t - 0.5 * (t1 - t0) / dense));
        double c = ds / step;
        if (ds > 1e-12) {
            V3 d = (p - previous) * (1 / ds);
            if (k > 1) c = std::max(c, std::acos(std::clamp(dot(d, direction), -1.0, 1.0)) / max_turn);
            direction = d;
        }
        cost[k] = cost[k - 1] + c;
        previous = p;
    }
    const int count = std::max(1, static_cast<int>(std::ceil(cost[dense] - 1e-9)));
    std::vector<double> out{t0};
    for (int i = 1, k = 1; i < count; i++) {
        double target = cost[dense] * i / count;
        while (cost[k] < target) k++;
        double f = (target - cost[k - 1]) / std::max(cost[k] - cost[k - 1], 1e-300);
        out.push_back(t0 + (t1 - t0) * (k - 1 + f) / dense);
    }
    out.push_back(t1);
    return out;
}
