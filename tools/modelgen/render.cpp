// Preview stills: a small z-buffered rasteriser with two lights, written as JPEG, so the
// models can be looked at without the engine.
#include <cstdio>

#include "model.h"
#include "tools/files/jpeg_writer.h"

namespace {

// Base colours per group of a still (glowing details, hull, propellers...).
const V3 GROUP_COLOURS[] = {{1.0, 0.75, 0.3}, {0.55, 0.62, 0.7}, {0.8, 0.7, 0.45}, {0.8, 0.7, 0.45}};

// The JPEG writer gets a bare pointer, so rgb has to hold width * height * 3 bytes, row after row.
// On failure the text it left in error goes to stderr and the caller sees only false.
bool write_jpeg(const char *path, const std::vector<unsigned char> &rgb, int width, int height) {
    std::string error;
    if (jpeg_write_file(path, rgb.data(), width, height, JpegSettings{}, &error)) return true;
    std::fprintf(stderr, "modelgen: cannot write %s\n", error.c_str());
    return false;
}

} // namespace

// Each view becomes one file, named from prefix, the view's name and ".jpg". The first failed
// write ends the run with false, and stills written before it stay on disk. An empty list of views
// returns true.
bool render_stills(const std::vector<ModelGroup> &groups, const std::vector<StillView> &views,
                   const std::string &prefix, int width, int height) {
    for (const StillView &view : views) {
        // Every view starts with its own depth buffer, filled with a value far beyond the models,
        // so the first surface to reach a pixel is kept.
        std::vector<float> depth(static_cast<size_t>(width) * height, 1e30f);
        std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                unsigned char *px = &rgb[(static_cast<size_t>(y) * width + x) * 3];
                px[0] = 12;
                // Integer arithmetic darkens the top of the backdrop: with height 100, green runs
                // from 24 in row 0 to 24 + 2970 / 100 = 53 in row 99.
                px[1] = static_cast<unsigned char>(24 + 30 * y / height);
                px[2] = static_cast<unsigned char>(40 + 50 * y / height);
            }
        V3 fwd = normalize(view.target - view.eye);
        // When the view is almost straight up or down, its cross product with the y axis would
        // shrink towards zero and give no usable direction, so the z axis stands in.
        V3 right = normalize(cross(fwd, std::fabs(fwd.y) > 0.99 ? V3{0, 0, 1} : V3{0, 1, 0}));
        V3 up = cross(right, fwd);
        // Focal length in pixels; dividing by 360 both halves the vertical field of view and turns
        // it into radians. With height 600 and 90 degrees it is 300 / tan(45°) = 300, so a point
        // 45 degrees above the axis lands at sy = 0, the top edge.
        double focal = 0.5 * height / std::tan(view.fov_degrees * M_PI / 360);
        const V3 key = normalize(V3{0.4, 0.8, 0.45});
        for (size_t gi = 0; gi < groups.size(); gi++) {
            const ModelGroup &g = groups[gi];
            // Groups from the fourth on share the last colour, which keeps the index inside the
            // table.
            V3 colour = GROUP_COLOURS[std::min<size_t>(gi, 3)];
            // Per-position smooth normals, as the OBJ file carries them.
            std::vector<V3> normals(g.positions.size(), V3{0, 0, 0});
            for (size_t t = 0; t + 2 < g.corners.size(); t += 3) {
                V3 a = g.positions[g.corners[t].pos], b = g.positions[g.corners[t + 1].pos], c = g.positions[g.corners[t + 2].pos];
                // Left unnormalised on purpose: its length is twice the triangle's area, so large
                // triangles weigh more in the shared normal than slivers do.
                V3 n = cross(b - a, c - a);
                for (int k = 0; k < 3; k++) normals[g.corners[t + k].pos] = normals[g.corners[t + k].pos] + n;
            }
            for (V3 &n : normals) n = normalize(n);
            for (size_t t = 0; t + 2 < g.corners.size(); t += 3) {
                double sx[3], sy[3], sz[3];
                V3 corner_normal[3], corner_pos[3];
                bool behind = false;
                for (int k = 0; k < 3; k++) {
                    corner_pos[k] = g.positions[g.corners[t + k].pos];
                    V3 p = corner_pos[k] - view.eye;
                    double z = dot(p, fwd);
                    // Triangles are not clipped: one corner less than a unit ahead of the eye
                    // drops the whole triangle, and the values projected from it are never used.
                    if (z < 1) behind = true;
                    sx[k] = 0.5 * width + focal * dot(p, right) / z;
                    sy[k] = 0.5 * height - focal * dot(p, up) / z;
                    sz[k] = z;
                    corner_normal[k] = normals[g.corners[t + k].pos];
                }
                if (behind) continue;
                // Twice the signed area on screen. Its sign follows the winding, and dividing by
                // it below makes the weights positive inside either way, so back faces are drawn
                // too. Edge-on triangles are skipped before that division.
                double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
                if (std::fabs(area) < 1e-9) continue;
                // The bounding box is cut to the image; for a triangle wholly outside, the range
                // comes out empty and the loops do nothing.
                int x0 = std::max(0, static_cast<int>(std::floor(std::min({sx[0], sx[1], sx[2]}))));
                int x1 = std::min(width - 1, static_cast<int>(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
                int y0 = std::max(0, static_cast<int>(std::floor(std::min({sy[0], sy[1], sy[2]}))));
                int y1 = std::min(height - 1, static_cast<int>(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
                for (int y = y0; y <= y1; y++)
                    for (int x = x0; x <= x1; x++) {
                        // Coverage is tested at the pixel's centre.
                        double px = x + 0.5, py = y + 0.5;
                        double w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
                        double w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
                        double w2 = 1 - w0 - w1;
                        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                        double z = w0 * sz[0] + w1 * sz[1] + w2 * sz[2];
                        size_t i = static_cast<size_t>(y) * width + x;
                        // Depth is measured along fwd, so smaller is nearer, and the order in
                        // which groups are drawn does not decide what hides what.
                        if (z >= depth[i]) continue;
                        depth[i] = static_cast<float>(z);
                        // Shaded per pixel from the interpolated normal, as the show's shaders do.
                        V3 n = normalize(corner_normal[0] * w0 + corner_normal[1] * w1 + corner_normal[2] * w2);
                        V3 at = corner_pos[0] * w0 + corner_pos[1] * w1 + corner_pos[2] * w2;
                        double facing = dot(n, normalize(view.eye - at));
                        // Back faces show darker, so holes and inverted surfaces stand out.
                        double s = facing < 0 ? 0.15 : 0.18 + 0.55 * std::max(0.0, dot(n, key)) + 0.35 * facing;
                        unsigned char *out = &rgb[i * 3];
                        out[0] = static_cast<unsigned char>(std::min(255.0, 255 * colour.x * s));
                        out[1] = static_cast<unsigned char>(std::min(255.0, 255 * colour.y * s));
                        out[2] = static_cast<unsigned char>(std::min(255.0, 255 * colour.z * s));
                    }
            }
        }
        std::string path = prefix + view.name + ".jpg";
        if (!write_jpeg(path.c_str(), rgb, width, height)) return false;
    }
    return true;
}
