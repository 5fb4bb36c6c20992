#version 120
// Full-screen logo: the image's first scanline is its top, so v runs downwards.
varying vec2 uv;

void main() {
    uv = vec2(gl_MultiTexCoord0.x, 1.0 - gl_MultiTexCoord0.y);
    gl_Position = ftransform();
}
