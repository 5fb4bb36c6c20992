// Mesh building and the OBJ writer of the model generator.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "model.h"
#include "tools/files/output_file.h"
#include "tools/files/param_file.h"

namespace {

// Returns the index of the pair, not of the double: the first call on an empty group gives 0, the
// second 1.
int add_uv(ModelGroup &group, double u, double v) {
    group.uvs.push_back(u);
    group.uvs.push_back(v);
    return static_cast<int>(group.uvs.size() / 2 - 1);
}

// The corner order decides which way the face points, since write_obj takes its normal from
// cross(b - a, c - a).
void add_triangle(ModelGroup &group, Corner a, Corner b, Corner c) {
    group.corners.push_back(a);
    group.corners.push_back(b);
    group.corners.push_back(c);
}

// Shortest decimal text of value with at most `decimals` places, "-0" written as "0".
void append_number(std::string &out, double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // Zeros are stripped only after a decimal point, so "100" stays whole while "1.50" becomes
    // "1.5" and "2.00" becomes "2".
    char *dot = std::strchr(text, '.');
    if (dot) {
        char *end = text + std::strlen(text) - 1;
        while (end > dot && *end == '0') *end-- = 0;
        if (end == dot) *end = 0;
    }
    // Has to follow the stripping: -0.001 at two decimals prints as "-0.00" and only then shrinks
    // to "-0".
    if (std::strcmp(text, "-0") == 0) std::strcpy(text, "0");
    out += text;
}

// Rings of differing sizes: each pair of neighbouring rings is stitched by walking both
// around in step with their angles, so every triangle spans between the two rings.
void add_stitched_tube(ModelGroup &group, const Tube &tube) {
    const int n = static_cast<int>(tube.ring_sizes.size());
    const int base = static_cast<int>(group.positions.size());
    for (const V3 &p : tube.rings) group.positions.push_back(p);
    std::vector<int> first(n), uv_first(n);
    const int extra = (tube.start_pole ? 1 : 0) + (tube.end_pole ? 1 : 0);
    for (int i = 0, at = 0; i < n; i++) {
        const int m = tube.ring_sizes[i];
        first[i] = base + at;
        at += m;
        // Without ring_v the rings are spaced evenly, with each pole counting as one more step:
        // three rings between two poles get 0.25, 0.5 and 0.75. A single ring needs a pole or
        // ring_v, or the divisor is zero.
        double v = tube.ring_v.empty() ? (i + (tube.start_pole ? 1.0 : 0.0)) / (n - 1 + extra) : tube.ring_v[i];
        uv_first[i] = static_cast<int>(group.uvs.size() / 2);
        // Plus the seam column at u = 1, at the position of column 0.
        for (int j = 0; j <= m; j++) add_uv(group, tube.u_scale * j / m, tube.v_scale * v);
    }
    auto corner = [&](int i, int j) {
        // j may equal the ring size. The position then wraps to column 0 while the texture
        // coordinate goes on to the seam column, so the texture does not run backwards over the
        // last face.
        return Corner{first[i] + j % tube.ring_sizes[i], uv_first[i] + j};
    };
    for (int i = 0; i + 1 < n; i++) {
        const long m = tube.ring_sizes[i], k_size = tube.ring_sizes[i + 1];
        int j = 0, k = 0;
        // Each pass advances one ring by one point, so a pair of rings yields m + k_size
        // triangles. The next angles (j + 1) / m and (k + 1) / k_size are compared as integer
        // products, free of rounding. For sizes 4 and 2 the steps are j, k, j, j, k, j.
        while (j < m || k < k_size) {
            // Advance on the ring whose next point comes first around; ties step the next ring
            // first, which splits equal rings the same way as the quads of add_tube.
            if (k == k_size || (j < m && (j + 1) * k_size < (k + 1) * m)) {
                // An edge of ring i with its tip on ring i + 1. The other branch has the edge on
                // ring i + 1, listed in reverse so that both kinds face the same way.
                add_triangle(group, corner(i, j), corner(i, j + 1), corner(i + 1, k));
                j++;
            } else {
                add_triangle(group, corner(i, j), corner(i + 1, k + 1), corner(i + 1, k));
                k++;
            }
        }
    }
    // The two caps list the ring in opposite directions, because each must run against the
    // direction in which the side faces use that same edge. Swapping one would turn its normals
    // inward relative to the sides.
    if (tube.start_pole) {
        int p = static_cast<int>(group.positions.size());
        group.positions.push_back(tube.start_point);
        Corner pole{p, add_uv(group, 0.5 * tube.u_scale, 0.0)};
        for (int j = 0; j < tube.ring_sizes[0]; j++) add_triangle(group, pole, corner(0, j + 1), corner(0, j));
    }
    if (tube.end_pole) {
        int p = static_cast<int>(group.positions.size());
        group.positions.push_back(tube.end_point);
        Corner pole{p, add_uv(group, 0.5 * tube.u_scale, tube.v_scale)};
        for (int j = 0; j < tube.ring_sizes[n - 1]; j++) add_triangle(group, pole, corner(n - 1, j), corner(n - 1, j + 1));
    }
}

} // namespace

// Filled ring_sizes select the stitched variant, and ring_size is not read then. Otherwise
// ring_size must be nonzero and divide the number of points in `rings`.
void add_tube(ModelGroup &group, const Tube &tube) {
    if (!tube.ring_sizes.empty()) {
        add_stitched_tube(group, tube);
        return;
    }
    const int m = tube.ring_size;
    const int n = static_cast<int>(tube.rings.size()) / m;
    const int base = static_cast<int>(group.positions.size());
    for (const V3 &p : tube.rings) group.positions.push_back(p);
    // One texture coordinate per ring point, plus the seam column at u = 1 that shares the
    // position of column 0 (and, for a torus, the seam ring at v = 1).
    const int vrows = tube.wrap_rings ? n + 1 : n;
    std::vector<int> uv(static_cast<size_t>(vrows) * (m + 1));
    for (int i = 0; i < vrows; i++) {
        double v;
        // A torus has an extra row, i = n, where v reaches exactly 1. In an open tube 0 and 1
        // belong to the poles, if there are any.
        if (tube.wrap_rings) v = static_cast<double>(i) / n;
        else v = (i + (tube.start_pole ? 1.0 : 0.0)) / (n - 1 + (tube.start_pole ? 1 : 0) + (tube.end_pole ? 1 : 0));
        for (int j = 0; j <= m; j++)
            uv[i * (m + 1) + j] = add_uv(group, tube.u_scale * j / m, tube.v_scale * v);
    }
    auto corner = [&](int i, int j) {
        // Positions wrap in both directions but the uv index does not, so the seam row and column
        // reuse points with coordinates of their own.
        return Corner{base + (i % n) * m + (j % m), uv[i * (m + 1) + j]};
    };
    const int quads = tube.wrap_rings ? n : n - 1;
    for (int i = 0; i < quads; i++)
        for (int j = 0; j < m; j++) {
            // Faces point outward when the points of a ring turn counter-clockwise about the
            // direction in which the rings advance. Reversing either one turns the surface inside
            // out.
            Corner a = corner(i, j), b = corner(i, j + 1), c = corner(i + 1, j + 1), d = corner(i + 1, j);
            add_triangle(group, a, b, c);
            add_triangle(group, a, c, d);
        }
    if (tube.start_pole) {
        int p = static_cast<int>(group.positions.size());
        group.positions.push_back(tube.start_point);
        Corner pole{p, add_uv(group, 0.5 * tube.u_scale, 0.0)};
        for (int j = 0; j < m; j++) add_triangle(group, pole, corner(0, j + 1), corner(0, j));
    }
    if (tube.end_pole) {
        int p = static_cast<int>(group.positions.size());
        group.positions.push_back(tube.end_point);
        Corner pole{p, add_uv(group, 0.5 * tube.u_scale, tube.v_scale)};
        for (int j = 0; j < m; j++) add_triangle(group, pole, corner(n - 1, j), corner(n - 1, j + 1));
    }
}

// The whole text is built in memory and handed over in one call. Entries are appended to stats,
// which may be null, before that call, so they are there even when the write fails.
bool write_obj(const char *path, const std::vector<ModelGroup> &groups, const char *header,
               std::vector<MeshStats> *stats) {
    std::string out;
    out.reserve(8 << 20);
    out += header;
    // OBJ indices start at 1 and count through the whole file, not per group, so both bases grow
    // by each finished group's totals.
    int pos_base = 1, uv_base = 1;
    for (const ModelGroup &g : groups) {
        const size_t np = g.positions.size();
        // Area-weighted face normals summed per position: smooth over every seam.
        std::vector<V3> normals(np, V3{0, 0, 0});
        for (size_t t = 0; t + 2 < g.corners.size(); t += 3) {
            V3 a = g.positions[g.corners[t].pos], b = g.positions[g.corners[t + 1].pos], c = g.positions[g.corners[t + 2].pos];
            // The length of the cross product is twice the triangle's area, which provides the
            // weighting. A triangle of zero area adds nothing.
            V3 n = cross(b - a, c - a);
            for (int k = 0; k < 3; k++) normals[g.corners[t + k].pos] = normals[g.corners[t + k].pos] + n;
        }
        out += "g " + g.name + "\n";
        // Positions are rounded to hundredths only in the text; the normals above come from the
        // unrounded values.
        for (const V3 &p : g.positions) {
            out += "v ";
            append_number(out, p.x, 2);
            out += ' ';
            append_number(out, p.y, 2);
            out += ' ';
            append_number(out, p.z, 2);
            out += '\n';
        }
        for (size_t i = 0; i < g.uvs.size(); i += 2) {
            out += "vt ";
            append_number(out, g.uvs[i], 4);
            out += ' ';
            append_number(out, g.uvs[i + 1], 4);
            out += '\n';
        }
        for (const V3 &raw : normals) {
            // A position that no triangle uses has a zero sum, which normalize turns into (0, 1,
            // 0).
            V3 n = normalize(raw);
            out += "vn ";
            append_number(out, n.x, 3);
            out += ' ';
            append_number(out, n.y, 3);
            out += ' ';
            append_number(out, n.z, 3);
            out += '\n';
        }
        // The normal of a corner is its position's, so a position carries as many
        // (texture coordinate, normal) pairs as it has texture coordinates.
        std::vector<std::vector<int>> pairs(np);
        for (size_t t = 0; t + 2 < g.corners.size(); t += 3) {
            out += 'f';
            for (int k = 0; k < 3; k++) {
                const Corner &c = g.corners[t + k];
                char text[80];
                // The position index also serves as the normal index, because exactly one vn is
                // written per v and in the same order.
                std::snprintf(text, sizeof text, " %d/%d/%d", pos_base + c.pos, uv_base + c.uv, pos_base + c.pos);
                out += text;
                std::vector<int> &seen = pairs[c.pos];
                bool found = false;
                // A linear search is enough for such short lists: a tube's seam position has two
                // entries, for example, at u = 0 and at u = u_scale.
                for (int s : seen) found = found || s == c.uv;
                if (!found) seen.push_back(c.uv);
            }
            out += '\n';
        }
        if (stats) {
            MeshStats s;
            s.positions = static_cast<int>(np);
            s.uvs = static_cast<int>(g.uvs.size() / 2);
            s.triangles = static_cast<int>(g.corners.size() / 3);
            for (const auto &seen : pairs) s.max_pairs = std::max(s.max_pairs, static_cast<int>(seen.size()));
            stats->push_back(s);
        }
        pos_base += static_cast<int>(np);
        uv_base += static_cast<int>(g.uvs.size() / 2);
    }
    std::string error;
    if (output_write_file(path, out.data(), out.size(), &error)) return true;
    std::fprintf(stderr, "modelgen: cannot write %s\n", error.c_str());
    return false;
}

// Keys already in params stay unless the file names them too. When loading fails, params is left
// untouched.
bool load_params(const char *path, Params &params) {
    ParamFile file;
    if (!param_file_load(path, &file)) return false;
    params.path = path;
    // A key's last line holds its values: the numbers up to the first word that is none.
    for (const auto &[key, lines] : file.lines) {
        std::vector<double> values;
        for (const std::string &word : lines.back()) {
            std::istringstream in(word);
            double value;
            if (!(in >> value)) break;
            values.push_back(value);
            // A word such as "4x" still contributes its leading 4 and then ends the list, so "3 4x
            // 5" gives 3 and 4.
            if (!in.eof()) break;
        }
        // A key without any number is stored with an empty list, which param reports as a missing
        // value.
        params.values[key] = values;
    }
    return true;
}

// Ends the program when the value is absent, so callers can use the result without a check. The
// index must not be negative, as only its upper bound is tested.
double param(const Params &params, const char *key, int index) {
    auto it = params.values.find(key);
    if (it == params.values.end() || index >= static_cast<int>(it->second.size())) {
        std::fprintf(stderr, "modelgen: %s: missing value %s[%d]\n", params.path.c_str(), key, index);
        std::exit(1);
    }
    return it->second[index];
}
