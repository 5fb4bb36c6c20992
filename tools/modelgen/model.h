// The model generator's mesh builder: groups of closed tube-like surfaces (rings of points
// with optional pole caps), smooth normals per position, and the OBJ writer for the subset
// the engine's loader reads. Also the parameter files and the preview renderer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct V3 {
    double x, y, z;
};
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(V3 a) { return std::sqrt(dot(a, a)); }
inline V3 normalize(V3 a) {
    double l = length(a);
    return l > 1e-12 ? a * (1.0 / l) : V3{0, 1, 0};
}

struct Corner {
    int pos, uv;
};

// One OBJ group: positions, texture coordinates and triangles; normals are computed per
// position when the file is written, so every surface is smooth across its texture seams.
struct ModelGroup {
    std::string name;
    std::vector<V3> positions;
    std::vector<double> uvs; // u, v pairs
    std::vector<Corner> corners; // three per triangle
};

// A closed surface made of rings of `ring_size` points each (the ring wraps around); the
// first and last rings may be closed by a pole point. `wrap_rings` joins the last ring
// back to the first (a torus) instead.
struct Tube {
    std::vector<V3> rings; // rings.size() / ring_size rings
    int ring_size = 0;
    bool start_pole = false, end_pole = false;
    V3 start_point{}, end_point{};
    bool wrap_rings = false;
    double u_scale = 1.0, v_scale = 1.0; // texture repeats around and along
    // Rings of differing sizes, stitched where they change: points per ring (ring_size is
    // then unused; `rings` holds them back to back, each starting at the same angle), and
    // optionally the texture v of each ring (0 at the start pole, 1 at the end pole).
    // Not for a torus.
    std::vector<int> ring_sizes;
    std::vector<double> ring_v;
};

void add_tube(ModelGroup &group, const Tube &tube);

// sgn(x) |x|^e: the signed power of the superquadrics.
inline double spow(double x, double e) { return x < 0 ? -std::pow(-x, e) : std::pow(x, e); }

// A superellipsoid around `centre` with half-axes ra along axis_a, rb along the axis
// completing the frame, rc along axis_c (the pole axis). `lat` shapes the profile along
// the pole axis (1 round, small boxy), `lon` the cross-section (1 round, 2 a diamond).
void add_superellipsoid(ModelGroup &group, V3 centre, V3 axis_a, V3 axis_c, double ra, double rb,
                        double rc, double lat, double lon, int rings, int segments);

// A tube along a polyline with an elliptical cross-section (radii ra, rb; rb along the
// side vector when given, else along a transported frame), closed by poles at both ends.
// `side` holds one vector per point or is empty.
void add_path_tube(ModelGroup &group, const std::vector<V3> &path, const std::vector<double> &ra,
                   const std::vector<double> &rb, const std::vector<V3> &side, int segments,
                   double u_scale, double v_scale);

// Parameters from t0 to t1 (both included) spread along curve(t) so that no step is longer
// than `max_step` (or than step_limit(t) where that is shorter) and the curve turns by no
// more than `max_turn_degrees` over a step; curve(t) must be smooth between the two ends.
std::vector<double> spread_along(const std::function<V3(double)> &curve, double t0, double t1, double max_step,
                                 double max_turn_degrees, const std::function<double(double)> &step_limit = {});

// A torus around `centre` in the plane normal to `axis`.
void add_torus(ModelGroup &group, V3 centre, V3 axis, double major, double minor, int rings, int segments);

struct MeshStats {
    int positions = 0, uvs = 0, triangles = 0, max_pairs = 0;
};

// Writes the groups in order, whole or not at all; false (with the reason on stderr) when the
// file cannot be written.
bool write_obj(const char *path, const std::vector<ModelGroup> &groups, const char *header,
               std::vector<MeshStats> *stats);

// The numbers of each key of a parameter file (tools/files/param_file.h); a key given on
// several lines takes the last.
struct Params {
    std::map<std::string, std::vector<double>> values;
    std::string path;
};
bool load_params(const char *path, Params &params);
double param(const Params &params, const char *key, int index = 0);

// Rotation of a point about the z axis by angle (radians).
inline V3 rotate_z(V3 p, double a) {
    double c = std::cos(a), s = std::sin(a);
    return {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}

void build_submarine(const Params &params, std::vector<ModelGroup> &groups);
void build_creature(const Params &params, std::vector<ModelGroup> &groups);

// Places group 2 twice the way the show draws the propellers (stern offset, spin, hub
// offset), so stills show the assembly as seen in the show.
std::vector<ModelGroup> assemble_submarine(const std::vector<ModelGroup> &groups, double spin);

struct StillView {
    const char *name;
    V3 eye, target;
    double fov_degrees;
};
bool render_stills(const std::vector<ModelGroup> &groups, const std::vector<StillView> &views,
                   const std::string &prefix, int width, int height);
