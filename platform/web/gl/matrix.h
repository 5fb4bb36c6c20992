// The fixed pipeline's matrix arithmetic as the desktop driver and GLU do it: column-major
// 4 x 4 floats, products summed in the same order, the GLU helpers computed as GLU does
// before they reach the stack, and the stacks themselves. Plain code, tested natively.
#pragma once

struct Mat4 {
    float m[16]; // column-major, as glLoadMatrixf takes it
};

Mat4 mat4Identity();
// a x b (b applied first), each element summed over k in order 0..3.
Mat4 mat4Multiply(const Mat4 &a, const Mat4 &b);
Mat4 mat4Translate(const Mat4 &m, float x, float y, float z);
Mat4 mat4Scale(const Mat4 &m, float x, float y, float z);
Mat4 mat4Rotate(const Mat4 &m, float angleDegrees, float x, float y, float z);
Mat4 mat4Ortho(const Mat4 &m, double left, double right, double bottom, double top, double nearZ, double farZ);
Mat4 mat4Frustum(const Mat4 &m, double left, double right, double bottom, double top, double nearZ, double farZ);
// GLU's gluPerspective and gluLookAt, multiplied onto m.
Mat4 mat4Perspective(const Mat4 &m, double fovyDegrees, double aspect, double zNear, double zFar);
Mat4 mat4LookAt(const Mat4 &m, double eyeX, double eyeY, double eyeZ, double centerX, double centerY, double centerZ,
                double upX, double upY, double upZ);
// The general inverse; the identity for a singular matrix, as the driver leaves it.
Mat4 mat4Inverse(const Mat4 &m);
// The normal matrix: the transposed inverse of the upper-left 3 x 3, column-major.
void mat4NormalMatrix(const Mat4 &m, float out[9]);

// One of the driver's matrix stacks: push copies the top, pop drops it; neither goes past
// its ends (the driver's stack overflow and underflow errors leave the stack as it was).
struct MatrixStack {
    static constexpr int DEPTH = 32;
    Mat4 entries[DEPTH];
    int top = 0;
    MatrixStack() { entries[0] = mat4Identity(); }
    Mat4 &current() { return entries[top]; }
    const Mat4 &current() const { return entries[top]; }
    bool push();
    bool pop();
};

// GLU's mipmap chain for an RGBA8 image: an image whose sides are not powers of two is
// first scaled to the nearest powers of two (as GLU picks them; the scale itself only close
// to GLU's), then each level is the 2 x 2 box filter of the one above (a 2-tap filter once
// one side is 1), byte for byte as GLU makes them. Calls level(l, w, h, pixels)
// for each level, the base first. Returns false when the sizes are not positive.
bool gluMipmapChain(int width, int height, const unsigned char *pixels,
                    void (*level)(int l, int w, int h, const unsigned char *pixels, void *context), void *context);
