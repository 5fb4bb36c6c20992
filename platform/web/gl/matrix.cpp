// Matrix arithmetic of the fixed pipeline and GLU.
#include "platform/web/gl/matrix.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Builds the column-major matrices of the fixed pipeline and the mipmap levels of an image.
// Translate, scale, rotate, the projections and look-at return m times a new factor, so that
// factor acts on a vertex before whatever m already holds, and m itself is left alone. The helpers
// in the unnamed namespaces lay out rows, narrow planes and handle vectors for them. The inverse
// and the normal matrix fall back to the identity when there is nothing to divide by.
// gluMipmapChain stands apart from the matrices: it fixes the base size, rescales if it must, and
// hands each level to a callback.
constexpr double DEG_TO_RAD = M_PI / 180.0;

// Lets a matrix be written as rows, the way it reads on paper, and stores it by columns:
// rows[0][3], the x translation, lands in m[12].
Mat4 fromRows(const float rows[4][4]) {
    Mat4 out;
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 4; col++) out.m[col * 4 + row] = rows[row][col];
    return out;
}

} // namespace

Mat4 mat4Identity() {
    // The empty braces zero all sixteen elements, so only the diagonal needs setting.
    Mat4 out{};
    out.m[0] = out.m[5] = out.m[10] = out.m[15] = 1.0f;
    return out;
}

Mat4 mat4Multiply(const Mat4 &a, const Mat4 &b) {
    Mat4 out;
    for (int row = 0; row < 4; row++) {
        for (int col = 0; col < 4; col++) {
            // Row of a times column of b. For row 0 and column 3 this is a[0] * b[12] + a[4] *
            // b[13] + a[8] * b[14] + a[12] * b[15]. Float sums depend on their order, so
            // regrouping the terms can change the last bits.
            out.m[col * 4 + row] = a.m[row] * b.m[col * 4] + a.m[4 + row] * b.m[col * 4 + 1] +
                                   a.m[8 + row] * b.m[col * 4 + 2] + a.m[12 + row] * b.m[col * 4 + 3];
        }
    }
    return out;
}

// The product with a translation written out: only the last column differs from m. With m the
// identity and (2, 3, 4), m[12] to m[14] become 2, 3 and 4, and m[15] stays 1.
Mat4 mat4Translate(const Mat4 &m, float x, float y, float z) {
    Mat4 out = m;
    for (int row = 0; row < 4; row++) out.m[12 + row] = m.m[row] * x + m.m[4 + row] * y + m.m[8 + row] * z + m.m[12 + row];
    return out;
}

// The product with a diagonal matrix: each of the first three columns is multiplied by its own
// factor, and the translation column keeps its values.
Mat4 mat4Scale(const Mat4 &m, float x, float y, float z) {
    Mat4 out = m;
    for (int row = 0; row < 4; row++) {
        out.m[row] *= x;
        out.m[4 + row] *= y;
        out.m[8 + row] *= z;
    }
    return out;
}

// Builds the rotation in r by one of four routes and multiplies it on the right of m. A positive
// angle turns counterclockwise seen from the tip of the axis: 90 degrees about z gives r.m[1] = 1
// and r.m[4] = -1, which takes x to y.
Mat4 mat4Rotate(const Mat4 &m, float angleDegrees, float x, float y, float z) {
    float s = static_cast<float>(std::sin(angleDegrees * DEG_TO_RAD));
    float c = static_cast<float>(std::cos(angleDegrees * DEG_TO_RAD));
    Mat4 r = mat4Identity();
    // A rotation about one axis puts the sine and cosine in place exactly.
    if (x == 0.0f && y == 0.0f && z != 0.0f) {
        // On a single axis only the sign counts, not the length, so no normalizing is needed.
        // Turning about -z is turning by the opposite angle, which flips the sine and leaves the
        // cosine.
        if (z < 0.0f) s = -s;
        r.m[0] = c, r.m[5] = c, r.m[1] = s, r.m[4] = -s;
    } else if (x == 0.0f && z == 0.0f && y != 0.0f) {
        if (y < 0.0f) s = -s;
        r.m[0] = c, r.m[10] = c, r.m[8] = s, r.m[2] = -s;
    } else if (y == 0.0f && z == 0.0f && x != 0.0f) {
        if (x < 0.0f) s = -s;
        r.m[5] = c, r.m[10] = c, r.m[6] = s, r.m[9] = -s;
    } else {
        // The general formula holds only for a unit axis. A zero axis ends up here too, since each
        // branch above asks for one component that is not zero. The length limit applies only
        // here: (0, 0, 0.00005) still rotates through the z branch, while (0.00005, 0.00005, 0)
        // leaves m as it is.
        float length = std::sqrt(x * x + y * y + z * z);
        if (length <= 1.0e-4f) return m; // no axis: the matrix stays
        x /= length, y /= length, z /= length;
        float xx = x * x, yy = y * y, zz = z * z, xy = x * y, yz = y * z, zx = z * x;
        float xs = x * s, ys = y * s, zs = z * s, one = 1.0f - c;
        const float rows[4][4] = {{one * xx + c, one * xy - zs, one * zx + ys, 0},
                                  {one * xy + zs, one * yy + c, one * yz - xs, 0},
                                  {one * zx - ys, one * yz + xs, one * zz + c, 0},
                                  {0, 0, 0, 1}};
        r = fromRows(rows);
    }
    return mat4Multiply(m, r);
}

namespace {

// A view volume's planes as the driver takes them, in single precision.
struct Planes {
    // The order matters: mat4Ortho and mat4Frustum unpack these members by position.
    float l, r, b, t, n, f;
    // Narrowing happens before any sum or difference is taken, so the callers' arithmetic is in
    // float throughout.
    Planes(double left, double right, double bottom, double top, double nearZ, double farZ)
        : l(static_cast<float>(left)), r(static_cast<float>(right)), b(static_cast<float>(bottom)),
          t(static_cast<float>(top)), n(static_cast<float>(nearZ)), f(static_cast<float>(farZ)) {}
};

} // namespace

// Maps the box to -1..1 on each axis. With left 0 and right 640, m[0] is 0.003125 and m[12] is -1,
// so x = 0 goes to -1 and x = 640 to 1. The two planes of a pair must differ, as their difference
// is a divisor.
Mat4 mat4Ortho(const Mat4 &m, double left, double right, double bottom, double top, double nearZ, double farZ) {
    const auto [l, r, b, t, n, f] = Planes(left, right, bottom, top, nearZ, farZ);
    Mat4 o = mat4Identity();
    o.m[0] = 2.0f / (r - l);
    o.m[12] = -(r + l) / (r - l);
    o.m[5] = 2.0f / (t - b);
    o.m[13] = -(t + b) / (t - b);
    o.m[10] = -2.0f / (f - n);
    o.m[14] = -(f + n) / (f - n);
    return mat4Multiply(m, o);
}

Mat4 mat4Frustum(const Mat4 &m, double left, double right, double bottom, double top, double nearZ, double farZ) {
    const auto [l, r, b, t, n, f] = Planes(left, right, bottom, top, nearZ, farZ);
    // Starts from zeros, not the identity, because m[15] has to be 0: with m[11] at -1 the
    // resulting w is -z, which gives the perspective divide. For near 1 and far 3, m[10] is -2 and
    // m[14] is -3, so z = -1 ends at depth -1 and z = -3 at 3 / 3 = 1.
    Mat4 o{};
    o.m[0] = 2.0f * n / (r - l);
    o.m[5] = 2.0f * n / (t - b);
    o.m[8] = (r + l) / (r - l);
    o.m[9] = (t + b) / (t - b);
    o.m[10] = -(f + n) / (f - n);
    o.m[11] = -1.0f;
    o.m[14] = -(2.0f * f * n) / (f - n);
    return mat4Multiply(m, o);
}

Mat4 mat4Perspective(const Mat4 &m, double fovyDegrees, double aspect, double zNear, double zFar) {
    // Half the field of view, in radians. The work stays in double and is narrowed only when
    // stored, unlike mat4Ortho and mat4Frustum, which narrow first.
    double radians = fovyDegrees / 2 * M_PI / 180;
    double deltaZ = zFar - zNear;
    double sine = std::sin(radians);
    // Each of these is a divisor below, so a zero leaves m without a projection.
    if (deltaZ == 0 || sine == 0 || aspect == 0) return m;
    double cotangent = std::cos(radians) / sine;
    Mat4 p = mat4Identity();
    p.m[0] = static_cast<float>(cotangent / aspect);
    p.m[5] = static_cast<float>(cotangent);
    p.m[10] = static_cast<float>(-(zFar + zNear) / deltaZ);
    p.m[11] = -1.0f;
    p.m[14] = static_cast<float>(-2 * zNear * zFar / deltaZ);
    p.m[15] = 0.0f;
    return mat4Multiply(m, p);
}

namespace {

void normalize(float v[3]) {
    float r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector stays zero instead of turning into NaNs.
    if (r == 0.0f) return;
    v[0] /= r, v[1] /= r, v[2] /= r;
}

// out must be neither a nor b, since its elements are written while the inputs are still being
// read.
void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

Mat4 mat4LookAt(const Mat4 &m, double eyeX, double eyeY, double eyeZ, double centerX, double centerY, double centerZ,
                double upX, double upY, double upZ) {
    float forward[3] = {static_cast<float>(centerX - eyeX), static_cast<float>(centerY - eyeY),
                        static_cast<float>(centerZ - eyeZ)};
    float up[3] = {static_cast<float>(upX), static_cast<float>(upY), static_cast<float>(upZ)};
    float side[3];
    normalize(forward);
    // The given up need not be unit length or at right angles to the view: side comes from it
    // first, then up is rebuilt from side and forward, both unit vectors by then. From (0, 0, 5)
    // to the origin with y up, forward is (0, 0, -1), side (1, 0, 0) and up (0, 1, 0).
    cross(forward, up, side);
    normalize(side);
    cross(side, forward, up);
    const float rows[4][4] = {{side[0], side[1], side[2], 0},
                              {up[0], up[1], up[2], 0},
                              {-forward[0], -forward[1], -forward[2], 0},
                              {0, 0, 0, 1}};
    Mat4 out = mat4Multiply(m, fromRows(rows));
    // Multiplied on last, the move by minus the eye acts first on a vertex, so the rotation turns
    // about the eye.
    return mat4Translate(out, static_cast<float>(-eyeX), static_cast<float>(-eyeY), static_cast<float>(-eyeZ));
}

// Fills inv with the transposed cofactors, then divides by the determinant. A scale by 2 on three
// axes gives inv[0] = 4 and det = 8, so out.m[0] is 0.5.
Mat4 mat4Inverse(const Mat4 &in) {
    const float *a = in.m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // Expands along the first column of the input, reusing four cofactors already worked out.
    float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    // The finite test also catches a determinant that overflowed or became NaN.
    if (det == 0.0f || !std::isfinite(det)) return mat4Identity();
    Mat4 out;
    for (int i = 0; i < 16; i++) out.m[i] = inv[i] / det;
    return out;
}

void mat4NormalMatrix(const Mat4 &m, float out[9]) {
    // The transposed inverse of the upper 3 x 3: its cofactors over the determinant.
    const float a = m.m[0], b = m.m[4], c = m.m[8];
    // The letters a to i run along the rows of the 3 x 3, while m is stored by columns, hence the
    // steps of four. Translation plays no part.
    const float d = m.m[1], e = m.m[5], f = m.m[9];
    const float g = m.m[2], h = m.m[6], i = m.m[10];
    float cof[9] = {e * i - f * h, -(d * i - f * g), d * h - e * g, -(b * i - c * h), a * i - c * g,
                    -(a * h - b * g), b * f - c * e, -(a * f - c * d), a * e - b * d};
    float det = a * cof[0] + b * cof[1] + c * cof[2];
    // For a scale of 2 on x alone, det is 2 and cof[0] is 1, so out[0] is 0.5: normals shrink
    // where the surface stretches. A determinant of zero gives no such answer, so the identity
    // stands in.
    if (det == 0.0f || !std::isfinite(det)) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(out, identity, sizeof identity);
        return;
    }
    // Row r of the cofactor matrix is column r of the result (transposed twice over).
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++) out[col * 3 + row] = cof[row * 3 + col] / det;
}

bool MatrixStack::push() {
    // The last usable index is DEPTH - 1, so a push with top at 31 is refused before anything is
    // written.
    if (top + 1 >= DEPTH) return false;
    entries[top + 1] = entries[top];
    top++;
    return true;
}

bool MatrixStack::pop() {
    // Entry 0 is never dropped, so current() has an entry to refer to.
    if (top == 0) return false;
    top--;
    return true;
}

namespace {

// GLU's choice of a side for an image that is not a power of two: the nearer power, where
// a side of three times a power goes up.
int nearestPower(int value) {
    // Halves value until 1 or 3 is left. 5 goes 5, 2, 1 and gives 4; 6 goes 6, 3 and gives 8. The
    // value must be at least 1, since 0 would never leave the loop; gluMipmapChain checks that
    // first.
    int power = 1;
    for (;;) {
        if (value == 1) return power;
        if (value == 3) return power * 4;
        value >>= 1;
        power *= 2;
    }
}

// The box average of the source pixels each destination pixel covers (a downscale), or the
// nearest source pixel (an upscale): the scale before the chain for sides that are not
// powers of two. GLU weighs the partly covered pixels at the edges of each box; this does
// not, so such an image's levels come close to GLU's without matching them byte for byte.
std::vector<unsigned char> scaleImage(int width, int height, const unsigned char *pixels, int newWidth,
                                      int newHeight) {
    std::vector<unsigned char> out(static_cast<size_t>(newWidth) * newHeight * 4);
    // Source pixels per destination pixel. Going from 5 wide to 4, sx is 1.25, and the last column
    // averages source columns 3 and 4 while the others take one each.
    double sx = static_cast<double>(width) / newWidth, sy = static_cast<double>(height) / newHeight;
    for (int y = 0; y < newHeight; y++) {
        int y0 = static_cast<int>(y * sy), y1 = static_cast<int>((y + 1) * sy);
        // On an upscale a box can come out empty. Widening it to one row keeps count above zero
        // for the division below: from 3 rows to 4, the rows read are 0, 0, 1 and 2.
        if (y1 <= y0) y1 = y0 + 1;
        if (y1 > height) y1 = height;
        for (int x = 0; x < newWidth; x++) {
            int x0 = static_cast<int>(x * sx), x1 = static_cast<int>((x + 1) * sx);
            if (x1 <= x0) x1 = x0 + 1;
            if (x1 > width) x1 = width;
            for (int ch = 0; ch < 4; ch++) {
                unsigned sum = 0, count = 0;
                for (int yy = y0; yy < y1; yy++)
                    for (int xx = x0; xx < x1; xx++, count++) sum += pixels[(static_cast<size_t>(yy) * width + xx) * 4 + ch];
                // Adding half of count rounds to nearest: a sum of 5 over 2 pixels gives 3.
                out[(static_cast<size_t>(y) * newWidth + x) * 4 + ch] = static_cast<unsigned char>((sum + count / 2) / count);
            }
        }
    }
    return out;
}

} // namespace

// The pixels passed to level live in a buffer that is replaced after the call, so the callback
// must use or copy them before it returns. A 5 x 3 image yields 4 x 4, 2 x 2 and 1 x 1.
bool gluMipmapChain(int width, int height, const unsigned char *pixels,
                    void (*level)(int l, int w, int h, const unsigned char *pixels, void *context), void *context) {
    if (width <= 0 || height <= 0 || !pixels) return false;
    int w = nearestPower(width), h = nearestPower(height);
    std::vector<unsigned char> current =
        w == width && h == height
            ? std::vector<unsigned char>(pixels, pixels + static_cast<size_t>(width) * height * 4)
            : scaleImage(width, height, pixels, w, h);
    for (int l = 0;; l++) {
        level(l, w, h, current.data(), context);
        if (w == 1 && h == 1) break;
        // A side that has reached 1 stays there while the other keeps halving: 8 x 2, 4 x 1, 2 x
        // 1, 1 x 1.
        int nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
        std::vector<unsigned char> next(static_cast<size_t>(nw) * nh * 4);
        for (int y = 0; y < nh; y++) {
            for (int x = 0; x < nw; x++) {
                for (int ch = 0; ch < 4; ch++) {
                    unsigned char *out = &next[(static_cast<size_t>(y) * nw + x) * 4 + ch];
                    if (w > 1 && h > 1) {
                        // Both sides are even here, so the right and lower neighbours exist. Steps
                        // of 4 bytes keep to one channel, and the added 2 rounds: 10, 11, 11, 11
                        // gives 11.
                        const unsigned char *t = &current[(static_cast<size_t>(2 * y) * w + 2 * x) * 4 + ch];
                        *out = static_cast<unsigned char>((t[0] + t[4] + t[w * 4] + t[w * 4 + 4] + 2) / 4);
                    } else {
                        // One side is 1: two neighbours along the other.
                        size_t step = w > 1 ? 4 : static_cast<size_t>(w) * 4;
                        // Unlike the four-pixel case, this average drops the half: 1 and 2 give 1.
                        size_t at = w > 1 ? static_cast<size_t>(2 * x) * 4 + ch : static_cast<size_t>(2 * y) * w * 4 + ch;
                        *out = static_cast<unsigned char>((current[at] + current[at + step]) / 2);
                    }
                }
            }
        }
        // The finished level becomes the source of the next one; the old buffer is freed with
        // next.
        current.swap(next);
        w = nw, h = nh;
    }
    return true;
}
